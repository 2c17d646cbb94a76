// The real binary killed (SIGKILL) on the way from the tap on a pack to the end of its grant,
// records of the store delivered again, and a grant that cannot be stored: every paid pack is
// granted once, never twice, and nothing is shown that was not stored.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "services/portable/prefs_sqlite.h"
#include "support/game_process.h"
#include "support/temp_dir.h"

using nlohmann::json;

namespace {

const std::string kBinary = std::string(TAVRIN_BINARY_DIR) + "/tavrin";

std::vector<std::string> GameArgs(const std::string& dataDir, const std::vector<std::string>& settings) {
  std::vector<std::string> args = {"--headless", "--driver", "--data-dir", dataDir};
  for (const char* server : {"geo_base_url", "content_base_url", "tracking_base_url"})
    args.insert(args.end(), {"--set", std::string(server) + "=http://127.0.0.1:9"});
  for (const std::string& s : settings) args.insert(args.end(), {"--set", s});
  return args;
}

// The game in a data folder, with every server out of reach; each command must succeed.
class Game {
 public:
  explicit Game(const std::string& dataDir, const std::vector<std::string>& settings = {})
      : process_(GameArgs(dataDir, settings)) {}
  json Cmd(const json& c) {
    json answer = process_.Cmd(c);
    EXPECT_TRUE(answer.is_object() && answer.value("ok", false)) << c.dump() << " -> " << answer.dump();
    return answer;
  }
  // A command the game may die in: false when it answered nothing.
  bool CmdOrDie(const json& c) { return !process_.Send(c.dump()).empty(); }
  // True when the game was killed (by itself or by anyone) rather than ending normally.
  bool WasKilled() { return process_.CloseAndWait() == -1; }
  void Kill() { process_.Kill(); }
  pid_t pid() const { return process_.pid(); }
  std::vector<std::string> Log() {
    std::vector<std::string> lines;
    json answer = Cmd({{"cmd", "log"}, {"since", 0}});
    for (const json& line : answer["lines"]) lines.push_back(line["text"]);
    return lines;
  }

 private:
  GameProcess process_;
};

const std::string kPacks = "Shop/Safe/Scroll View/Viewport/Content/";

int Keys(Game& game) { return game.Cmd({{"cmd", "prefs"}})["prefs"].value("Key_Amount", -1); }

const json kOnce = R"({"array":["tavrinpackkey3"]})";

// The player's purchase of the 50-key pack, from the menu to the frame after "Buy"; false as
// soon as the game answers nothing (it died on the way).
bool BuyFiftyKeys(Game& game) {
  for (const json& c : {json{{"cmd", "tap"}, {"path", "CategoryScreen/Safe/Header/ShopButton"}},
                        json{{"cmd", "tap"}, {"path", kPacks + "50KeysButton"}},
                        json{{"cmd", "tap"}, {"path", "StoreDialog/Buy"}}, json{{"cmd", "step"}, {"frames", 2}}})
    if (!game.CmdOrDie(c)) return false;
  return true;
}

// What a start finds: the keys, the purchased list and the purchases the store still holds.
struct Found {
  int keys;
  json purchased;
  size_t pending;
};
Found StartAndLook(const std::string& dataDir) {
  Game game(dataDir);
  game.Cmd({{"cmd", "step"}, {"frames", 70}});  // the store delivers what it holds right after it initialises
  json prefs = game.Cmd({{"cmd", "prefs"}})["prefs"];
  size_t pending = game.Cmd({{"cmd", "store"}})["pending"].size();
  return {prefs.value("Key_Amount", -1), prefs.value("SaveListPurchased", json()), pending};
}

}  // namespace

