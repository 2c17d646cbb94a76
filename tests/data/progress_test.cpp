// The store's identity, catalogue lookups and the player's progress in real preferences.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <climits>
#include <functional>
#include <set>

#include "data/data.h"
#include "support/service_context.h"

using classes::CategoryPtr;
using classes::LevelPtr;

namespace {

// The fixture gives each test its own services and a small catalogue. The state behind the data
// functions outlives a test, so it is reset both before and after; TearDown runs while the
// services member still exists.
class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data::ResetForTests();
    BuildCatalogue();
  }
  void TearDown() override { data::ResetForTests(); }

  // Categories 1 and 2 are free, 7 and 9 cost keys. Fresh records on every call, as every
  // boot builds them anew.
  static void BuildCatalogue() {
    // Clearing first lets a test call this again without doubling the catalogue.
    data::Categories().clear();
    auto category = [](int id, int price, std::vector<int> levelIds) {
      auto cat = std::make_shared<classes::Category>();
      cat->id = id;
      cat->price = price;
      for (size_t i = 0; i < levelIds.size(); ++i) {
        auto level = std::make_shared<classes::Level>();
        level->id = levelIds[i];
        level->category_id = id;
        // The order number counts from 1 while the index counts from 0, so level 101 gets 1 and
        // level 103 gets 3.
        level->ordre = int(i) + 1;
        cat->levels.push_back(level);
      }
      data::Categories().push_back(cat);
    };
    // The ids are out of numeric order, so index and id differ: category 2 sits at index 2 behind
    // category 7. Tests can therefore tell catalogue order from id order. Category 9 has no levels
    // and covers the empty case.
    category(1, 0, {101, 102, 103});
    category(7, 20, {701});
    category(2, 0, {201});
    category(9, 50, {});
  }

  // What the boot loader does, in its order.
  static void Boot() {
    data::LoadUserId();
    data::LoadKeysInfo();
    data::LoadHintsInfo();
    data::LoadListPurchased();
    data::LoadLevelFinished();
    data::LoadCategoryUnlocked();
  }

  // A new launch: nothing in memory, the same preferences file, a new catalogue.
  void Restart() {
    // The catalogue must be rebuilt before Boot, because loading turns stored ids into pointers to
    // the catalogue's records. Pointers taken before a restart refer to the old records and no
    // longer compare equal to the new ones.
    data::ResetForTests();
    services.ReopenPrefs();
    BuildCatalogue();
    Boot();
  }

  // Works for both categories and levels, as it needs only a list of pointers to things with an
  // id. An empty list gives an empty text.
  template <class List>
  static std::string Ids(const List& list) {
    std::string out;
    for (const auto& p : list) out += (out.empty() ? "" : ",") + std::to_string(p->id);
    return out;
  }

  // Everything loaded, in one line, so a table row can say what it expects.
  static std::string Loaded() {
    // Empty lists print as nothing, so an expected line without finished levels has two spaces
    // after "finished" and one without packs ends in a space. Expected texts must keep those
    // spaces.
    std::string packs;
    for (const std::string& p : data::ListPackPurchased()) packs += (packs.empty() ? "" : ",") + p;
    return "keys " + std::to_string(data::Keys()) + " | hints " + std::to_string(data::Hints()) + " | unlocked " +
           Ids(data::CategoriesUnlocked()) + " | finished " + Ids(data::LevelFinished()) + " | packs " + packs;
  }

  bool Logged(const std::string& line) { return services.log().Contains(line); }

  ServiceContext services;
};

// ---- identity

TEST_F(ProgressTest, FirstStartMakesAUserIdThatLasts) {
  data::LoadUserId();
  const std::string id = data::UserId();
  ASSERT_EQ(id.size(), 20u);
  // The cast is needed because isalnum is undefined for negative values, which a plain char may
  // hold.
  for (char c : id) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << id;
  EXPECT_EQ(services.prefs().GetString("TavrinUserId"), id);
  EXPECT_TRUE(Logged("User id : " + id));

  Restart();
  EXPECT_EQ(data::UserId(), id);

  // Another installation gets another id.
  ServiceContext other;
  data::ResetForTests();
  data::LoadUserId();
  // Two independent draws of 20 characters out of 62 agree with a chance of about 1e-36, so this
  // does not fail by luck.
  EXPECT_NE(data::UserId(), id);
}

