/*
 * Adds a gear button to the menu's header and builds the settings panel it opens: option switches,
 * the language choice, and a restore button where purchases can be restored. The panel object is
 * made once and then hidden and shown, while its content sits in a child named Box that Fill
 * builds anew on each opening and after each change. A press therefore stores the new value,
 * applies it, and calls Fill, so the rows need no updating of their own.
 */
#include "screens/settings_panel.h"

#include <functional>
#include <string>

#include "data/data.h"
#include "data/player_options.h"
#include "monetisation/purchaser.h"
#include "screens/category_screen.h"
#include "services/context.h"
#include "ui/overlay_kit.h"
#include "ui/screen_singleton.h"

namespace settings_panel {

using engine::GameObject;

namespace {

using overlay::kPanel, overlay::kWhite;
const engine::Color kOn = overlay::kAccent, kOff = overlay::kMuted;

// Stretches the label over its parent, 40 units narrower in total. Row changes that margin through
// the returned Text.
engine::Text* Label(engine::Engine& e, GameObject* parent, const std::string& text, float size, engine::HAlign align) {
  GameObject* o = e.CreateObject("Text", parent);
  o->rect.anchorMin = {0, 0};
  o->rect.anchorMax = {1, 1};
  o->rect.sizeDelta = {-40, 0};
  auto* t = o->AddComponent<engine::Text>();
  t->text = text;
  t->fontSize = size;
  t->hAlign = align;
  t->color = kWhite;
  return t;
}

// The two languages are named in their own words, so a player can find theirs whatever language is
// on. An empty code, or one not listed here, shows as the device's language.
std::string LanguageCaption() {
  std::string code = options::ChosenLanguage();
  if (code == "en") return "English";
  if (code == "fr") return "Français";
  return platform::Loc().Get("Settings/Device");
}

// Builds (or rebuilds, after a change of language) the panel's rows.
void Fill(GameObject* panel);

// Rows are 130 apart from the top: index 0 sits at y = 360, index 4 at -160. `on` decides only the
// button's colour; `value` is its text.
void Row(GameObject* box, int index, const std::string& name, const std::string& caption, const std::string& value,
         bool on, std::function<void()> action) {
  engine::Engine& e = box->engine();
  float y = 360 - 130.f * index;
  GameObject* row = e.CreateObject(name, box);
  row->rect.anchoredPosition = {0, y};
  row->rect.sizeDelta = {800, 110};
  // The caption keeps to the row's left, clear of the button (two lines when it needs them).
  GameObject* left = e.CreateObject("Caption", row);
  left->rect.anchorMin = {0, 0};
  left->rect.anchorMax = {0, 1};
  left->rect.pivot = {0, 0.5f};
  // In a row 800 wide the caption runs from -400 to 60 and the button from 80 to 380, which leaves
  // 20 between them.
  left->rect.sizeDelta = {460, 0};
  Label(e, left, caption, 40, engine::HAlign::Left)->rect().sizeDelta = {-20, 0};
  GameObject* button = overlay::Panel(e, "Button", row, {230, 0}, {300, 100}, on ? kOn : kOff, true);
  Label(e, button, value, 44, engine::HAlign::Center)->bold = true;
  button->AddComponent<engine::Button>()->AddListener(std::move(action));
}

// The option is stored before ApplyStored, which works from the stored values, and the rebuild
// comes last so that the rows show the result.
void Toggle(GameObject* panel, options::Option option) {
  options::SetOption(option, !options::OptionOn(option));
  options::ApplyStored(platform::Context::Current());
  Fill(panel);
}

void Fill(GameObject* panel) {
  engine::Engine& e = panel->engine();
  // Destroy waits for the end of the frame. This matters because Fill is often called from a
  // button inside the old box, whose listener is still running.
  if (GameObject* old = panel->Find("Box")) e.Destroy(old);
  auto& loc = platform::Loc();
  GameObject* box = overlay::Panel(e, "Box", panel, {0, 0}, {900, 1200}, kPanel, true);
  GameObject* title = e.CreateObject("Title", box);
  title->rect.anchoredPosition = {0, 500};
  title->rect.sizeDelta = {800, 110};
  Label(e, title, loc.Get("Settings/Title"), 64, engine::HAlign::Center)->bold = true;
  // The listeners outlive this call, so they hold a Ref and test it before touching the panel.
  engine::Ref<GameObject> ref(panel);
  auto onOff = [&](bool on) { return loc.Get(on ? "Settings/On" : "Settings/Off"); };
  struct Item {
    const char* name;
    const char* term;
    options::Option option;
  };
  const Item items[] = {{"Sounds", "Settings/Sounds", options::Option::Sounds},
                        {"Music", "Settings/Music", options::Option::Music},
                        {"Zoom", "Settings/Zoom", options::Option::Zoom},
                        {"Answers", "Settings/Answers", options::Option::Answers}};
  int index = 0;
  for (const Item& it : items) {
    bool on = options::OptionOn(it.option);
    // Copied out for the listener, since `items` is gone by the time the button is pressed.
    options::Option option = it.option;
    Row(box, index++, it.name, loc.Get(it.term), onOff(on), on, [ref, option] {
      if (ref) Toggle(ref.get(), option);
    });
  }
  Row(box, index++, "Language", loc.Get("Settings/Language"), LanguageCaption(), true, [ref] {
    std::string code = options::ChosenLanguage();
    // Each press moves one step round: device (empty), English, French, then device again.
    options::SetChosenLanguage(code.empty() ? "en" : code == "en" ? "fr" : "");
    // Has to come before the names below, which are looked up in the language now in force.
    options::ApplyStored(platform::Context::Current());
    // The category names on the list, as the boot names them, in the new language.
    for (const classes::CategoryPtr& cat : data::Categories())
      cat->name = platform::Loc().Get("CategoryName/" + std::to_string(cat->id));
    // The names belong to the shared categories, so they change even when the menu does not exist;
    // the refresh is for a menu that does.
    if (Screen<CategoryScreen>()) CategoryScreen::RefreshScreen();
    if (ref) Fill(ref.get());
  });
  if (Purchaser::CanRestore()) {
    // `index` is 5 here, after four options and the language, so the button sits at 360 - 650 - 10
    // = -300, above the close button at -500.
    GameObject* restore = overlay::Panel(e, "RestoreButton", box, {0, 360 - 130.f * index - 10}, {600, 110}, kOff, true);
    Label(e, restore, loc.Get("Settings/Restore"), 44, engine::HAlign::Center);
    restore->AddComponent<engine::Button>()->AddListener([] { Purchaser::RestorePurchases(); });
  }
  GameObject* close = overlay::Panel(e, "CloseButton", box, {0, -500}, {420, 120}, kOn, true);
  Label(e, close, loc.Get("Settings/Close"), 48, engine::HAlign::Center)->bold = true;
  // Hides the panel and keeps it, so that Open finds it again by name.
  close->AddComponent<engine::Button>()->AddListener([ref] {
    if (ref) ref->SetActive(false);
  });
}

}  // namespace

// Does nothing without a header or when the gear is already there, so it can be called again.
// daily::AddButton looks for this gear by name and copies its size, so add the gear first.
void AddGear(GameObject* screen) {
  GameObject* header = screen ? screen->Find("Safe/Header") : nullptr;
  if (!header || header->Find("SettingsButton")) return;
  engine::Engine& e = screen->engine();
  GameObject* gear = overlay::Panel(e, "SettingsButton", header, {-330, -275}, {130, 130}, kPanel, true);
  gear->rect.anchorMin = gear->rect.anchorMax = {1, 1};
  GameObject* icon = e.CreateObject("Icon", gear);
  icon->rect.sizeDelta = {84, 84};
  auto* img = icon->AddComponent<engine::Image>();
  img->sprite = e.sprites().Get("ui/gear", platform::Assets());
  img->color = kWhite;
  // The icon lies over the gear's panel and must let taps through to the button.
  img->raycastTarget = false;
  engine::Ref<GameObject> ref(screen);
  gear->AddComponent<engine::Button>()->AddListener([ref] {
    if (ref) Open(ref.get());
  });
}

// `screen` must not be null; the gear's listener checks that before calling.
void Open(GameObject* screen) {
  engine::Engine& e = screen->engine();
  GameObject* panel = screen->Find("SettingsPanel");
  if (!panel) {
    panel = e.CreateObject("SettingsPanel", screen);
    panel->rect.anchorMin = {0, 0};
    panel->rect.anchorMax = {1, 1};
    panel->rect.sizeDelta = {0, 0};
    auto* dim = panel->AddComponent<engine::Image>();
    dim->color = {0, 0, 0, 0.6f};
    dim->raycastTarget = true;  // the list under it takes no taps
  }
  Fill(panel);
  panel->SetAsLastSibling();
  panel->SetActive(true);
}

}  // namespace settings_panel
