// The rating and feedback panels of the menu and the support page, through the driver: the
// prompt after the third finished level and never again once answered, feedback text in the
// analytics file, the store page, and the support address with the device description.
#include <gtest/gtest.h>

#include "data/data.h"
#include "foundation/image.h"
#include "gameplay/game.h"
#include "monetisation/ad_manager.h"
#include "screens/category_screen.h"
#include "screens/game_over.h"
#include "support/game_session.h"

using nlohmann::json;

namespace {

// Plays the menu through taps and driver commands and checks what the rating flow leaves behind:
// which panel is visible, the RateFeedbackShown preference, the opened addresses and the stored
// events. The prompt tests first store finished levels, then have the menu refresh itself, by a
// return from a won level or by a direct RefreshScreen. From RatePanel, Yes leads to RateUsPanel
// and No to FeedbackPanel. Calling Start again inside a test builds a new session on the same data
// folder, which shows what survives a launch.
const std::string kPanels = "CategoryScreen/";
const std::string kField = "CategoryScreen/FeedbackPanel/Box/Field";

struct Rating : ::testing::Test {
  std::unique_ptr<GameSession> game;
  TempDir dataDir{"tavrin-rating"};

  void Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> settings = {"geo_base_url=http://127.0.0.1:9", "content_base_url=http://127.0.0.1:9",
                                         "tracking_base_url=http://127.0.0.1:9", "browser_dry_run=1",
                                         "language=English"};
    settings.insert(settings.end(), extra.begin(), extra.end());
    // The old session goes first: make_unique alone would build the new one while the old one
    // still used the same data folder.
    game.reset();
    game = std::make_unique<GameSession>(GameSession::Config{.dataDir = dataDir.path(), .settings = settings});
    game->Step(61);
    // Gives the levels plain white pictures, so a play screen can start without fetching any from
    // a content server.
    for (auto& cat : data::Categories())
      for (auto& level : cat->levels) level->image1 = level->image2 = platform::SolidTexture(64, 48, 0xffffffff);
  }
  void SetUp() override { Start(); }
  // Members are destroyed in reverse order, so dataDir would go before the session. The reset here
  // ends the session while its folder still exists.
  void TearDown() override { game.reset(); }

  // Adds the levels straight to the finished list and saves it, without playing them. The menu
  // takes no notice until it is refreshed, and an id given twice would be listed twice.
  static void Finish(std::initializer_list<int> ids) {
    for (int id : ids) data::LevelFinished().push_back(data::getLevelWithId(id));
    data::SaveLevelFinished();
  }
  // Wins the level on a play screen and goes back to the menu, as a player does.
  void WinAndReturnToMenu(int levelId) {
    auto level = data::getLevelWithId(levelId);
    game->engine().Instantiate("CanvasGame")->GetComponent<Game>()->StartLevel(level);
    game->Step(2);
    // The level is started but not played; passing true here is what makes it a victory.
    game->engine().Instantiate("CanvasGameOver")->GetComponent<GameOver>()->ShowGameOver(level, true);
    game->Step(24);  // the popup takes taps 0.4 s after it opens
    game->Tap("CanvasGameOver(Clone)/PopupVictory/MenuButton");
    game->Step();
  }
  bool Shown(const std::string& panel) { return game->Visible(kPanels + panel); }
  // The list grows over the whole session, so a test that opens several addresses must look at the
  // last entry.
  json Opened() { return game->Cmd({{"cmd", "opened"}})["opened"]; }
  json Events() { return game->Cmd({{"cmd", "analytics"}})["events"]; }
};

}  // namespace