TEST_F(ProgressTest, UserIdsDrawFromAllSixtyTwoCharacters) {
  // 300 ids are 6000 draws: missing any one of 62 characters by chance is below 1e-40.
  std::set<char> seen;
  for (int i = 0; i < 300; ++i) {
    // A stored id would be used as it is, so the key has to go before each load to force a new
    // draw.
    services.prefs().DeleteKey("TavrinUserId");
    data::LoadUserId();
    // UserId() is called twice here, so the two iterators form a valid range only if both calls
    // return a reference to the same string.
    seen.insert(data::UserId().begin(), data::UserId().end());
  }
  std::string all(seen.begin(), seen.end());
  // The set keeps characters in code order, which puts digits first, then capitals, then small
  // letters. Equality also shows that nothing outside the 62 was drawn.
  EXPECT_EQ(all, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
}

TEST_F(ProgressTest, StoredUserIdIsUsedUnchanged) {
  // The empty text matters: an existing key counts as an id even when its value is empty, so
  // presence decides, not content. Length and alphabet are not checked on load either.
  for (const std::string stored : {"abc", "", "with space/and-ünïcode and far more than twenty characters"}) {
    services.prefs().SetString("TavrinUserId", stored);
    data::LoadUserId();
    EXPECT_EQ(data::UserId(), stored);
    EXPECT_EQ(services.prefs().GetString("TavrinUserId"), stored);
  }
}

// ---- catalogue lookups

TEST_F(ProgressTest, LookupsByIdFindTheCatalogueRecords) {
  EXPECT_EQ(data::getCategoryWithId(2), data::Categories()[2]);
  EXPECT_EQ(data::getLevelWithId(701), data::Categories()[1]->levels[0]);
  EXPECT_EQ(data::getCategoryWithId(5), nullptr);
  EXPECT_EQ(data::getLevelWithId(5), nullptr);
  EXPECT_EQ(data::getCategoryWithId(0), nullptr);

  // The first match in catalogue order wins.
  auto twin = std::make_shared<classes::Category>();
  twin->id = 2;
  data::Categories().push_back(twin);
  // The twin sits at index 4 with the same id. The comparison is between pointers, so returning
  // the twin would fail although its id matches.
  EXPECT_EQ(data::getCategoryWithId(2), data::Categories()[2]);
}

// The membership table answers as a search of the list would after every kind of change.
TEST_F(ProgressTest, MembershipFollowsEveryChangeOfTheLists) {
  // This copy of the shared pointer keeps the category and its levels alive through the final
  // reset step.
  CategoryPtr cat = data::getCategoryWithId(1);
  // The reference is taken once and used throughout, so loading and resetting must change this
  // same list object rather than put another in its place.
  auto& finished = data::LevelFinished();
  // For each level, the quick lookup is checked against a plain search that compares pointers.
  // Both directions count: a listed level that is missed and a removed one still reported.
  auto agrees = [&] {
    for (const classes::LevelPtr& level : cat->levels) {
      bool listed = std::find(finished.begin(), finished.end(), level) != finished.end();
      if (finished.Contains(level) != listed) return false;
    }
    return true;
  };
  // Steps run in this order and build on each other. The list goes from two entries to four with
  // level 103 twice, then Remove takes out both copies and returns 2. After that it is emptied,
  // loaded with level 102 alone, and reset.
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"assigned",
       [&] {
         finished = {cat->levels[0], cat->levels[1]};
       }},
      {"appended twice",
       [&] {
         finished.push_back(cat->levels[2]);
         finished.push_back(cat->levels[2]);
       }},
      {"removed with its repeat", [&] { EXPECT_EQ(finished.Remove(cat->levels[2]), 2u); }},
      {"cleared", [&] { finished.clear(); }},
      {"loaded",
       [&] {
         // The catalogue is not rebuilt here, so id 102 resolves to the very record that cat holds
         // and the pointer comparison stays meaningful.
         services.prefs().SetString("Finished_level", std::to_string(cat->levels[1]->id));
         data::LoadLevelFinished();
       }},
      {"reset", [&] { data::ResetForTests(); }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    step();
    EXPECT_TRUE(agrees());
  }
  EXPECT_TRUE(finished.empty());
  EXPECT_FALSE(finished.Contains(cat->levels[1]));
}

