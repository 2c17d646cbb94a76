// The local push service's screens on a whole game: the permission prompt asked once and
// remembered, in-app messages shown when their conditions hold and clicked by a tap or
// through the driver, and the message file the game ships.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "data/data.h"
#include "foundation/image.h"
#include "gameplay/game.h"
#include "monetisation/ad_manager.h"
#include "screens/game_over.h"
#include "services/local/push_local.h"
#include "services/local/push_sim.h"
#include "support/game_session.h"

using nlohmann::json;

namespace {

// One data directory serves all launches within a test, which lets a second Start see what the
// first one saved. It is declared before game and so is destroyed after it.
struct PushScreens : ::testing::Test {
  TempDir dataDir{"tavrin-push-screens"};
  std::unique_ptr<GameSession> game;

  // Starts or restarts the game; screens switches the push service's own panels on or off through
  // a setting.
  void Start(bool screens = true) {
    // The old session must end before the new one opens the same data directory.
    game.reset();
    game = std::make_unique<GameSession>(
        GameSession::Config{.dataDir = dataDir.path(),
                            .settings = {"geo_base_url=http://127.0.0.1:9", "content_base_url=http://127.0.0.1:9",
                                         "tracking_base_url=http://127.0.0.1:9", "ads_ready_delay=0",
                                         "browser_dry_run=1", std::string("push_screens=") + (screens ? "1" : "0")}});
    game->Step(61);  // the boot hands over and asks for the permission
    game->Step(2);
  }
  void TearDown() override { game.reset(); }
  json Permission() { return game->Cmd({{"cmd", "push"}})["permission"]; }
  json Push() { return game->Cmd({{"cmd", "push"}}); }
};

}  // namespace

TEST_F(PushScreens, PermissionIsAskedOnceAndTheAnswerRemembered) {
  for (bool allow : {true, false}) {
    SCOPED_TRACE(allow);
    // Forgets the answer of the previous round, so the Deny round is asked afresh and its prompt
    // count begins at 1 again.
    std::filesystem::remove(dataDir.path() + "/push.json");
    Start();
    ASSERT_TRUE(game->Visible("PushPermission/Panel/Allow"));
    // Compares the whole object, so an unexpected extra field fails too.
    EXPECT_EQ(Permission(), (json{{"prompts", 1}, {"answered", false}, {"accepted", false}, {"showing", true}}));
    game->Tap(allow ? "PushPermission/Panel/Allow" : "PushPermission/Panel/Deny");
    EXPECT_FALSE(game->Find("PushPermission")["found"].get<bool>());
    EXPECT_EQ(Permission(), (json{{"prompts", 1}, {"answered", true}, {"accepted", allow}, {"showing", false}}));

    Start();  // the next launch asks the service again, which answers at once
    EXPECT_FALSE(game->Find("PushPermission")["found"].get<bool>());
    // prompts counts how often the game asked, not how often the panel appeared: it reaches 2
    // although the second launch shows nothing.
    EXPECT_EQ(Permission(), (json{{"prompts", 2}, {"answered", true}, {"accepted", allow}, {"showing", false}}));
  }
}

TEST_F(PushScreens, WithoutScreensThePromptAnswersAtOnceAndAsksLaterWhenShown) {
  Start(false);
  EXPECT_FALSE(game->Find("PushPermission")["found"].get<bool>());
  // With screens off the request returns without recording a player's answer. Were it recorded,
  // the next launch would never show the prompt.
  EXPECT_EQ(Permission()["answered"], false);
  Start(true);  // never answered: this launch asks the player
  EXPECT_TRUE(game->Visible("PushPermission"));
  game->Cmd({{"cmd", "push"}, {"permission", true}});  // the driver answers as the player
  EXPECT_FALSE(game->Find("PushPermission")["found"].get<bool>());
  EXPECT_EQ(Permission()["accepted"], true);
}