TEST_F(Rating, PromptOpensAfterTheThirdFinishedLevelAndTheStorePageSilencesIt) {
  // One level is stored directly and two are won, so the count goes 1, 2, 3 and the prompt is due
  // only at the second return to the menu.
  Finish({1});
  WinAndReturnToMenu(2);
  EXPECT_FALSE(Shown("RatePanel"));  // two finished levels
  WinAndReturnToMenu(3);
  ASSERT_TRUE(Shown("RatePanel"));
  EXPECT_EQ(game->Find(kPanels + "RatePanel/Box/Title")["text"], "Enjoying Tavrin?");
  // The panels are drawn above the list.
  json children = game->Find("CategoryScreen")["children"];
  EXPECT_EQ(children.back(), "FeedbackPanel");
  EXPECT_GT(game->engine().FindPath(kPanels + "RatePanel")->GetSiblingIndex(),
            game->engine().FindPath(kPanels + "Safe")->GetSiblingIndex());

  game->Tap(kPanels + "RatePanel/Box/YesButton");
  EXPECT_FALSE(Shown("RatePanel"));
  ASSERT_TRUE(Shown("RateUsPanel"));
  // Yes only moves on to the next panel. The preference is written when that panel is answered, so
  // quitting in between would leave the question open.
  EXPECT_FALSE(game->Prefs().contains("RateFeedbackShown"));  // not answered yet
  game->Tap(kPanels + "RateUsPanel/Box/RateButton");
  EXPECT_FALSE(Shown("RateUsPanel"));
  EXPECT_EQ(game->Prefs()["RateFeedbackShown"], 1);
  json opened = Opened();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0]["url"], "https://store.tavrin.invalid/app/tavrin");
  EXPECT_EQ(opened[0]["via"], "system");

  // Four levels are finished now, so the count alone would allow the prompt; the stored answer is
  // what holds it back.
  WinAndReturnToMenu(4);
  EXPECT_FALSE(Shown("RatePanel"));
  Start();  // a new launch remembers the answer
  CategoryScreen::RefreshScreen();
  EXPECT_FALSE(Shown("RatePanel"));
}

TEST_F(Rating, ClosingTheFirstPanelAsksAgainLaterClosingTheSecondAnswers) {
  Finish({1, 2, 3});
  CategoryScreen::RefreshScreen();
  ASSERT_TRUE(Shown("RatePanel"));
  game->Tap(kPanels + "RatePanel/Box/Close");
  EXPECT_FALSE(Shown("RatePanel"));
  CategoryScreen::RefreshScreen();
  ASSERT_TRUE(Shown("RatePanel"));  // no answer given: asked again

  game->Tap(kPanels + "RatePanel/Box/YesButton");
  // Closing RateUsPanel stores the same 1 as rating does, but opens no address.
  game->Tap(kPanels + "RateUsPanel/Box/Close");
  EXPECT_FALSE(Shown("RateUsPanel"));
  EXPECT_EQ(game->Prefs()["RateFeedbackShown"], 1);
  EXPECT_EQ(Opened(), json::array());
  CategoryScreen::RefreshScreen();
  EXPECT_FALSE(Shown("RatePanel"));
}

TEST_F(Rating, FeedbackTextReachesTheAnalyticsFile) {
  Finish({1, 2, 3});
  CategoryScreen::RefreshScreen();
  game->Tap(kPanels + "RatePanel/Box/NoButton");
  ASSERT_TRUE(Shown("FeedbackPanel"));
  EXPECT_TRUE(game->Visible(kField + "/Placeholder"));
  EXPECT_EQ(game->Find(kField + "/Placeholder")["text"], "Type your feedback here");

  game->Tap(kField);
  EXPECT_FALSE(game->Visible(kField + "/Placeholder"));
  game->Cmd({{"cmd", "type"}, {"path", kField}, {"text", "More picturez"}});
  // The backspace is applied before the new text: "More picturez" loses its z, then "s, ..." is
  // added. The quotes and the two-byte letters check that the text passes through JSON unchanged.
  json typed =
      game->Cmd({{"cmd", "type"}, {"path", kField}, {"backspace", 1}, {"text", "s, \"please\" \xc3\xa9t\xc3\xa9"}});
  EXPECT_EQ(typed["text"], "More pictures, \"please\" \xc3\xa9t\xc3\xa9");
  game->Tap(kPanels + "FeedbackPanel/Box/SendButton");
  EXPECT_FALSE(Shown("FeedbackPanel"));
  EXPECT_EQ(game->Prefs()["RateFeedbackShown"], 1);

  json events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event"], "UserFeedback");
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(events[0]["parameters"], (json{{"Feedback", "More pictures, \"please\" \xc3\xa9t\xc3\xa9"}}));
  EXPECT_EQ(events[0]["time"].get<std::string>().size(), 19u);  // yyyy-MM-dd HH:mm:ss

  Start();  // the file keeps the events across launches
  EXPECT_EQ(Events().size(), 1u);
}

