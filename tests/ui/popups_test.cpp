// The error popup and the waiting overlay: texts by error type, which callback runs and
// when, and the screen-singleton rule when a second copy comes on.
#include <gtest/gtest.h>

#include "support/game_session.h"
#include "ui/error_load_popup.h"
#include "ui/loading_screen.h"
#include "ui/screen_singleton.h"

namespace {

struct Popups : ::testing::Test {
  GameSession game{GameSession::Config{.settings = {"geo_base_url=http://127.0.0.1:9"}}};
  std::vector<std::string> calls;
  Completion Record(const std::string& name) {
    return [this, name](bool value) { calls.push_back(name + (value ? ":true" : ":false")); };
  }
  void Confirm() { game.Tap("ErrorLoadPopup/Popup/ValidButton"); }
  void Cancel() { game.Tap("LoadingScreen/Background/CancelButton"); }
};

}  // namespace

TEST_F(Popups, ErrorPopupTextsComeFromTheErrorTypeVerbatim) {
  ErrorLoadPopup::Show("Not enough keys", nullptr);
  game.Step();
  EXPECT_TRUE(game.Visible("ErrorLoadPopup"));
  auto& loc = game.context().localisation;
  EXPECT_EQ(game.Find("ErrorLoadPopup/Popup/Text")["text"], loc.Get("Errors/Not enough keys/message"));
  EXPECT_EQ(game.Find("ErrorLoadPopup/Popup/ValidButton/Text")["text"], loc.Get("Errors/Not enough keys/cta"));
  // A type without translations shows the lookup's answer for a missing term: the term.
  ErrorLoadPopup::Show("No Such Error", nullptr);
  EXPECT_EQ(game.Find("ErrorLoadPopup/Popup/Text")["text"], "Errors/No Such Error/message");
  Confirm();  // no callback: it just hides
  EXPECT_FALSE(game.Visible("ErrorLoadPopup"));
  EXPECT_TRUE(game.LogHas("Valid error"));
}

TEST_F(Popups, OnlyTheCallbackOfTheErrorOnScreenRunsAfterThePopupHid) {
  ErrorLoadPopup::Show("Level Loading", Record("c1"));
  bool hiddenWhenCalled = false;
  ErrorLoadPopup::Show("Not enough keys", [&](bool v) {
    hiddenWhenCalled = !Screen<ErrorLoadPopup>()->gameObject()->activeSelf();
    calls.push_back(v ? "c2:true" : "c2:false");
  });
  EXPECT_EQ(game.Find("ErrorLoadPopup/Popup/ValidButton/Text")["text"],
            game.context().localisation.Get("Errors/Not enough keys/cta"));
  Confirm();
  EXPECT_EQ(calls, (std::vector<std::string>{"c2:true"}));
  EXPECT_TRUE(hiddenWhenCalled);
  // A callback that raises another error shows the popup again.
  ErrorLoadPopup::Show("Level Loading", [](bool) { ErrorLoadPopup::Show("App Loading", nullptr); });
  Confirm();
  EXPECT_TRUE(game.Visible("ErrorLoadPopup"));
}

TEST_F(Popups, WaitingOverlayCallbackRules) {
  struct Case {
    const char* name;
    std::function<void(Popups&)> act;
    std::vector<std::string> calls;
  };
  std::vector<Case> cases = {
      {"show then hide: never runs",
       [](Popups& p) {
         LoadingScreen::ShowWaiting(p.Record("c"));
         LoadingScreen::HideWaiting();
       },
       {}},
      {"show then cancel: once with true",
       [](Popups& p) {
         LoadingScreen::ShowWaiting(p.Record("c"));
         p.Cancel();
       },
       {"c:true"}},
      {"two shows then cancel: only the second",
       [](Popups& p) {
         LoadingScreen::ShowWaiting(p.Record("c1"));
         LoadingScreen::ShowWaiting(p.Record("c2"));
         p.Cancel();
       },
       {"c2:true"}},
      {"no callback then cancel: just hides",
       [](Popups& p) {
         LoadingScreen::ShowWaiting(nullptr);
         p.Cancel();
       },
       {}},
      {"a cancel callback that shows again is undone",
       [](Popups& p) {
         LoadingScreen::ShowWaiting([&p](bool) {
           p.calls.push_back("again");
           LoadingScreen::ShowWaiting(p.Record("late"));
         });
         p.Cancel();
       },
       {"again"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    c.act(*this);
    EXPECT_EQ(calls, c.calls);
    EXPECT_FALSE(game.Visible("LoadingScreen"));
    EXPECT_FALSE(Screen<LoadingScreen>()->action);
    Screen<LoadingScreen>()->Cancel();  // a later cancel runs nothing: the callback is gone
    EXPECT_EQ(calls, c.calls);
  }
}

TEST_F(Popups, SecondCopyRemovesItselfWhileTheFirstIsShownAndTakesOverWhileHidden) {
  game.Step(61);  // the boot has handed over
  ErrorLoadPopup::Show("App Loading", nullptr);
  auto* first = Screen<ErrorLoadPopup>();
  ASSERT_TRUE(game.engine().LoadSceneNow("Loader"));  // brings new copies of both popups
  game.Step();
  EXPECT_EQ(Screen<ErrorLoadPopup>(), first);
  EXPECT_FALSE(game.Find("ErrorLoadPopup[1]")["found"].get<bool>());  // the new one removed itself
  // The overlay was hidden: its new copy became the instance, the old one stays hidden.
  EXPECT_TRUE(game.Find("LoadingScreen[1]")["found"].get<bool>());
  EXPECT_EQ(Screen<LoadingScreen>()->gameObject(), game.engine().FindPath("LoadingScreen[1]"));
}
