// Every label fits its box: the game is played through its screens in English and in French,
// and each text drawn is rendered with the game's own font through SDL_ttf, as the window
// draws it, and measured against its box. A label that runs out of its box, or wraps to more
// lines than its box holds, is named with its screen, box and size. TEXT_FIT_LIST=1 prints
// every text measured.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_ttf.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "data/data.h"
#include "foundation/image.h"
#include "frontend/sdl/renderer.h"
#include "gameplay/game.h"
#include "monetisation/ad_manager.h"
#include "monetisation/special_deal.h"
#include "screens/celebration.h"
#include "screens/game_over.h"
#include "screens/show_differences.h"
#include "services/local/ads_sim.h"
#include "services/local/push_sim.h"
#include "support/game_session.h"
#include "ui/error_load_popup.h"
#include "ui/screen_singleton.h"

namespace {

// Renders texts as the window's renderer does and says whether they fit.
class Measure {
 public:
  Measure() {
    ok_ = TTF_Init() == 0;
    regular_ = frontend::SdlRenderer::FontFile("", false);
    bold_ = frontend::SdlRenderer::FontFile("", true);
  }
  ~Measure() {
    for (auto& [key, font] : fonts_)
      if (font) TTF_CloseFont(font);
    if (ok_) TTF_Quit();
  }
  bool ready() const { return ok_ && !regular_.empty(); }
  const std::string& regular() const { return regular_; }

  // Empty when the text fits its box; otherwise what is wrong. A caption (a button's label)
  // takes one line.
  std::string Misfit(const engine::DrawCommand& c, bool caption = false) {
    int pixels = int(std::lround(c.fontPixels));
    TTF_Font* font = Font(pixels, c.bold);
    if (!font) return "the font cannot be opened at " + std::to_string(pixels) + " px";
    int w = 0, h = 0;
    // So does a box not tall enough for two lines: its text must not wrap, and keeps a little
    // room at its ends.
    bool oneLine = caption || c.h < 2.0f * float(TTF_FontLineSkip(font));
    bool multiLine = c.text.find('\n') != std::string::npos;
    if (oneLine && !multiLine) {
      if (TTF_SizeUTF8(font, c.text.c_str(), &w, &h) != 0) return "it cannot be measured";
      h = std::min(h, TTF_FontHeight(font));
      int room = int(std::lround(std::min(c.fontPixels * 0.35f, c.w * 0.1f)));
      if (w + 2 * room > c.w + 0.5f)
        return std::to_string(w) + " px wide on one line, in a box of " + std::to_string(int(c.w)) +
               (c.wrap ? " (it wraps)" : " (it runs out)");
    } else {
      int wrapWidth = c.wrap ? std::max(1, int(std::lround(c.w))) : 0;
      SDL_Surface* s =
          TTF_RenderUTF8_Blended_Wrapped(font, c.text.c_str(), SDL_Color{255, 255, 255, 255}, Uint32(wrapWidth));
      if (!s) return "it cannot be rendered";
      w = s->w, h = s->h;
      SDL_FreeSurface(s);
      // A word broken inside is as bad as one that runs out: every word must fit a line.
      std::string word;
      for (char ch : c.text + " ") {
        if (ch != ' ' && ch != '\n') {
          word += ch;
          continue;
        }
        int ww = 0;
        if (!word.empty() && TTF_SizeUTF8(font, word.c_str(), &ww, nullptr) == 0 && ww > c.w + 0.5f)
          return "the word \"" + word + "\" is " + std::to_string(ww) + " px wide";
        word.clear();
      }
    }
    if (w > c.w + 0.5f || h > c.h + 0.5f)
      return std::to_string(w) + " x " + std::to_string(h) + " px in a box of " + std::to_string(int(c.w)) + " x " +
             std::to_string(int(c.h));
    return "";
  }

 private:
  TTF_Font* Font(int pixels, bool bold) {
    auto key = std::make_pair(pixels, bold);
    auto it = fonts_.find(key);
    if (it == fonts_.end()) it = fonts_.emplace(key, TTF_OpenFont((bold ? bold_ : regular_).c_str(), pixels)).first;
    return it->second;
  }
  bool ok_ = false;
  std::string regular_, bold_;
  std::map<std::pair<int, bool>, TTF_Font*> fonts_;
};

// The texts of labels on buttons (on the button's object or its child).
void CollectCaptions(const engine::GameObject* o, std::set<std::string>& out) {
  if (!o->activeInHierarchy()) return;
  if (auto* text = o->GetComponent<engine::Text>()) {
    const engine::GameObject* parent = o->parent();
    if (o->GetComponent<engine::Button>() || (parent && parent->GetComponent<engine::Button>())) out.insert(text->text);
  }
  for (size_t i = 0; i < o->ChildCount(); ++i) CollectCaptions(o->Child(i), out);
}

// Measures every text drawn now; one line per label that does not fit goes to `misfits`.
// A text already measured in a box of the same size (`seen`) is not measured again.
struct Checker {
  GameSession& game;
  Measure& measure;
  std::string language;
  int* measured;
  std::vector<std::string> misfits;
  std::set<std::string> seen;