TEST_F(Rating, EmptyFeedbackIsStillSentAndTypingNeedsAField) {
  Finish({1, 2, 3});
  CategoryScreen::RefreshScreen();
  game->Tap(kPanels + "RatePanel/Box/NoButton");
  game->Tap(kPanels + "FeedbackPanel/Box/SendButton");
  json events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["parameters"], (json{{"Feedback", ""}}));

  for (json bad : {json{{"cmd", "type"}, {"path", kField}, {"text", "x"}},  // its panel is closed now
                   json{{"cmd", "type"}, {"path", "CategoryScreen/Safe"}, {"text", "x"}},
                   json{{"cmd", "type"}, {"path", "Nowhere"}, {"text", "x"}}, json{{"cmd", "type"}, {"text", "x"}},
                   json{{"cmd", "type"}, {"path", kField}, {"backspace", -1}}}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_FALSE(game->Cmd(bad, true)["ok"].get<bool>());
  }
}

TEST_F(Rating, SupportAddressCarriesTheCleanedEscapedDeviceDescription) {
  Start({"device_model=Moto G (5)", "device_system=Android OS 8.1 / API-27"});
  const std::string base = "https://support.tavrin.invalid/support/new_ticket/";
  struct Case {
    const char* model;
    const char* system;
    const char* language;
    std::string url;
  };
  // In the first row the brackets, slash and hyphen are dropped, model and system are joined by
  // two spaces, and each space becomes %20. The two spaces stay even when both texts are empty,
  // hence the bare %20%20. Letters outside ASCII are kept and escaped byte by byte.
  const Case cases[] = {
      {nullptr, nullptr, "English", base + "en/1/Moto%20G%205%20%20Android%20OS%208.1%20%20API27"},
      {"T\xc3\xa9l\xc3\xa9phone X", "", "English", base + "en/1/T%c3%a9l%c3%a9phone%20X%20%20"},
      {"", "", "French", base + "fr/1/%20%20"},
      {"()/+", "#!?", "English", base + "en/1/%20%20"},
      {"Pixel_7 Pro.", "Linux 6.1", "English", base + "en/1/Pixel_7%20Pro.%20%20Linux%206.1"},
  };
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // A null leaves the value from the settings given to Start, while an empty string replaces it.
    // Overrides last into the following rows, so the row with nulls has to come first.
    if (c.model) game->context().device.SetModel(c.model);
    if (c.system) game->context().device.SetSystem(c.system);
    game->context().localisation.SetLanguage(c.language);
    game->Cmd({{"cmd", "push"}, {"click", "contactus"}});
    json opened = Opened();
    // Each push must open exactly one more address; n counts the rows done so far.
    ASSERT_EQ(opened.size(), ++n);
    EXPECT_EQ(opened.back()["url"], c.url);
    EXPECT_EQ(opened.back()["title"], "Marlowfen Support");
    EXPECT_TRUE(game->LogHas(c.url));
  }
  // The log also holds the first row's description as it was after cleaning and before escaping.
  EXPECT_TRUE(game->LogHas("Moto G 5  Android OS 8.1  API27"));
}
