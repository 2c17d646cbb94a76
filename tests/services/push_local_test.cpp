// The local push service: its recorded state across restarts, unreadable state files, and
// deliveries to the game's handlers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "services/context.h"
#include "services/local/push_local.h"

namespace {
namespace fs = std::filesystem;
using platform::LocalPush;

// Checks the local push service by driving it on a JSON file in a fresh temporary folder and then
// looking at what it wrote. A second LocalPush on the same path stands for a restart, so whatever
// it reports must have come from disk. LocalPush is given only the path, yet its warnings are
// expected in the fixture's context.log. The delivery test needs no restart: it records handler
// calls in order and compares the whole sequence.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class PushLocalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tavrin-push-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so the pattern must be writable, and dir
    // is taken from it only after success.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    path = (dir / "push.json").string();
    context.log.SetEcho(false);
  }
  void TearDown() override { fs::remove_all(dir); }

  platform::Context context;
  fs::path dir;
  std::string path;
};

TEST_F(PushLocalTest, RecordsSurviveARestart) {
  {
    LocalPush push(path);
    EXPECT_TRUE(fs::exists(path));  // created at once
    push.Init("app-42");
    push.SetTag("Remaining_key", "3");
    // The later value for a key replaces the earlier one: after "3" and then "4", the restart must
    // show "4".
    push.SetTag("Remaining_key", "4");
    push.SetTrigger("LevelFailed", "1");
    // Country_FR is sent twice but is expected once, at its first place. Alpha stays last, so the
    // list keeps sending order and is not sorted.
    for (const char* name : {"Country_FR", "Purchased_Pack", "Country_FR", "Alpha"}) push.SendOutcome(name);
    push.SetPermissionAnswer(true);
    bool answer = false;
    // The callback has to run before this call returns, since answer is checked on the next line.
    push.PromptForPermission([&](bool accepted) { answer = accepted; });
    EXPECT_TRUE(answer);
  }
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  platform::Json state;
  EXPECT_TRUE(platform::Json::Parse(ReadFile(path), state)) << ReadFile(path);

  LocalPush push(path);
  EXPECT_EQ(push.AppId(), "app-42");
  EXPECT_EQ(push.Tags(), (std::map<std::string, std::string>{{"Remaining_key", "4"}}));
  EXPECT_EQ(push.Triggers(), (std::map<std::string, std::string>{{"LevelFailed", "1"}}));
  EXPECT_EQ(push.Outcomes(), (std::vector<std::string>{"Country_FR", "Purchased_Pack", "Alpha"}));
  EXPECT_EQ(push.PermissionPrompts(), 1);
  EXPECT_TRUE(push.PermissionAnswer());
  EXPECT_EQ(context.log.Count(), 0);
}

TEST_F(PushLocalTest, UnreadableFileIsKeptAsideAndTheServiceStartsEmpty) {
  const char* contents[] = {
      "{\"tags\":{\"a\":\"1\"",            // cut short
      "",                                  // empty
      "[\"Country_FR\"]",                  // not an object
      "{\"tags\":{\"Remaining_key\":3}}",  // a tag that is not a text
      "{\"outcomes\":\"Country_FR\"}",     // outcomes not a list
      "{\"permissionPrompts\":1.5}",
  };
  // Each round reuses the same path, so the copy set aside must replace the one from the round
  // before.
  for (const char* text : contents) {
    // The unnamed stream closes at the end of this statement, so the text is on disk before
    // LocalPush opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    context.log.Clear();
    {
      LocalPush push(path);
      EXPECT_TRUE(push.Tags().empty()) << text;
      EXPECT_TRUE(push.Outcomes().empty()) << text;
      EXPECT_EQ(push.PermissionPrompts(), 0) << text;
      push.SendOutcome("Fresh");
    }
    // The bytes set aside must equal the input exactly, including the empty file.
    EXPECT_EQ(ReadFile(path + ".unreadable"), text);
    auto lines = context.log.Since(0);
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_EQ(lines[0].level, platform::LogLevel::Warning);
    EXPECT_NE(lines[0].text.find(".unreadable"), std::string::npos) << lines[0].text;
    // The new file is sound and holds what came after.
    EXPECT_EQ(LocalPush(path).Outcomes(), (std::vector<std::string>{"Fresh"})) << text;
  }
}

TEST_F(PushLocalTest, DeliversNotificationsAndClicksToTheHandlers) {
  LocalPush push(path);
  std::vector<std::string> seen;
  platform::PushNotification early{"early", std::nullopt};
  // No handler is set yet, so this and the click below have to be held; both must be delivered
  // ahead of "gift".
  push.OpenNotification(early);  // before the game has set its handler
  push.ClickInAppMessage("contactus");

  push.SetNotificationOpenedHandler([&](const platform::PushNotification& n) {
    // Data is appended only when present: "early" stays bare, while "gift" becomes gift
    // {"hints":"2"}.
    seen.push_back(n.body + (n.additionalData ? " " + n.additionalData->Dump() : ""));
  });
  push.SetInAppMessageClickHandler([&](const std::string& name) { seen.push_back("click " + name); });
  platform::Json data = platform::Json::Object();
  data.Set("hints", platform::Json::String("2"));
  push.OpenNotification({"gift", data});
  push.ClickInAppMessage("shop");
  EXPECT_EQ(seen, (std::vector<std::string>{"early", "click contactus", "gift {\"hints\":\"2\"}", "click shop"}));

  std::vector<bool> answers;
  // Without a set answer the prompt reports false, and it still counts towards the two prompts
  // expected below.
  push.PromptForPermission([&](bool a) { answers.push_back(a); });
  push.SetPermissionAnswer(true);
  push.PromptForPermission([&](bool a) { answers.push_back(a); });
  EXPECT_EQ(answers, (std::vector<bool>{false, true}));
  EXPECT_EQ(push.PermissionPrompts(), 2);
}

}  // namespace