TEST(StoreKill, APurchasePaidBeforeAKillIsGrantedAtTheNextStartOnce) {
  ASSERT_TRUE(std::filesystem::exists(kBinary)) << "build the tavrin target first";
  TempDir data("tavrin-kill");
  int keysBefore = 0;
  {
    Game game(data.path());
    game.Cmd({{"cmd", "step"}, {"frames", 70}});
    keysBefore = Keys(game);
    game.Cmd({{"cmd", "tap"}, {"path", "CategoryScreen/Safe/Header/ShopButton"}});
    game.Cmd({{"cmd", "tap"}, {"path", kPacks + "50KeysButton"}});
    game.Cmd({{"cmd", "tap"}, {"path", "StoreDialog/Buy"}});  // paid; the reward would come next frame
    json store = game.Cmd({{"cmd", "store"}});
    ASSERT_EQ(store["pending"].size(), 1u) << store.dump();
    EXPECT_EQ(Keys(game), keysBefore);
    game.Kill();
  }
  {
    Game game(data.path());
    game.Cmd({{"cmd", "step"}, {"frames", 70}});
    EXPECT_EQ(Keys(game), keysBefore + 50);
    EXPECT_EQ(game.Cmd({{"cmd", "prefs"}})["prefs"]["SaveListPurchased"], R"({"array":["tavrinpackkey3"]})");
    EXPECT_TRUE(game.Cmd({{"cmd", "store"}})["pending"].empty());
    game.Kill();  // killed again, after the reward: nothing is owed any more
  }
  {
    Game game(data.path());
    game.Cmd({{"cmd", "step"}, {"frames", 70}});
    EXPECT_EQ(Keys(game), keysBefore + 50);
  }
}

// Every point a purchase passes, in order, from the tap on the pack to the end of its grant.
// Before the payment is written down the player has paid nothing: the next start grants
// nothing, and the player buys again. From the payment on, the next start owes the pack.
TEST(StoreKill, AKillAtEverySyncPointEndsWithThePackGrantedExactlyOnce) {
  ASSERT_TRUE(std::filesystem::exists(kBinary)) << "build the tavrin target first";
  struct Point {
    const char* name;
    bool paid;
  };
  for (const Point& point :
       {Point{"purchase.started", false}, Point{"store.before_payment", false}, Point{"store.after_payment", true},
        Point{"grant.before", true}, Point{"grant.inside", true}, Point{"grant.before_commit", true},
        Point{"grant.after_commit", true}, Point{"store.before_close", true}, Point{"store.after_close", true}}) {
    SCOPED_TRACE(point.name);
    TempDir data("tavrin-kill");
    {
      Game game(data.path(), {"qa_faults=1", std::string("qa_kill_at=") + point.name});
      game.Cmd({{"cmd", "step"}, {"frames", 70}});
      ASSERT_EQ(Keys(game), 15);
      EXPECT_FALSE(BuyFiftyKeys(game));
      EXPECT_TRUE(game.WasKilled());
    }
    Found next = StartAndLook(data.path());
    EXPECT_EQ(next.pending, 0u);
    if (!point.paid) {
      EXPECT_EQ(next.keys, 15);
      EXPECT_TRUE(next.purchased.is_null()) << next.purchased;
      Game game(data.path());
      game.Cmd({{"cmd", "step"}, {"frames", 70}});
      ASSERT_TRUE(BuyFiftyKeys(game));
      next = {Keys(game), game.Cmd({{"cmd", "prefs"}})["prefs"]["SaveListPurchased"], 0};
    }
    EXPECT_EQ(next.keys, 65);
    EXPECT_EQ(next.purchased, kOnce);
    Found after = StartAndLook(data.path());  // and nothing more at any later start
    EXPECT_EQ(after.keys, 65);
    EXPECT_EQ(after.purchased, kOnce);
    EXPECT_EQ(after.pending, 0u);
  }
}