TEST_F(ProgressTest, NextLevelIsTheFirstUnfinishedInOrder) {
  CategoryPtr cat = data::getCategoryWithId(1);
  EXPECT_EQ(data::getNextLevelInCategory(cat), cat->levels[0]);

  // Levels 101 and 103 are done, 102 is not. The answer is the gap, not whatever follows the last
  // finished level.
  data::LevelFinished() = {cat->levels[0], cat->levels[2]};
  EXPECT_EQ(data::getNextLevelInCategory(cat), cat->levels[1]);

  // Membership is by identity: a record with the same id is not the catalogue's level.
  auto lookalike = std::make_shared<classes::Level>(*cat->levels[1]);
  data::LevelFinished().push_back(lookalike);
  EXPECT_EQ(data::getNextLevelInCategory(cat), cat->levels[1]);

  // Now the catalogue's own record is listed as well, so all three levels are finished and the
  // answer is null.
  data::LevelFinished().push_back(cat->levels[1]);
  EXPECT_EQ(data::getNextLevelInCategory(cat), nullptr);
  EXPECT_EQ(data::getNextLevelInCategory(data::getCategoryWithId(9)), nullptr);  // no levels
  // A null category is accepted and gives null, just like a category with nothing left to play.
  EXPECT_EQ(data::getNextLevelInCategory(nullptr), nullptr);
}

TEST_F(ProgressTest, UserInfoIsAbsentUntilSet) {
  Boot();
  EXPECT_FALSE(data::user_info().has_value());
  // The values are positional: country, country code, city, status.
  data::user_info() = classes::UserInfo{"Norway", "NO", "Bergen", "success"};
  EXPECT_EQ(data::user_info()->countryCode, "NO");
  data::ResetForTests();
  EXPECT_FALSE(data::user_info().has_value());
}

// ---- stocks

TEST_F(ProgressTest, FirstStartGivesDefaultsAndStoresThem) {
  Boot();
  EXPECT_EQ(Loaded(), "keys 15 | hints 5 | unlocked 1,2 | finished  | packs ");
  // Comparing pointers shows that the unlocked list shares the catalogue's records instead of
  // copying them.
  EXPECT_EQ(data::CategoriesUnlocked()[0], data::Categories()[0]);  // the catalogue's own record
  EXPECT_EQ(data::CategoriesUnlocked()[1], data::Categories()[2]);
  // The fallback of -1 differs from the default stock, so reading 15 proves the value was really
  // stored.
  EXPECT_EQ(services.prefs().GetInt("Key_Amount", -1), 15);
  EXPECT_EQ(services.prefs().GetInt("Hint_Amount", -1), 5);
  EXPECT_EQ(services.push().Tags().at("Remaining_key"), "15");
  EXPECT_EQ(services.push().Tags().at("Remaining_hint"), "5");
  // Free categories are added during loading but not written back. The list keys appear only once
  // a save function runs.
  EXPECT_FALSE(services.prefs().HasKey("Unlocked_Category"));
  EXPECT_FALSE(services.prefs().HasKey("Finished_level"));
}

TEST_F(ProgressTest, StockChangesAreStoredAndTaggedAtOnce) {
  Boot();
  // One call has to update three places: 15 - 3 = 12 in memory, in the preferences and, as text,
  // in the push tag.
  data::KeyChanged(-3);
  EXPECT_EQ(data::Keys(), 12);
  EXPECT_EQ(services.prefs().GetInt("Key_Amount"), 12);
  EXPECT_EQ(services.push().Tags().at("Remaining_key"), "12");

  data::HintChanged(-6);  // callers check before spending; the store does not
  EXPECT_EQ(data::Hints(), -1);
  EXPECT_EQ(services.prefs().GetInt("Hint_Amount"), -1);
  EXPECT_EQ(services.push().Tags().at("Remaining_hint"), "-1");

  Restart();
  EXPECT_EQ(data::Keys(), 12);
  EXPECT_EQ(data::Hints(), -1);

  // Adding the largest int to 12 would overflow. The stock stops at 2147483647 instead, and the
  // second addition leaves it there.
  data::KeyChanged(INT_MAX);
  data::KeyChanged(INT_MAX);
  EXPECT_EQ(data::Keys(), INT_MAX);
}

