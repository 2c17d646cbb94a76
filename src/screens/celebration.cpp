/*
 * Builds two overlays on a given screen: a popup with falling confetti for a finished category,
 * and a short-lived card that thanks for feedback. CategoryComplete is the test to make first,
 * since ShowCategoryComplete does not repeat it. Once built, the overlays run by themselves:
 * Confetti and FadeAway do their work frame by frame in Update, and the popup stays until its
 * close button destroys the whole layer.
 */
#include "screens/celebration.h"

#include <algorithm>
#include <cmath>

#include "data/data.h"
#include "services/context.h"
#include "ui/overlay_kit.h"

namespace celebration {

using engine::GameObject;

namespace {

constexpr double kThanksSeconds = 3;
constexpr int kConfetti = 36;

// Falls and turns over the whole screen, from above it, then stops; it takes no taps.
class Confetti : public engine::Cloneable<Confetti> {
 public:
  float speed = 300, spin = 90, sway = 40, phase = 0, startX = 0;
  void Update() override {
    engine::RectTransform& r = gameObject()->rect;
    float dt = static_cast<float>(engine().deltaTime());
    if (r.anchoredPosition.y < -engine::Engine::kReferenceHeight * 0.6f) return;
    phase += dt;
    // The sway is worked out from startX, not added to the last x, so it cannot drift: x stays
    // within `sway` units of startX.
    r.anchoredPosition = {startX + sway * std::sin(phase * 3), r.anchoredPosition.y - speed * dt};
    r.localEulerAngles.z += spin * dt;
  }
};

// Stays for `hold` seconds, fades out, and is removed.
class FadeAway : public engine::Cloneable<FadeAway> {
 public:
  double hold = 3;
  void Update() override {
    age_ += engine().deltaTime();
    // Stays at 1 until `hold` has passed, then falls to 0 over kFadeSeconds: with a hold of 3, age
    // 3.2 gives 1 - 0.2 / 0.4 = 0.5.
    float a = static_cast<float>(std::clamp(1 - (age_ - hold) / kFadeSeconds, 0.0, 1.0));
    if (auto* img = gameObject()->GetComponent<engine::Image>()) img->color.a = a;
    if (auto* text = gameObject()->Find<engine::Text>("Text")) text->color.a = a;
    if (age_ >= hold + kFadeSeconds) engine().Destroy(gameObject());
  }

 private:
  static constexpr double kFadeSeconds = 0.4;
  double age_ = 0;
};

// Changes the first match and no later one; a text without `from` comes back as it was.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  if (auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

bool CategoryComplete(const classes::CategoryPtr& category) {
  // std::all_of is true on an empty range, so without this test a category with no levels would
  // count as complete.
  if (!category || category->levels.empty()) return false;
  return std::all_of(category->levels.begin(), category->levels.end(),
                     [](const classes::LevelPtr& l) { return data::LevelFinished().Contains(l); });
}

void ShowCategoryComplete(GameObject* screen, const classes::CategoryPtr& category) {
  if (!screen || !category) return;
  engine::Engine& e = screen->engine();
  auto& loc = platform::Loc();
  GameObject* layer = overlay::Dim(e, "CategoryComplete", screen, {0.02f, 0.03f, 0.08f, 0.75f});
  GameObject* fall = e.CreateObject("Confetti", layer);
  fall->rect.anchorMin = {0, 1};
  fall->rect.anchorMax = {1, 1};
  fall->rect.sizeDelta = {0, 0};
  const engine::Color colours[] = {overlay::kGold, overlay::kAccent, {1, 0.42f, 0.36f, 1}, {0.55f, 0.6f, 1, 1}};
  for (int i = 0; i < kConfetti; ++i) {
    GameObject* bit = e.CreateObject("Bit", fall);
    // Spreads the bits evenly: i = 0 gives -0.5 of the width, i = 18 gives 0. Without the cast to
    // float the division would be 0 for each bit.
    float x = (float(i) / kConfetti - 0.5f) * engine::Engine::kReferenceWidth;
    bit->rect.anchorMin = bit->rect.anchorMax = {0.5f, 1};
    // Remainders scatter the bits with no random source, so the fall looks the same each time: bit
    // 5 starts 40 + 685 % 600 = 125 above the top edge.
    bit->rect.anchoredPosition = {x, 40.f + float((i * 137) % 600)};
    bit->rect.sizeDelta = {18.f + float(i % 3) * 6, 28};
    auto* img = bit->AddComponent<engine::Image>();
    img->color = colours[i % 4];
    img->raycastTarget = false;
    auto* c = bit->AddComponent<Confetti>();
    c->startX = x;
    c->speed = 260 + float((i * 53) % 220);
    c->spin = (i % 2 ? 1 : -1) * (60 + float((i * 31) % 120));
    c->phase = float(i);
  }
  GameObject* box = overlay::Panel(e, "Box", layer, {0, 0}, {860, 640}, overlay::kPanel, true);
  auto Line = [&](const char* name, float y, float h, const std::string& text, float size, bool bold) {
    GameObject* o = e.CreateObject(name, box);
    o->rect.anchoredPosition = {0, y};
    o->rect.sizeDelta = {780, h};
    return overlay::Label(e, o, text, size, bold);
  };
  Line("Title", 210, 120, loc.Get("Celebration/Title"), 66, true)->color = overlay::kGold;
  Line("Name", 90, 90, category->name, 54, true);
  Line("Body", -30, 130,
       Replace(loc.Get("Celebration/Body"), "{0}", std::to_string(category->levels.size())), 42, false);
  engine::Ref<GameObject> ref(layer);
  GameObject* close = overlay::Action(e, "CloseButton", box, {0, -210}, {480, 130}, overlay::kAccent,
                                      loc.Get("Celebration/Close"), [ref] {
                                        if (ref) ref->engine().Destroy(ref.get());
                                      });
  close->AddComponent<engine::BackKey>();
  layer->SetAsLastSibling();
  platform::LogInfo("Category complete: " + std::to_string(category->id));
}

void ShowFeedbackThanks(GameObject* screen) {
  if (!screen) return;
  engine::Engine& e = screen->engine();
  // Removed at once, not at the end of the frame, so a second thank-you never overlaps the first
  // card.
  if (GameObject* old = screen->Find("FeedbackThanks")) e.DestroyImmediate(old);
  GameObject* card = overlay::Panel(e, "FeedbackThanks", screen, {0, 220}, {820, 150}, overlay::kAccent, false);
  card->rect.anchorMin = card->rect.anchorMax = {0.5f, 0};
  overlay::Label(e, card, platform::Loc().Get("Rate/Thanks"), 44, true);
  card->AddComponent<FadeAway>()->hold = kThanksSeconds;
  card->SetAsLastSibling();
}

}  // namespace celebration