// Follows one message from trigger to reward: the third Level_fail shows it, its button starts a
// rewarded video, and the hints arrive when that video finishes. A fourth failure must not bring
// it back.
TEST_F(PushScreens, FailStreakMessageShowsOnceAndItsButtonWatchesForHints) {
  Start();
  game->Tap("PushPermission/Panel/Allow");
  for (int i = 0; i < 2; ++i) data::IncreaseAmountForPushTrigger("Level_fail");
  EXPECT_FALSE(game->Find("InAppMessage")["found"].get<bool>());  // 2 < 3
  data::IncreaseAmountForPushTrigger("Level_fail");
  ASSERT_TRUE(game->Visible("InAppMessage/Panel"));
  EXPECT_EQ(Push()["inAppShowing"], "fail_streak_hints");
  EXPECT_EQ(game->Find("InAppMessage/Panel/Title")["text"], "Stuck on a picture?");
  EXPECT_EQ(game->Find("InAppMessage/Panel/Primary/Text")["text"], "Watch for 2 hints");

  int hints = data::Hints();
  game->Tap("InAppMessage/Panel/Primary");  // a frame after it appeared: held, as any advert offer
  EXPECT_TRUE(game->Visible("InAppMessage/Panel"));
  // At 60 frames a second, 24 frames are the 0.4 s a new message ignores taps; the same tap then
  // works.
  game->Step(24);
  game->Tap("InAppMessage/Panel/Primary");
  EXPECT_FALSE(game->Find("InAppMessage")["found"].get<bool>());
  EXPECT_TRUE(game->LogHas("In-App Message opened with action.clickName showadshintreward/2"));
  // The tap only started the video; the 2 hints are granted once it is reported as finished.
  game->Cmd({{"cmd", "ads"}, {"finish", "finished"}});
  EXPECT_EQ(data::Hints(), hints + 2);

  data::IncreaseAmountForPushTrigger("Level_fail");  // 4: shown once already
  game->Step();
  EXPECT_FALSE(game->Find("InAppMessage")["found"].get<bool>());
  // The message is recorded by id, which is what keeps it from showing again although 4 still
  // meets the condition.
  EXPECT_EQ(Push()["inAppShown"], json::array({"fail_streak_hints"}));
}

// Covers two ways out of a message. A driver click of a button's name acts and closes it, as a tap
// on that button would; the close button ends it without any action.
TEST_F(PushScreens, MessageClosesByItsCloseButtonAndByADriverClickOfItsName) {
  Start();
  game->Cmd({{"cmd", "push"}, {"permission", false}});
  data::IncreaseAmountForPushTrigger("category_unlock");
  game->Step();  // messages wait for the frame the category screen is on top again
  ASSERT_TRUE(game->Visible("InAppMessage"));
  EXPECT_FALSE(game->Visible("InAppMessage/Panel/Secondary"));  // a single button
  int keys = data::Keys();
  // The key arrives during the command itself, while the message is gone only after the next
  // frame.
  game->Cmd({{"cmd", "push"}, {"click", "grantkey/1"}});
  EXPECT_EQ(data::Keys(), keys + 1);
  game->Step();
  EXPECT_FALSE(game->Find("InAppMessage")["found"].get<bool>());

  // Two conditions, on a trigger and a tag; the close button only closes.
  for (int i = 0; i < 3; ++i) data::IncreaseAmountForPushTrigger("close_shop");
  EXPECT_FALSE(game->Find("InAppMessage")["found"].get<bool>());  // hints are above 1
  // Changing the hints by minus their own total brings them to 0, which satisfies the tag
  // condition. The trigger already stands at 3, so this change alone makes the message due.
  data::HintChanged(-data::Hints());
  ASSERT_TRUE(game->Visible("InAppMessage"));
  EXPECT_EQ(Push()["inAppShowing"], "shop_leaver_deal");
  game->Step(24);  // the message takes taps 0.4 s after it appears
  game->Tap("InAppMessage/Panel/Close");
  game->Step();
  EXPECT_FALSE(game->Find("InAppMessage")["found"].get<bool>());
  // A null dialog shows that closing the offer did not start its purchase.
  EXPECT_EQ(game->Cmd({{"cmd", "store"}})["dialog"], nullptr);
}