// The store's record of a granted purchase comes back (twice in one file, then once more):
// it is confirmed to the store and grants nothing.
TEST(StoreKill, ARecordDeliveredAgainGrantsNothing) {
  TempDir data("tavrin-replay");
  {
    Game game(data.path(), {"qa_faults=1", "qa_kill_at=store.after_payment"});
    game.Cmd({{"cmd", "step"}, {"frames", 70}});
    BuyFiftyKeys(game);
    ASSERT_TRUE(game.WasKilled());
  }
  const std::string journal = data / "store_transactions.json";
  const std::string paid = ReadFile(journal);
  json twice = json::parse(paid);
  ASSERT_EQ(twice["transactions"].size(), 1u);
  twice["transactions"].push_back(twice["transactions"][0]);
  WriteFile(journal, twice.dump());
  std::string transaction = twice["transactions"][0]["receipt"]["transactionId"];
  const std::string again =
      "Purchase already granted: tavrinpackkey3 (transaction " + transaction + "); confirmed again";
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    Game game(data.path());
    game.Cmd({{"cmd", "step"}, {"frames", 70}});
    EXPECT_EQ(Keys(game), 65);
    EXPECT_EQ(game.Cmd({{"cmd", "prefs"}})["prefs"]["SaveListPurchased"], kOnce);
    EXPECT_TRUE(game.Cmd({{"cmd", "store"}})["pending"].empty());
    std::vector<std::string> log = game.Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), again), 1);  // the copy in the first start, the replay in the second
    EXPECT_EQ(std::count(log.begin(), log.end(), "Purchase OK: tavrinpackkey3"), start == 0 ? 1 : 0);
    WriteFile(journal, paid);  // replayed at the next start
  }
}

// A full disk when the reward is written (no file of the game may grow any more): nothing of
// the grant is stored or shown, the player is told it comes at the next start, and it does.
TEST(StoreKill, AGrantThatCannotBeStoredStaysWithTheStoreUntilTheNextStart) {
  TempDir data("tavrin-full");
  {
    Game game(data.path());
    game.Cmd({{"cmd", "step"}, {"frames", 70}});
    game.Cmd({{"cmd", "tap"}, {"path", "CategoryScreen/Safe/Header/ShopButton"}});
    game.Cmd({{"cmd", "tap"}, {"path", kPacks + "50KeysButton"}});
    struct stat wal {};
    ASSERT_EQ(stat((data / "prefs.sqlite-wal").c_str(), &wal), 0);
    rlimit full{static_cast<rlim_t>(wal.st_size), static_cast<rlim_t>(wal.st_size)};
    ASSERT_EQ(prlimit(game.pid(), RLIMIT_FSIZE, &full, nullptr), 0);
    game.Cmd({{"cmd", "tap"}, {"path", "StoreDialog/Buy"}});  // the payment's record is small enough
    game.Cmd({{"cmd", "step"}, {"frames", 2}});
    EXPECT_EQ(Keys(game), 15);
    EXPECT_EQ(game.Cmd({{"cmd", "find"}, {"path", "Shop/Safe/Header/KeyArea/Text"}})["text"], "15");
    EXPECT_EQ(game.Cmd({{"cmd", "prefs"}})["prefs"].count("SaveListPurchased"), 0u);
    EXPECT_EQ(game.Cmd({{"cmd", "push"}})["tags"]["Remaining_key"], "15");
    EXPECT_EQ(game.Cmd({{"cmd", "push"}})["outcomes"], json::array());
    json popup = game.Cmd({{"cmd", "find"}, {"path", "ErrorLoadPopup/Popup/Text"}});
    EXPECT_TRUE(popup["visible"].get<bool>());
    EXPECT_EQ(popup["text"].get<std::string>().rfind("Your purchase could not be saved", 0), 0u) << popup["text"];
    EXPECT_EQ(game.Cmd({{"cmd", "store"}})["pending"].size(), 1u);
    game.Kill();
  }
  Found next = StartAndLook(data.path());
  EXPECT_EQ(next.keys, 65);
  EXPECT_EQ(next.purchased, kOnce);
  EXPECT_EQ(next.pending, 0u);
}