TEST_F(ProgressTest, HintChangeRunsTheDisplayHookBeforeSaving) {
  Boot();
  std::vector<std::pair<int, int>> seen;  // stock in memory, stock stored
  // The hook records the stock in memory beside the stored one, which exposes the order of steps
  // inside HintChanged. It holds a reference to the local list, so it must not be run after this
  // test's body ends.
  data::SetHintsDisplayHook([&] { seen.push_back({data::Hints(), services.prefs().GetInt("Hint_Amount")}); });
  data::HintChanged(1);
  data::KeyChanged(1);  // keys do not touch the hint button
  // The single entry 6, 5 means that memory was already raised while the preferences still held
  // the old value. The key change adds no entry.
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{6, 5}}));
  EXPECT_EQ(services.prefs().GetInt("Hint_Amount"), 6);

  data::ResetForTests();  // removes the hook
  data::HintChanged(1);
  EXPECT_EQ(seen.size(), 1u);
}

// ---- lists

TEST_F(ProgressTest, UnlockedCategoriesKeepStoredOrderThenFreeOnes) {
  Boot();
  // Pushing changes only the list in memory; the save on the next line is what writes it.
  data::CategoriesUnlocked().push_back(data::getCategoryWithId(7));
  data::SaveCategoryUnlocked();
  EXPECT_EQ(services.prefs().GetString("Unlocked_Category"), "1/2/7");

  Restart();
  EXPECT_EQ(Ids(data::CategoriesUnlocked()), "1,2,7");
  EXPECT_EQ(data::CategoriesUnlocked()[2], data::getCategoryWithId(7));

  services.prefs().SetString("Unlocked_Category", "7/2");
  data::LoadCategoryUnlocked();
  // The stored 7 and 2 keep their places, and category 1, free but not in the stored text, is
  // added at the end.
  EXPECT_EQ(Ids(data::CategoriesUnlocked()), "7,2,1");
}

TEST_F(ProgressTest, FinishedLevelsSaveAndLoadInOrder) {
  Boot();
  data::LevelFinished().push_back(data::getLevelWithId(201));
  data::LevelFinished().push_back(data::getLevelWithId(101));
  data::LevelFinished().push_back(data::getLevelWithId(101));  // no guard against repeats
  data::SaveLevelFinished();
  // Saved order is the order of finishing, not catalogue order, and the repeat is written as well.
  EXPECT_EQ(services.prefs().GetString("Finished_level"), "201/101/101");
  Restart();
  EXPECT_EQ(Ids(data::LevelFinished()), "201,101,101");
  EXPECT_EQ(data::LevelFinished()[0], data::getLevelWithId(201));
}

TEST_F(ProgressTest, IdsNoLongerInTheCatalogueAreDroppedAtLoad) {
  services.prefs().SetString("Unlocked_Category", "1/99/7");
  services.prefs().SetString("Finished_level", "999/101");
  Boot();
  // From "1/99/7" the unknown 99 is dropped, then free category 2, missing from the text, is
  // appended, which gives 1,7,2.
  EXPECT_EQ(Ids(data::CategoriesUnlocked()), "1,7,2");
  EXPECT_EQ(Ids(data::LevelFinished()), "101");
  // Saving writes the list as loaded, so after this the ids 99 and 999 are gone from the
  // preferences as well.
  data::SaveCategoryUnlocked();
  data::SaveLevelFinished();
  EXPECT_EQ(services.prefs().GetString("Unlocked_Category"), "1/7/2");
  EXPECT_EQ(services.prefs().GetString("Finished_level"), "101");
  EXPECT_FALSE(services.prefs().HasKey("Unlocked_Category.unreadable"));  // dropping is not a fault
}

TEST_F(ProgressTest, PurchasedPacksRoundTripInPurchaseOrder) {
  Boot();
  // The same pack twice must survive the round trip: the list records purchases, not a set of
  // owned packs.
  data::ListPackPurchased() = {"tavrinkeys10", "tavrinwelcomedeal", "tavrinkeys10"};
  data::SaveListPurchased();
  const std::string stored = R"({"array":["tavrinkeys10","tavrinwelcomedeal","tavrinkeys10"]})";
  EXPECT_EQ(services.prefs().GetString("SaveListPurchased"), stored);
  EXPECT_TRUE(Logged("SAVE : " + stored));

  Restart();
  EXPECT_EQ(data::ListPackPurchased(), (std::vector<std::string>{"tavrinkeys10", "tavrinwelcomedeal", "tavrinkeys10"}));

  services.prefs().SetString("SaveListPurchased", R"({"array":["tavrinhints5"]})");
  data::LoadListPurchased();
  // Loading replaces what was in memory; the three packs from before must not remain in front of
  // the new one.
  EXPECT_EQ(data::ListPackPurchased(), (std::vector<std::string>{"tavrinhints5"}));
}