TEST_F(PushScreens, DeveloperPanelListsTheSamplesAndDeliversTheOneTapped) {
  Start();
  game->Cmd({{"cmd", "push"}, {"permission", false}});
  // This reference belongs to the running session and must not be used after game is reset.
  platform::PushSimulator& push = *game->context().pushSim;
  push.ToggleDevPanel();  // as F2 in the window
  game->Step();
  ASSERT_TRUE(game->Visible("PushDevPanel/Panel/List/Row0"));
  EXPECT_EQ(game->Find("PushDevPanel/Panel/List/Row0/Text")["text"], "Notification: 3 free hints");
  EXPECT_EQ(game->Find("PushDevPanel/Panel/List/Row4/Text")["text"], "Message: hints for a video");
  int hints = data::Hints();
  game->Tap("PushDevPanel/Panel/List/Row0");  // an opened notification with a hint gift
  game->Step();
  EXPECT_FALSE(game->Find("PushDevPanel")["found"].get<bool>());
  // The sample goes through the same path as a real opened notification, so the gift really
  // changes the balance.
  EXPECT_EQ(data::Hints(), hints + 3);

  push.ToggleDevPanel();
  game->Step();
  // Delivered directly: this test never raised Level_fail, so the message's conditions are not
  // what brings it up.
  game->Tap("PushDevPanel/Panel/List/Row4");  // an in-app message at once
  EXPECT_EQ(Push()["inAppShowing"], "fail_streak_hints");
  // The panel becomes visible after this toggle, so tapping the row must have closed it; the
  // message underneath does not prevent reopening.
  push.ToggleDevPanel();
  game->Step();
  ASSERT_TRUE(game->Visible("PushDevPanel/Panel/Close"));
  game->Tap("PushDevPanel/Panel/Close");
  game->Step();
  EXPECT_FALSE(game->Find("PushDevPanel")["found"].get<bool>());
}

TEST(InAppMessageFile, ShippedFileParsesAndEveryClickIsAnActionTheGameKnows) {
  std::ifstream in(std::string(TAVRIN_SOURCE_DIR) + "/assets/inapp_messages.json");
  std::stringstream text;
  // If the file cannot be opened the text stays empty, which the parser refuses, so the assertion
  // below catches that as well.
  text << in.rdbuf();
  std::vector<platform::InAppMessage> messages;
  std::vector<platform::PushSample> samples;
  std::string error;
  ASSERT_TRUE(platform::ParseInAppMessages(text.str(), messages, samples, &error)) << error;
  EXPECT_GE(messages.size(), 3u);
  // Names are compared up to the first '/': "granthint/3" is looked up as "granthint". A name
  // without a slash, such as "showadsskip", is taken whole, because substr with npos runs to the
  // end. Add new actions here when the message file starts using them.
  const std::set<std::string> known = {"granthint",         "grantkey",         "purchase",    "contactus",
                                       "showadshintreward", "showadskeyreward", "showadsskip", "skiplevel"};
  for (auto& m : messages)
    for (auto& b : m.buttons)
      if (!b.clickName.empty()) EXPECT_TRUE(known.count(b.clickName.substr(0, b.clickName.find('/')))) << b.clickName;
  // A sample that is not a notification points to a message by id, so that id has to exist in the
  // same file.
  for (auto& s : samples)
    if (!s.notification) {
      bool found = false;
      for (auto& m : messages) found = found || m.id == s.messageId;
      EXPECT_TRUE(found) << s.label;
    }
}

TEST(InAppMessageFile, MalformedFilesAreRefusedWhole) {
  // Each text breaks one rule, among them a missing id, no conditions, an unknown operator, a
  // condition on both a trigger and a tag, and no buttons. In the duplicate-id entry both messages
  // would be valid on their own, yet the file is refused as a whole.
  const char* bad[] = {
      "",
      "[]",
      R"({"messages":{}})",
      R"({"messages":[{"title":"no id","conditions":[{"trigger":"a","op":">=","value":1}],"buttons":[{"text":"x"}]}]})",
      R"({"messages":[{"id":"a","conditions":[],"buttons":[{"text":"x"}]}]})",
      R"({"messages":[{"id":"a","conditions":[{"trigger":"a","op":"~","value":1}],"buttons":[{"text":"x"}]}]})",
      R"({"messages":[{"id":"a","conditions":[{"trigger":"a","tag":"b","op":">","value":1}],"buttons":[{"text":"x"}]}]})",
      R"({"messages":[{"id":"a","conditions":[{"trigger":"a","op":">","value":1}],"buttons":[]}]})",
      R"({"messages":[{"id":"a","conditions":[{"trigger":"a","op":">","value":1}],"buttons":[{"click":"x"}]}]})",
      R"({"messages":[{"id":"a","conditions":[{"trigger":"a","op":"exists"}],"buttons":[{"text":"x"}]},
                      {"id":"a","conditions":[{"trigger":"a","op":"exists"}],"buttons":[{"text":"x"}]}]})",
      R"({"messages":[],"devPanel":[{"label":"x"}]})",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // Starts with one placeholder message, so a parser that cleared or filled the list before
    // failing would be noticed.
    std::vector<platform::InAppMessage> messages(1);
    std::vector<platform::PushSample> samples;
    std::string error;
    EXPECT_FALSE(platform::ParseInAppMessages(text, messages, samples, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(messages.size(), 1u);  // untouched
  }
}