  void operator()(const std::string& screen, int frames = 40) {
    game.Step(frames);  // popups have finished their entrance
    std::set<std::string> captions;
    for (const engine::GameObject* root : game.engine().Roots()) CollectCaptions(root, captions);
    for (const engine::DrawCommand& c : game.engine().BuildDrawList().commands) {
      if (c.kind != engine::DrawCommand::Kind::Text || c.text.empty()) continue;
      std::string key = c.text + "|" + std::to_string(int(c.w)) + "x" + std::to_string(int(c.h));
      if (!seen.insert(key).second) continue;
      ++*measured;
      std::string why = measure.Misfit(c, captions.count(c.text) > 0);
      if (std::getenv("TEXT_FIT_LIST"))
        std::printf("%s %s: [%s] %dx%d %.0fpx wrap=%d\n", language.c_str(), screen.c_str(), c.text.c_str(), int(c.w),
                    int(c.h), c.fontPixels, int(c.wrap));
      if (!why.empty()) misfits.push_back(language + ", " + screen + ": \"" + c.text + "\": " + why);
    }
  }
};

GameSession::Config TourConfig(const std::string& language) {
  return GameSession::Config{.settings = {"language=" + language, "geo_base_url=http://127.0.0.1:9",
                                          "content_base_url=http://127.0.0.1:9", "tracking_base_url=http://127.0.0.1:9",
                                          "ads_ready_delay=0", "push_screens=1", "browser_dry_run=1"}};
}

// One language's tour of the screens: each stop brings a screen up, then every text drawn is
// measured. Returns one line per label that does not fit.
std::vector<std::string> Tour(const std::string& language, Measure& measure, int* measured) {
  GameSession game{TourConfig(language)};
  Checker check{game, measure, language, measured, {}, {}};
  auto show = [&](const std::string& path, bool on) {
    if (engine::GameObject* o = game.engine().FindPath(path)) o->SetActive(on);
  };

  game.Step(5);
  check("boot");
  game.Step(61);
  if (game.context().pushSim && game.context().pushSim->PermissionPromptShowing()) {
    check("permission prompt");
    game.Tap("PushPermission/Panel/Deny");
  }
  game.context().prefs->SetInt("RateFeedbackShown", 1);
  for (auto& cat : data::Categories())
    for (auto& level : cat->levels) level->image1 = level->image2 = platform::SolidTexture(64, 48, 0xffffffff);
  check("category screen");
  game.Tap("CategoryScreen/Safe/Header/SettingsButton");
  check("settings panel");
  game.Tap("CategoryScreen/SettingsPanel/Box/CloseButton");
  game.Tap("CategoryScreen/Safe/Header/DailyButton");
  check("daily puzzle");
  game.Tap("CategoryScreen/DailyPanel/Box/CloseButton");
  for (const char* panel : {"RatePanel", "RateUsPanel", "FeedbackPanel"}) {
    show(std::string("CategoryScreen/") + panel, true);
    check(panel);
    show(std::string("CategoryScreen/") + panel, false);
  }
  show("CategoryScreen/FeedbackPanel", true);
  game.Tap("CategoryScreen/FeedbackPanel/Box/SendButton");
  check("feedback thanks", 10);
  for (const char* type : {"App Loading", "Level Loading", "Not enough keys", "Purchase Not Stored"}) {
    ErrorLoadPopup::Show(type, [](bool) {});
    check(std::string("error popup ") + type);
    if (Screen<ErrorLoadPopup>()) Screen<ErrorLoadPopup>()->Valid();
    game.Step(2);
  }
  game.Tap("CategoryScreen/Safe/Header/ShopButton");
  check("shop");
  game.Tap("Shop/Safe/Scroll View/Viewport/Content/10KeysButton");
  check("store dialog");
  game.Tap("StoreDialog/Cancel");
  game.Tap("Shop/Safe/BackButton");
  SpecialDeal::ShowPack(data::GetCurrentPromo());
  check("special deal", 150);
  SpecialDeal::HideScreen();

  auto level = data::getLevelWithId(1);
  Game* play = game.engine().Instantiate("CanvasGame")->GetComponent<Game>();
  play->StartLevel(level);
  check("level in play");  // with the first-time prompt in the header
  const std::string picture = "CanvasGame(Clone)/Safe/Mask1/Image1";
  game.Cmd({{"cmd", "tap"}, {"x", game.Find(picture)["rect"][0].get<float>() + 3}, {"y", game.Find(picture)["rect"][1].get<float>() + 3}});
  check("wrong-tap prompt", 10);
  game.Tap("CanvasGame(Clone)/Safe/Header/PauseButton");
  check("pause");
  game.Tap("CanvasGame(Clone)/PauseOverlay/Box/SettingsButton");
  check("settings over the pause");
  game.Tap("CanvasGame(Clone)/SettingsPanel/Box/CloseButton");
  game.Tap("CanvasGame(Clone)/PauseOverlay/Box/ResumeButton");
  for (bool success : {true, false}) {
    auto* over = game.engine().Instantiate("CanvasGameOver")->GetComponent<GameOver>();
    over->ShowGameOver(level, success);
    if (success) over->ShowStars(2);  // the player's first victory: the stars' rule under it
    check(success ? "victory" : "failure");
    if (success) {
      celebration::ShowCategoryComplete(over->gameObject(), data::getCategoryWithId(level->category_id));
      check("a finished category");
    }
    if (!success) {
      answers::AddShowDifferences(*over);
      check("failure with the answers");  // its 40 frames let the popup take taps
      game.Tap("CanvasGameOver(Clone)/PopupFailed/ShowDifferencesButton");
      check("the answers, popup aside");
    }
    game.engine().Destroy(over->gameObject());
  }
  AdManager::ShowRewarded([](bool) {});
  check("advert");
  game.Step(60 * 6);
  check("advert at its end");
  if (game.context().adsSim) game.context().adsSim->FinishShowing(platform::ShowResult::Skipped);
  if (game.context().pushSim) {
    for (const char* id : {"fail_streak_hints", "first_unlock_gift", "ten_wins", "shop_leaver_deal"}) {
      game.Cmd({{"cmd", "push"}, {"show", id}}, true);
      check(std::string("in-app message ") + id);
      game.Tap("InAppMessage/Panel/Close");
    }
  }
  return check.misfits;
}

TEST(TextFit, EveryLabelFitsItsBoxInEnglishAndFrench) {
  Measure measure;
  ASSERT_TRUE(measure.ready()) << "no font for the game's text";
  EXPECT_NE(measure.regular().find("Quicksand"), std::string::npos)
      << "the game's face is missing: " << measure.regular();
  for (const char* language : {"English", "French"}) {
    int measured = 0;
    std::vector<std::string> misfits = Tour(language, measure, &measured);
    EXPECT_GT(measured, 80) << language << ": too few texts reached, the tour went wrong";
    for (const std::string& m : misfits) ADD_FAILURE() << m;
  }
}

// The settings panel is measured: a label planted there, too long for its place beside its
// button, is named.
TEST(TextFit, ALongLabelInTheSettingsPanelIsCaught) {
  Measure measure;
  ASSERT_TRUE(measure.ready());
  int measured = 0;
  GameSession game{TourConfig("French")};
  game.Step(66);
  if (game.context().pushSim && game.context().pushSim->PermissionPromptShowing()) game.Tap("PushPermission/Panel/Deny");
  game.context().prefs->SetInt("RateFeedbackShown", 1);
  Checker check{game, measure, "French", &measured, {}, {}};
  game.Tap("CategoryScreen/Safe/Header/SettingsButton");
  check("settings panel");
  EXPECT_EQ(check.misfits, std::vector<std::string>{});
  game.engine().FindPath("CategoryScreen/SettingsPanel/Box/Answers/Caption/Text")->GetComponent<engine::Text>()->text =
      "Réponses montrées sur les deux images après un échec du niveau";
  check("settings panel, planted");
  ASSERT_EQ(check.misfits.size(), 1u);
  EXPECT_NE(check.misfits[0].find("Réponses montrées"), std::string::npos) << check.misfits[0];
}

// The measure itself: a caption made too long for a real button's box is caught, and so is a
// wrapped label with more lines than its box holds.
TEST(TextFit, ALabelMadeTooLongIsCaught) {
  Measure measure;
  ASSERT_TRUE(measure.ready());
  engine::DrawCommand caption;
  caption.kind = engine::DrawCommand::Kind::Text;
  caption.w = 480, caption.h = 160, caption.fontPixels = 64, caption.bold = true, caption.wrap = false;
  caption.text = "Next";
  EXPECT_EQ(measure.Misfit(caption), "");
  caption.text = "Continue to the next level";
  EXPECT_NE(measure.Misfit(caption), "");
  engine::DrawCommand body = caption;
  body.wrap = true, body.h = 240;
  body.text = "Next level";
  EXPECT_EQ(measure.Misfit(body), "");
  body.text = "Continue to the next level, then the one after it, and the one after that too";
  EXPECT_NE(measure.Misfit(body), "") << "four lines in a box of three";
  caption.wrap = true, caption.h = 240;
  caption.text = "Back to the very first menu";
  EXPECT_EQ(measure.Misfit(caption), "") << "two lines in a box of three";
  EXPECT_NE(measure.Misfit(caption, true), "") << "a button's caption wrapped to two lines";
}

}  // namespace