// Values of a form the saves never write: loading goes on with what can be read, and the
// value is kept under ".unreadable" before anything can overwrite it.
TEST_F(ProgressTest, UnreadableStoredValuesAreKeptAndLoadingGoesOn) {
  // Each row puts one odd value under one key and leaves the rest of the preferences empty, so the
  // other parts of the expected line are the first-start defaults.
  struct Case {
    std::string key;
    platform::PrefValue stored;
    std::string loaded;
    bool kept;  // copied under key + ".unreadable" with a warning
  };
  const std::string defaults = "keys 15 | hints 5 | unlocked 1,2 | finished  | packs ";
  // Readable pieces are used even when the whole is at fault: "7//x/9/" yields 7 and 9, after
  // which the free 1 and 2 are added. " 12 " counts as 12 but is still copied, because a save
  // never writes spaces. Empty text is a plain empty list for the list keys, yet a fault for a
  // stock.
  const std::vector<Case> cases = {
      {"Key_Amount", std::string("lots"), defaults, true},
      {"Key_Amount", std::string(" 12 "), "keys 12 | hints 5 | unlocked 1,2 | finished  | packs ", true},
      // A stock beyond what the game counts (another program wrote 2^62): the nearest it can.
      {"Key_Amount", std::string("4611686018427387904"),
       "keys 2147483647 | hints 5 | unlocked 1,2 | finished  | packs ", true},
      {"Hint_Amount", std::string("-4611686018427387904"),
       "keys 15 | hints -2147483648 | unlocked 1,2 | finished  | packs ", true},
      {"Hint_Amount", std::string(""), defaults, true},
      {"Unlocked_Category", std::string("7//x/9/"), "keys 15 | hints 5 | unlocked 7,9,1,2 | finished  | packs ", true},
      {"Unlocked_Category", 7, "keys 15 | hints 5 | unlocked 7,1,2 | finished  | packs ", true},
      {"Unlocked_Category", std::string(""), defaults, false},
      {"Finished_level", std::string("101/1.5/102"), "keys 15 | hints 5 | unlocked 1,2 | finished 101,102 | packs ",
       true},
      {"Finished_level", std::string("/"), defaults, true},
      {"SaveListPurchased", std::string("tavrinkeys10"), defaults, true},
      {"SaveListPurchased", std::string(R"({"array":["a",3,"b"]})"),
       "keys 15 | hints 5 | unlocked 1,2 | finished  | packs a,b", true},
      {"SaveListPurchased", 5, defaults, true},
      {"SaveListPurchased", std::string(""), defaults, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " = " +
                 (std::holds_alternative<int>(c.stored) ? std::to_string(std::get<int>(c.stored))
                                                        : "\"" + std::get<std::string>(c.stored) + "\""));
    // Clearing everything also removes copies made by earlier rows, which would otherwise upset
    // the check of kept. Keys are deleted while walking the result of All(), so that result has to
    // be a snapshot.
    for (const auto& [key, value] : services.prefs().All()) services.prefs().DeleteKey(key);
    // Without this, a warning from an earlier row with the same key would count for this one.
    services.log().Clear();
    if (std::holds_alternative<int>(c.stored))
      services.prefs().SetInt(c.key, std::get<int>(c.stored));
    else
      services.prefs().SetString(c.key, std::get<std::string>(c.stored));

    data::ResetForTests();
    BuildCatalogue();
    Boot();
    EXPECT_EQ(Loaded(), c.loaded);

    const std::string copyKey = c.key + ".unreadable";
    std::map<std::string, platform::PrefValue> all = services.prefs().All();
    EXPECT_EQ(all.count(copyKey) == 1, c.kept);
    // The comparison covers the type as well as the value, so an integer 7 must be kept as an
    // integer and not as the text "7".
    if (c.kept) EXPECT_EQ(all[copyKey], c.stored);
    bool warned = false;
    // The key is searched with both quotes around it, so a mention of the ".unreadable" name alone
    // does not match.
    for (const platform::LogLine& line : services.log().Since(0))
      if (line.level == platform::LogLevel::Warning && line.text.find('"' + c.key + '"') != std::string::npos)
        warned = true;
    EXPECT_EQ(warned, c.kept);
  }
  // The warning says what is wrong with such a number, not that it is none.
  services.prefs().SetString("Key_Amount", "4611686018427387904");
  // The last row of the table left no copy of this key behind, so the message can name the plain
  // ".unreadable" key without a number.
  services.log().Clear();
  data::ResetForTests();
  BuildCatalogue();
  Boot();
  EXPECT_TRUE(
      Logged("Preference \"Key_Amount\" holds 4611686018427387904, a number beyond what the game counts; "
             "2147483647 is used; it is kept under \"Key_Amount.unreadable\""));
}