// A payment the store cannot write down (no room for one more byte) is not taken: the purchase
// fails, nothing is granted or promised, the game lives on (a write past the file-size limit
// fails like a full disk), and the next start finds the keys and the store as they were.
TEST(StoreKill, APaymentThatCannotBeWrittenDownIsNotTaken) {
  TempDir data("tavrin-nopay");
  {
    Game game(data.path());
    game.Cmd({{"cmd", "step"}, {"frames", 70}});
    game.Cmd({{"cmd", "tap"}, {"path", "CategoryScreen/Safe/Header/ShopButton"}});
    game.Cmd({{"cmd", "tap"}, {"path", kPacks + "50KeysButton"}});
    rlimit full{1, 1};
    ASSERT_EQ(prlimit(game.pid(), RLIMIT_FSIZE, &full, nullptr), 0);
    ASSERT_TRUE(game.CmdOrDie({{"cmd", "tap"}, {"path", "StoreDialog/Buy"}}));
    ASSERT_TRUE(game.CmdOrDie({{"cmd", "step"}, {"frames", 3}})) << "the game died at the file-size limit";
    EXPECT_EQ(Keys(game), 15);
    json store = game.Cmd({{"cmd", "store"}});
    EXPECT_EQ(store["pending"].size(), 0u);
    EXPECT_EQ(store["completed"], 0);
    EXPECT_EQ(store["failed"], 1);
    EXPECT_FALSE(game.Cmd({{"cmd", "find"}, {"path", "ErrorLoadPopup/Popup/Text"}}).value("visible", false))
        << "nothing is promised";
    bool said = false;
    for (const std::string& line : game.Log())
      said = said || line.find("could not be written down; nothing was charged") != std::string::npos;
    EXPECT_TRUE(said);
    game.Kill();
  }
  Found next = StartAndLook(data.path());
  EXPECT_EQ(next.keys, 15);
  EXPECT_EQ(next.purchased, json());
  EXPECT_EQ(next.pending, 0u);
}

// Killed after the grant was stored but before the store closed its record; the list of
// granted transactions is then found damaged: the record delivered again is not granted a
// second time, whatever became of the list.
TEST(StoreKill, ADamagedListOfGrantedTransactionsGrantsNothingTwice) {
  struct Damage {
    const char* name;
    std::function<void(platform::Prefs&, const std::string& transaction)> apply;
  };
  const Damage damages[] = {
      {"not a list", [](platform::Prefs& p, const std::string&) { p.SetString("GrantedTransactions", "%%%"); }},
      {"a number", [](platform::Prefs& p, const std::string&) { p.SetInt("GrantedTransactions", 7); }},
      {"cut inside the id",
       [](platform::Prefs& p, const std::string&) {
         std::string text = p.GetString("GrantedTransactions");
         p.SetString("GrantedTransactions", text.substr(0, text.size() / 2));
       }},
      // As an older build left it: the list alone, then damaged.
      {"no mark, the id still in the damaged text",
       [](platform::Prefs& p, const std::string& transaction) {
         p.DeleteKey("GrantedTransaction/" + transaction);
         p.SetString("GrantedTransactions", "[\"" + transaction + "\"");
       }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    TempDir data("tavrin-granted");
    {
      Game game(data.path(), {"qa_faults=1", "qa_kill_at=store.before_close"});
      game.Cmd({{"cmd", "step"}, {"frames", 70}});
      BuyFiftyKeys(game);
      ASSERT_TRUE(game.WasKilled());
    }
    json journal = json::parse(ReadFile(data / "store_transactions.json"));
    ASSERT_EQ(journal["transactions"].size(), 1u) << "the record is still open";
    std::string transaction = journal["transactions"][0]["receipt"]["transactionId"];
    {
      auto prefs = platform::OpenSqlitePrefs(data / "prefs.sqlite");
      ASSERT_EQ(prefs->GetInt("Key_Amount"), 65);
      damage.apply(*prefs, transaction);
    }
    Found next = StartAndLook(data.path());
    EXPECT_EQ(next.keys, 65);
    EXPECT_EQ(next.purchased, kOnce);
    EXPECT_EQ(next.pending, 0u);
  }
}