TEST(InAppMessageFile, ConditionsCompareNumbersAsNumbersAndTextsOnlyForEquality) {
  // Values are held as text even when they are numbers, so the comparison has to decide how to
  // read them.
  std::map<std::string, std::string> triggers = {{"Level_fail", "10"}, {"mode", "night"}},
                                     tags = {{"Remaining_hint", "0"}};
  struct Case {
    const char* kind;
    const char* key;
    const char* op;
    const char* value;
    bool holds;
  };
  // As text "10" would sort before "3" and "9" and differ from "10.0"; the expected results hold
  // only for numbers. A missing key fails even "<" 5, so it is not read as 0. "night" > "day" is
  // true alphabetically but expected false, since ordering needs numbers. The last row looks for a
  // tag's key among the triggers and must not find it.
  for (Case c : {Case{"trigger", "Level_fail", ">=", "3", true}, Case{"trigger", "Level_fail", ">=", "11", false},
                 Case{"trigger", "Level_fail", "==", "10.0", true}, Case{"trigger", "Level_fail", "<", "9", false},
                 Case{"trigger", "Level_fail", "!=", "10", false}, Case{"trigger", "missing", "<", "5", false},
                 Case{"trigger", "missing", "exists", "", false}, Case{"trigger", "mode", "exists", "", true},
                 Case{"trigger", "mode", "==", "night", true}, Case{"trigger", "mode", ">", "day", false},
                 Case{"tag", "Remaining_hint", "<=", "1", true}, Case{"trigger", "Remaining_hint", "<=", "1", false}}) {
    SCOPED_TRACE(std::string(c.key) + c.op + c.value);
    EXPECT_EQ(platform::ConditionHolds({c.kind, c.key, c.op, c.value}, triggers, tags), c.holds);
  }
}

// In-app messages show only on the category screen: one that becomes due while an
// end-of-level popup is up waits, and shows once the player is back on the menu.
TEST_F(PushScreens, AMessageDueDuringALevelWaitsForTheCategoryScreen) {
  Start();
  game->Tap("PushPermission/Panel/Deny");
  game->Step(2);
  // Gives the levels plain 64x48 white images, so the level can start although the content address
  // gives no answer.
  for (auto& cat : data::Categories())
    for (auto& level : cat->levels) level->image1 = level->image2 = platform::SolidTexture(64, 48, 0xffffffff);
  auto level = data::getLevelWithId(1);
  game->engine().Instantiate("CanvasGame")->GetComponent<Game>()->StartLevel(level);
  game->Step(2);
  // False means the level was lost, which brings up the PopupFailed panel tapped below.
  game->engine().Instantiate("CanvasGameOver")->GetComponent<GameOver>()->ShowGameOver(level, false);
  game->Step(2);
  // Three failures meet the same condition as in the fail streak test, so only the screen on top
  // can hold the message back.
  for (int i = 0; i < 3; ++i) data::IncreaseAmountForPushTrigger("Level_fail");
  // Half a second of frames, so a message that merely appeared late would still be caught.
  game->Step(30);
  EXPECT_FALSE(game->Find("InAppMessage")["found"].get<bool>()) << "not over the end-of-level popup";
  game->Tap("CanvasGameOver(Clone)/PopupFailed/MenuButton");
  game->Step(2);
  // No further trigger is raised after the tap, so the waiting message was kept and not dropped.
  EXPECT_TRUE(game->Visible("InAppMessage"));
  EXPECT_EQ(Push()["inAppShowing"], "fail_streak_hints");
}