TEST_F(ProgressTest, UnreadableCopySurvivesSavesAndLaterFaults) {
  services.prefs().SetString("Finished_level", "101/x");
  Boot();
  data::LevelFinished().push_back(data::getLevelWithId(102));
  // The save overwrites the faulty text with 101/102, so from here on the copy is the only place
  // that still holds "101/x".
  data::SaveLevelFinished();
  EXPECT_EQ(services.prefs().GetString("Finished_level"), "101/102");
  EXPECT_EQ(services.prefs().GetString("Finished_level.unreadable"), "101/x");

  // Loading the same fault again keeps one copy; a different fault gets its own.
  services.prefs().SetString("Finished_level", "101/x");
  Restart();
  // The restart met the same text as the existing copy, so no second one is made. Further copies
  // are numbered from 2.
  EXPECT_FALSE(services.prefs().HasKey("Finished_level.unreadable.2"));
  services.prefs().SetString("Finished_level", "y/102");
  Restart();
  EXPECT_EQ(Ids(data::LevelFinished()), "102");
  EXPECT_EQ(services.prefs().GetString("Finished_level.unreadable"), "101/x");
  EXPECT_EQ(services.prefs().GetString("Finished_level.unreadable.2"), "y/102");
}

// ---- changes stored together

// A transaction the disk cannot take: every copy the game keeps of what it saved (stocks,
// lists, counters handed to the push service) is read back from the store, whichever save
// functions the changes used, so nothing shows what was not stored.
TEST_F(ProgressTest, AFailedSaveTogetherReadsBackEverythingItSaved) {
  Boot();
  data::KeyChanged(5);
  data::IncreaseAmountForPushTrigger("purchase_amount");
  // The state to return to is 20 keys and 5 hints. This line does not include the push counter, so
  // the child checks that separately.
  const std::string before = Loaded();
  // The file size limit applies to a whole process, so a child takes it and the parent's own
  // writes stay unaffected.
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails instead of killing
    struct stat st {};
    if (stat((services.dir() + "/prefs.sqlite-wal").c_str(), &st) != 0) _exit(3);
    // The limit equals the present size of the write-ahead log, so any write that would make that
    // file grow fails.
    rlimit limit{static_cast<rlim_t>(st.st_size), static_cast<rlim_t>(st.st_size)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    bool stored = data::SaveTogether([] {
      data::KeyChanged(50);
      data::HintChanged(3);
      data::CategoriesUnlocked().push_back(data::getCategoryWithId(7));
      data::SaveCategoryUnlocked();
      data::LevelFinished().push_back(data::getLevelWithId(101));
      data::SaveLevelFinished();
      // 64 KiB of text makes the transaction need far more room than the small changes around it.
      data::ListPackPurchased().push_back(std::string(64 * 1024, 'x'));
      data::SaveListPurchased();
      data::IncreaseAmountForPushTrigger("purchase_amount");
    });
    if (stored) _exit(1);
    // The child's memory must be back at the earlier state, although each change was applied
    // inside the transaction before the failure.
    if (Loaded() != before) _exit(2);
    auto tags = services.push().Tags();
    // Had the changes stuck, these would read 70, 8 and 2. The purchase counter is held both as a
    // tag and as a trigger, and both must go back to 1.
    if (tags["Remaining_key"] != "20" || tags["Remaining_hint"] != "5" || tags["purchase_amount"] != "1" ||
        services.push().Triggers()["purchase_amount"] != "1")
      _exit(4);
    // _exit skips destructors and exit handlers, so the child neither tears down the fixture it
    // inherited nor goes on running tests. Code 3 stands for a limit that could not be set up.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal has no exit code to read, so this is checked first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: stored; 2: a copy in memory kept what was not stored; 4: the push service "
                                       "was left with what was not stored";
  // The child changed only its own copy of memory, so the parent has to reload from the file to
  // see what reached the disk.
  Restart();
  EXPECT_EQ(Loaded(), before);
}

}  // namespace
