// The dashboard's sums kept by the session store, on both databases: after a mixed load from
// several threads (quits, losses, wins, a result sent twice, orphans, unreadable fields,
// levels outside any catalogue, a catalogue change halfway) they equal a recount from the
// stored sessions; date ranges (across month and year edges, with and without a version)
// read the same figures as a recount of the days in them, before and after the running
// totals they read are built at an upgrade; a database made before the sums were kept gets
// them built once, on opening; the listing's pages give every session once, in order; and
// the bulk loader's sums are those of the sessions it wrote.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "aggregates.h"
#include "session_store.h"
#include "support/pg_cluster.h"

namespace fs = std::filesystem;
using namespace devserver;

namespace {

bool Same(const LevelSums& a, const LevelSums& b) {
  return std::tie(a.plays, a.reported, a.wins, a.hints, a.players, a.firstWins, a.attempts, a.winTimes) ==
         std::tie(b.plays, b.reported, b.wins, b.hints, b.players, b.firstWins, b.attempts, b.winTimes);
}
bool Same(const PlaceSums& a, const PlaceSums& b) {
  return std::tie(a.reported, a.found, a.findTimes) == std::tie(b.reported, b.found, b.findTimes);
}

// Every listed session, page by page.
std::vector<nlohmann::ordered_json> Everything(SessionStore& store, int pageSize) {
  std::vector<nlohmann::ordered_json> all;
  SessionCursor cursor;
  for (int pages = 0; pages < 100000; ++pages) {
    std::string error;
    auto page = store.ListSessions(cursor, pageSize, error);
    EXPECT_TRUE(page) << error;
    if (!page) break;
    EXPECT_LE(int(page->sessions.size()), pageSize);
    for (auto& s : page->sessions) all.push_back(std::move(s));
    if (!page->next) break;
    cursor = *page->next;
  }
  return all;
}

std::optional<std::string> Field(const nlohmann::ordered_json& update, const char* name) {
  if (!update.contains(name) || update[name].is_null()) return std::nullopt;
  return update[name].get<std::string>();
}

// The sums recounted from the listing; `catalogueOf` gives a session's version number.
SumsDelta Recounted(const std::vector<nlohmann::ordered_json>& sessions,
                    const std::function<long long(long long)>& catalogueOf) {
  Recount recount;
  for (const auto& s : sessions) {
    if (s["id"] == 0) continue;  // an orphan
    SessionFacts facts{s["levelId"].get<long long>(), DayOf(s["started"].get<std::string>()),
                       catalogueOf(s["id"].get<long long>()), std::nullopt};
    bool anyWin = false;
    for (const auto& u : s["updates"]) {
      facts.last = SessionUpdate{std::nullopt, Field(u, "hints"), Field(u, "finished"), Field(u, "time"),
                                 Field(u, "timingfound")};
      anyWin = anyWin || IsWin(facts.last);
    }
    std::optional<std::string> user;
    if (!s["userId"].is_null()) user = s["userId"].get<std::string>();
    recount.Session(user, facts, anyWin);
  }
  return recount.Sums();
}

void ExpectSameSums(const SumsDelta& stored, const SumsDelta& want) {
  size_t levels = 0, places = 0;
  for (const auto& [key, sums] : stored.levels) {
    if (sums.Empty()) continue;
    ++levels;
    auto it = want.levels.find(key);
    ASSERT_NE(it, want.levels.end()) << "a stored bucket the sessions do not give: level " << key.levelId << " day '"
                                     << key.day << "' version " << key.catalogue;
    EXPECT_TRUE(Same(sums, it->second)) << "level " << key.levelId << " day '" << key.day << "' version "
                                        << key.catalogue << ": plays " << sums.plays << " / " << it->second.plays
                                        << ", wins " << sums.wins << " / " << it->second.wins << ", first wins "
                                        << sums.firstWins << " / " << it->second.firstWins;
  }
  for (const auto& [key, sums] : stored.places) {
    if (sums.Empty()) continue;
    ++places;
    auto it = want.places.find(key);
    ASSERT_NE(it, want.places.end()) << "place " << key.second << " of level " << key.first.levelId;
    EXPECT_TRUE(Same(sums, it->second)) << "place " << key.second << " of level " << key.first.levelId;
  }
  EXPECT_EQ(levels, want.levels.size());
  EXPECT_EQ(places, want.places.size());
}

// What a range should read: the recount's day buckets in it, summed (levels, and places by level).
struct RangeWant {
  std::map<long long, LevelSums> levels;
  std::map<long long, std::vector<PlaceSums>> places;
};
RangeWant WantOf(const SumsDelta& recount, const FigureQuery& q) {
  auto in = [&](const BucketKey& k) {
    if (k.day.empty() || k.catalogue == kAllVersions) return false;
    if (!q.from.empty() && k.day < q.from) return false;
    if (!q.to.empty() && k.day > q.to) return false;
    return !q.catalogue || k.catalogue == *q.catalogue;
  };
  RangeWant want;
  for (const auto& [k, s] : recount.levels)
    if (in(k)) want.levels[k.levelId].Add(s);
  for (const auto& [at, s] : recount.places) {
    if (!in(at.first)) continue;
    auto& places = want.places[at.first.levelId];
    if (places.size() <= size_t(at.second)) places.resize(size_t(at.second) + 1);
    places[size_t(at.second)].Add(s);
  }
  return want;
}

// Each range's figures, through every read the dashboard has, equal the recount's.
void ExpectRangesAsRecount(SessionStore& store, const SumsDelta& recount, const std::vector<FigureQuery>& ranges) {
  for (const FigureQuery& q : ranges) {
    SCOPED_TRACE("from '" + q.from + "' to '" + q.to + "' version " +
                 (q.catalogue ? std::to_string(*q.catalogue) : "any"));
    const RangeWant want = WantOf(recount, q);
    std::string error;
    auto levels = store.ReadLevelSums(q, error);
    ASSERT_TRUE(levels) << error;
    ASSERT_EQ(levels->size(), want.levels.size());
    std::vector<long long> ids;
    for (const auto& [id, s] : *levels) {
      ids.push_back(id);
      auto it = want.levels.find(id);
      ASSERT_NE(it, want.levels.end()) << "level " << id;
      EXPECT_TRUE(Same(s, it->second)) << "level " << id << ": plays " << s.plays << " / " << it->second.plays
                                       << ", wins " << s.wins << " / " << it->second.wins;
    }
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    ids.push_back(424242);  // a level never played
    auto view = store.ReadView(q, ids, error);
    ASSERT_TRUE(view) << error;
    EXPECT_EQ(view->levels.size(), levels->size());
    for (long long id : ids) {
      auto places = store.ReadPlaceSums(id, q, error);
      ASSERT_TRUE(places) << error;
      auto it = want.places.find(id);
      const std::vector<PlaceSums> none;
      const std::vector<PlaceSums>& wanted = it == want.places.end() ? none : it->second;
      auto trimmed = [](std::vector<PlaceSums> v) {
        while (!v.empty() && v.back().Empty()) v.pop_back();
        return v;
      };
      const std::vector<PlaceSums> got = trimmed(*places), wantedTrimmed = trimmed(wanted);
      ASSERT_EQ(got.size(), wantedTrimmed.size()) << "places of level " << id;
      for (size_t k = 0; k < got.size(); ++k) EXPECT_TRUE(Same(got[k], wantedTrimmed[k])) << "level " << id << " place " << k;
      auto viewed = view->places.find(id);
      EXPECT_EQ(trimmed(viewed == view->places.end() ? none : viewed->second).size(), got.size());
    }
  }
}

class SumsTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "devserver_sums_XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    dir = pattern;
    if (GetParam() == "postgresql") {
      std::string why;
      std::optional<std::string> url = NewPostgresDatabase(why);
      if (!url) GTEST_SKIP() << "no PostgreSQL for this test: " << why;
      db = *url;
    } else {
      db = (dir / "sessions.db").string();
    }
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
  }
  std::unique_ptr<SessionStore> Open() {
    std::string error;
    auto store = OpenSessionStore(db, Waits{4}, error);
    EXPECT_TRUE(store) << error;
    return store;
  }

  fs::path dir;
  std::string db;
};

INSTANTIATE_TEST_SUITE_P(Databases, SumsTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST_P(SumsTest, KeptSumsEqualARecountAfterAMixedLoad) {
  auto store = Open();
  ASSERT_TRUE(store);
  std::string error;
  ASSERT_TRUE(store->UseCatalogue("first", error)) << error;

  // Each thread plays its own players one session after another, as the game does (a
  // player's first win is the first win to arrive; the recount takes the first session won).
  // Sessions with no player all count as one, so only one thread sends them.
  auto play = [&](int thread, int sessions) {
    std::mt19937 random(unsigned(thread * 7919 + sessions));
    for (int i = 0; i < sessions; ++i) {
      std::optional<std::string> user;
      if (random() % 10 || thread % 10) user = "t" + std::to_string(thread) + "-" + std::to_string(random() % 4);
      const long long level = random() % 12 == 0 ? 900 + random() % 3 : 1 + random() % 4;  // some unknown
      std::string e;
      std::optional<long long> id = store->StartSession(user, level, e);
      ASSERT_TRUE(id) << e;
      const int kind = int(random() % 8);
      if (kind == 0) continue;  // quit: no result
      const std::string sid = std::to_string(*id);
      auto result = [&](bool win) {
        std::string t1 = std::to_string(random() % 130) + (random() % 2 ? ".5" : ",5");
        std::string times = "{\"array\":[\"" + t1 + "\",\"" + (win ? "33.1" : "0") + "\"," +
                            std::to_string(random() % 3 == 0 ? 0 : random() % 200) + "]}";
        return SessionUpdate{sid, std::to_string(random() % 4), win ? "1" : "0",
                             win ? std::to_string(random() % 125) + ".3" : "0.0", times};
      };
      std::string ue;
      switch (kind) {
        case 1: ASSERT_TRUE(store->AddUpdate(result(false), ue)) << ue; break;
        case 2:  // a result sent twice: the second replaces the first
          ASSERT_TRUE(store->AddUpdate(result(false), ue)) << ue;
          ASSERT_TRUE(store->AddUpdate(result(true), ue)) << ue;
          break;
        case 3:
          ASSERT_TRUE(store->AddUpdate(result(true), ue)) << ue;
          ASSERT_TRUE(store->AddUpdate(result(false), ue)) << ue;
          break;
        case 4:  // fields the dashboard cannot read
          ASSERT_TRUE(store->AddUpdate({sid, "lots", "1", "soon", "not json"}, ue)) << ue;
          break;
        case 5:  // an orphan and a post with no session id
          ASSERT_TRUE(store->AddUpdate({"999999", "1", "1", "10.0", std::nullopt}, ue)) << ue;
          ASSERT_TRUE(store->AddUpdate({std::nullopt, "1", "1", "10.0", std::nullopt}, ue)) << ue;
          break;
        default: ASSERT_TRUE(store->AddUpdate(result(true), ue)) << ue; break;
      }
    }
  };
  auto phase = [&](int base) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) threads.emplace_back(play, base + t, 60);
    // Sums read while the posts arrive (on PostgreSQL each read first folds in what was
    // queued, so sessions are counted in parts: a start in one roll, its result in another).
    std::atomic<bool> playing{true};
    std::thread reader([&] {
      while (playing) {
        std::string e;
        ASSERT_TRUE(store->AllSums(e)) << e;
      }
    });
    for (auto& t : threads) t.join();
    playing = false;
    reader.join();
  };
  phase(0);
  std::vector<nlohmann::ordered_json> first = Everything(*store, 1000);
  long long lastOfFirst = 0;
  for (const auto& s : first) lastOfFirst = std::max(lastOfFirst, s["id"].get<long long>());
  ASSERT_TRUE(store->UseCatalogue("second", error)) << error;  // the catalogue changed
  phase(10);

  std::vector<nlohmann::ordered_json> sessions = Everything(*store, 37);  // pages that end anywhere
  EXPECT_EQ(Everything(*store, 10000), sessions);
  long long previous = 0, orphans = 0;
  for (const auto& s : sessions) {
    if (s["id"] == 0) {
      ++orphans;
      continue;
    }
    EXPECT_EQ(orphans, 0) << "orphans come after every session";
    EXPECT_GT(s["id"].get<long long>(), previous);
    previous = s["id"].get<long long>();
  }
  EXPECT_EQ(previous, 720);
  EXPECT_GT(orphans, 0);

  auto stored = store->AllSums(error);
  ASSERT_TRUE(stored) << error;
  ExpectSameSums(*stored, Recounted(sessions, [&](long long id) { return id <= lastOfFirst ? 1 : 2; }));

  // The dashboard's reads: every version and every day, one version, and a date range.
  auto all = store->ReadLevelSums({}, error);
  ASSERT_TRUE(all) << error;
  long long plays = 0;
  for (const auto& [id, s] : *all) plays += s.plays;
  EXPECT_EQ(plays, 720);
  auto second = store->ReadLevelSums({"", "", 2}, error);
  ASSERT_TRUE(second);
  plays = 0;
  for (const auto& [id, s] : *second) plays += s.plays;
  EXPECT_EQ(plays, 720 - lastOfFirst);
  const std::string today = DayOf(LocalDateTimeNow());
  auto ranged = store->ReadLevelSums({today, today, std::nullopt}, error);
  auto none = store->ReadLevelSums({"2000-01-01", "2000-01-31", std::nullopt}, error);
  ASSERT_TRUE(ranged && none);
  EXPECT_EQ(ranged->size(), all->size());  // (unless the day turned during the test)
  EXPECT_TRUE(none->empty());
  auto versions = store->CatalogueVersions(error);
  ASSERT_TRUE(versions);
  ASSERT_EQ(versions->size(), 2u);
  EXPECT_EQ((*versions)[1].version, "second");
}

TEST_P(SumsTest, ReplayedPostsCountOnceAndAnUpdateStoredBeforeItsStartMovesOntoIt) {
  auto store = Open();
  ASSERT_TRUE(store);
  std::string error;
  ASSERT_TRUE(store->UseCatalogue("first", error)) << error;
  // Ids answered while the database was away (SQLite reserves none: the next free ones).
  std::vector<long long> ids = {101, 102, 103};
  if (GetParam() == "postgresql") {
    auto reserved = store->ReserveSessionIds(3, error);
    ASSERT_TRUE(reserved && reserved->size() == 3) << error;
    ids = *reserved;
  }
  const Arrival first{"2026-03-01 10:00:00", ids[0]}, second{"2026-03-02 11:00:00", ids[1]},
      third{"2026-03-02 12:00:00", ids[2]};
  const std::string times = "{\"array\":[\"12.5\",\"0\"]}";
  // A played session replayed: its start twice (a replay cut short), then its result.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(store->StartSession("p", 1, error, &first), ids[0]) << error;
  ASSERT_TRUE(store->AddUpdate({std::to_string(ids[0]), "0", "0", "0.0", times}, error, &first)) << error;
  if (GetParam() == "postgresql") {
    // Another copy stored the player's win before this copy replayed its start: an orphan
    // until the start arrives, then the session's result (and the player's first win).
    ASSERT_TRUE(store->AddUpdate({std::to_string(ids[1]), "1", "1", "40.0", times}, error)) << error;
    ASSERT_TRUE(store->AllSums(error)) << error;
  }
  ASSERT_EQ(store->StartSession("p", 1, error, &second), ids[1]) << error;
  if (GetParam() != "postgresql")
    ASSERT_TRUE(store->AddUpdate({std::to_string(ids[1]), "1", "1", "40.0", times}, error, &second)) << error;
  ASSERT_EQ(store->StartSession("p", 1, error, &third), ids[2]) << error;  // a quit
  ASSERT_EQ(store->StartSession("p", 1, error, &third), ids[2]) << error;

  std::vector<nlohmann::ordered_json> sessions = Everything(*store, 100);
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(sessions[1]["updates"].size(), 1u);
  EXPECT_EQ(sessions[1]["started"], "2026-03-02 11:00:00");
  auto stored = store->AllSums(error);
  ASSERT_TRUE(stored) << error;
  const SumsDelta want = Recounted(sessions, [](long long) { return 1; });
  ExpectSameSums(*stored, want);
  const LevelSums& all = want.levels.at(BucketKey{1, kAllDays, kAllVersions});
  EXPECT_EQ(std::tie(all.plays, all.reported, all.wins, all.players, all.firstWins, all.attempts),
            std::make_tuple(3LL, 2LL, 1LL, 1LL, 1LL, 2LL));
  EXPECT_TRUE(want.levels.count(BucketKey{1, "2026-03-01", 1}));
}

// Runs `sql` on the database, before any store opened it.
void Prepare(const std::string& db, const std::string& sql) {
  if (IsPostgresUrl(db)) {
    PGconn* conn = PQconnectdb(db.c_str());
    PGresult* r = PQexec(conn, sql.c_str());
    EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
        << PQerrorMessage(conn);
    PQclear(r);
    PQfinish(conn);
  } else {
    sqlite3* file = nullptr;
    sqlite3_open(db.c_str(), &file);
    EXPECT_EQ(sqlite3_exec(file, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(file);
    sqlite3_close(file);
  }
}

// A spool's replay cut short after it stored a start, so that the start is replayed again,
// while another copy takes the session's updates: one stored before the first replay (an
// orphan that the start takes over), one whose statement ran alongside the first replay and
// did not see the session (an orphan again, stored between the two replays), which the second
// replay takes over. The session counts once, with its last update as its result, whether the
// sums were rolled between the replays or not. (PostgreSQL only: spools and other copies need
// it; on SQLite one writer stores every post in turn.)
class PostgresSumsTest : public SumsTest {};
INSTANTIATE_TEST_SUITE_P(Databases, PostgresSumsTest, ::testing::Values("postgresql"),
                         [](const auto& info) { return info.param; });

TEST_P(PostgresSumsTest, AStartReplayedTwiceTakesOverTheOrphanStoredBetweenTheReplays) {
  auto store = Open();
  ASSERT_TRUE(store);
  std::string error;
  ASSERT_TRUE(store->UseCatalogue("first", error)) << error;
  auto ids = store->ReserveSessionIds(2, error);
  ASSERT_TRUE(ids && ids->size() == 2) << error;
  const std::string loss = "{\"array\":[\"12.5\",\"0\"]}", win = "{\"array\":[\"12.5\",\"30.5\"]}";
  for (bool rolledBetween : {true, false}) {
    const long long id = (*ids)[rolledBetween ? 0 : 1];
    const std::string sid = std::to_string(id), player = rolledBetween ? "rolled" : "queued";
    const Arrival arrival{"2026-03-05 10:00:00", id};
    // The first result is a win, the last a loss: the player's first win stays, its result goes.
    ASSERT_TRUE(store->AddUpdate({sid, "1", "1", "30.5", win}, error)) << error;
    ASSERT_EQ(store->StartSession(player, 6, error, &arrival), id) << error;
    if (rolledBetween) ASSERT_TRUE(store->AllSums(error)) << error;
    Prepare(db,
            "INSERT INTO updates(session_id, sent_session_id, hints, finished, time, timingfound, received)"
            " VALUES (NULL, '" + sid + "', '2', '0', '0.0', '" + loss + "', '2026-03-05 10:03:00')");
    ASSERT_EQ(store->StartSession(player, 6, error, &arrival), id) << error;
  }

  const std::vector<nlohmann::ordered_json> sessions = Everything(*store, 100);
  ASSERT_EQ(sessions.size(), 2u) << "an orphan is left, or a session stored twice";
  for (const auto& s : sessions) {
    ASSERT_EQ(s["updates"].size(), 2u) << s.dump();
    EXPECT_EQ(s["updates"][0]["finished"], "1");
    EXPECT_EQ(s["updates"][1]["finished"], "0");
  }
  auto stored = store->AllSums(error);
  ASSERT_TRUE(stored) << error;
  const SumsDelta want = Recounted(sessions, [](long long) { return 1; });
  ExpectSameSums(*stored, want);
  const LevelSums& all = stored->levels.at(BucketKey{6, kAllDays, kAllVersions});
  EXPECT_EQ(std::tie(all.plays, all.reported, all.wins, all.hints, all.players, all.firstWins),
            std::make_tuple(2LL, 2LL, 0LL, 4LL, 2LL, 2LL));
}

TEST_P(SumsTest, AnOlderDatabaseGetsItsSumsBuiltOnceFromItsSessions) {
  const bool pg = IsPostgresUrl(db);
  const std::string serial = pg ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT";
  std::string sql =
      "CREATE TABLE sessions(id " + serial +
      ", user_id TEXT, level_id BIGINT NOT NULL, started TEXT NOT NULL);"
      "CREATE TABLE updates(id " +
      serial +
      ", session_id BIGINT REFERENCES sessions(id), sent_session_id TEXT,"
      " hints TEXT, finished TEXT, time TEXT, timingfound TEXT, received TEXT NOT NULL);"
      "CREATE INDEX updates_by_session ON updates(session_id, id);"
      "CREATE INDEX sessions_by_level ON sessions(level_id);";
  sql += pg ? "CREATE TABLE tavrin_schema(version INTEGER NOT NULL); INSERT INTO tavrin_schema VALUES (2);"
            : "PRAGMA user_version = 2;";
  // Two players over two days: a loss then a win, a quit, a win on another level, an orphan.
  sql +=
      "INSERT INTO sessions(id, user_id, level_id, started) VALUES"
      " (1, 'a', 3, '2026-01-02 10:00:00'), (2, 'a', 3, '2026-01-02 10:05:00'),"
      " (3, 'b', 3, '2026-01-03 09:00:00'), (4, NULL, 4, '2026-01-03 09:30:00');"
      "INSERT INTO updates(session_id, sent_session_id, hints, finished, time, timingfound, received) VALUES"
      " (1, '1', '2', '0', '0.0', '{\"array\":[\"12.0\",\"0\"]}', '2026-01-02 10:02:00'),"
      " (2, '2', '0', '1', '61.5', '{\"array\":[\"8.0\",\"30.0\"]}', '2026-01-02 10:07:00'),"
      " (4, '4', '1', '1', '20.0', NULL, '2026-01-03 09:31:00'),"
      " (NULL, '77', '0', '1', '5.0', NULL, '2026-01-03 09:32:00');";
  if (pg) sql += "SELECT setval('sessions_id_seq', 4); SELECT setval('updates_id_seq', 4);";
  Prepare(db, sql);

  std::string error;
  auto store = Open();
  ASSERT_TRUE(store);
  auto stored = store->AllSums(error);
  ASSERT_TRUE(stored) << error;
  const auto sessions = Everything(*store, 2);
  ASSERT_EQ(sessions.size(), 5u);
  ExpectSameSums(*stored, Recounted(sessions, [](long long) { return 0; }));
  const LevelSums& three = stored->levels.at({3, kAllDays, kAllVersions});
  EXPECT_EQ(three.plays, 3);
  EXPECT_EQ(three.reported, 2);
  EXPECT_EQ(three.wins, 1);
  EXPECT_EQ(three.players, 2);
  EXPECT_EQ(three.firstWins, 1);
  EXPECT_EQ(three.attempts, 2);  // a won at the second play
  EXPECT_EQ(stored->levels.at({3, "2026-01-03", 0}).plays, 1);

  // The sums are kept from then on (a's next play of level 3 is its third), and not built
  // again when the store opens next.
  ASSERT_TRUE(store->UseCatalogue("now", error)) << error;
  ASSERT_TRUE(store->StartSession(std::string("a"), 3, error)) << error;
  ASSERT_TRUE(store->AddUpdate({"5", "0", "1", "40.0", std::nullopt}, error)) << error;
  store.reset();
  store = Open();
  ASSERT_TRUE(store);
  stored = store->AllSums(error);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->levels.at({3, kAllDays, kAllVersions}).plays, 4);
  EXPECT_EQ(stored->levels.at({3, kAllDays, kAllVersions}).firstWins, 1);  // a had won already
  ExpectSameSums(*stored, Recounted(Everything(*store, 100), [](long long id) { return id == 5 ? 1 : 0; }));
}

TEST_P(SumsTest, DateRangesReadTheSameFiguresAsARecountOfTheirDays) {
  auto store = Open();
  ASSERT_TRUE(store);
  std::string error;
  ASSERT_TRUE(store->UseCatalogue("first", error)) << error;
  std::vector<long long> ids;
  if (GetParam() == "postgresql") {
    auto reserved = store->ReserveSessionIds(400, error);
    ASSERT_TRUE(reserved) << error;
    ids = *reserved;
  } else {
    for (long long id = 1; id <= 400; ++id) ids.push_back(id);
  }
  size_t next = 0;
  std::map<long long, long long> versionOf;
  std::vector<long long> played;
  std::set<long long> won;
  std::mt19937 random(7);
  // Sessions stored as a spool's replay stores them, in the day they arrived; the days go back
  // now and then (a day before the last one, a day between two).
  auto play = [&](const std::string& day, int sessions, long long version) {
    for (int i = 0; i < sessions; ++i) {
      const long long id = ids.at(next++);
      const Arrival at{day + " 12:00:00", id};
      std::string e;
      ASSERT_EQ(store->StartSession("p" + std::to_string(random() % 3), 1 + random() % 3, e, &at), id) << e;
      versionOf[id] = version;
      played.push_back(id);
      const int kind = int(random() % 4);
      if (kind == 0) continue;  // a quit
      const bool win = kind == 3;
      if (win) won.insert(id);
      const std::string times = "{\"array\":[\"" + std::to_string(random() % 100) + ".5\",\"0\",\"" +
                                std::to_string(random() % 130) + "\"]}";
      ASSERT_TRUE(store->AddUpdate({std::to_string(id), std::to_string(random() % 3), win ? "1" : "0",
                                    win ? std::to_string(20 + random() % 100) + ".0" : "0.0", times},
                                   e, &at))
          << e;
    }
  };
  play("2026-01-31", 12, 1);
  play("2025-12-30", 10, 1);
  play("2026-02-01", 12, 1);
  play("2026-01-01", 8, 1);
  play("2025-12-31", 6, 1);
  ASSERT_TRUE(store->UseCatalogue("second", error)) << error;
  play("2026-02-28", 10, 2);
  play("2026-03-01", 10, 2);
  play("2026-01-31", 6, 2);
  play("2026-04-15", 8, 2);
  // Results sent again (or late) for sessions of the first days, after the later days have
  // totals. Losses only: a win arriving after the player's later win would be its first win
  // to the recount, which takes sessions in id order, and not to the live sums.
  for (size_t i = 0; i < 20; ++i)
    if (!won.count(played[i]))
      ASSERT_TRUE(store->AddUpdate(
          {std::to_string(played[i]), "2", "0", "0.0", "{\"array\":[\"3.0\",\"9.0\",\"0\"]}"}, error))
          << error;

  const std::vector<FigureQuery> ranges = {
      {"2026-01-31", "2026-01-31", std::nullopt},  // a day
      {"2025-12-29", "2026-01-04", std::nullopt},  // a week across the year's edge
      {"2026-01-15", "2026-02-14", std::nullopt},  // a month across a month's edge
      {"2026-01-01", "2026-03-31", std::nullopt},  // a quarter
      {"2026-02-02", "2026-02-27", std::nullopt},  // days with no sessions
      {"2026-01-31", "2026-03-01", 1},
      {"2026-01-31", "2026-03-01", 2},
      {"2026-02-01", "", std::nullopt},  // from a day on
      {"", "2026-01-01", 2},             // up to a day (nothing of that version yet)
      {"", "2026-01-31", std::nullopt},
      {"2020-01-01", "2020-12-31", std::nullopt},  // before everything
      {"2027-01-01", "2027-12-31", 1},             // after everything
  };
  auto check = [&] {
    const auto sessions = Everything(*store, 1000);
    const SumsDelta recount = Recounted(sessions, [&](long long id) { return versionOf.at(id); });
    ExpectRangesAsRecount(*store, recount, ranges);
  };
  check();

  // A database of the schema before the running totals gets them built once, on opening.
  store.reset();
  Prepare(db, std::string("DROP TABLE running_days; DROP TABLE level_running; DROP TABLE place_running;") +
                  (IsPostgresUrl(db) ? "DELETE FROM tavrin_schema; INSERT INTO tavrin_schema VALUES (4);"
                                     : "PRAGMA user_version = 3;"));
  store = Open();
  ASSERT_TRUE(store);
  check();
  ASSERT_TRUE(store->UseCatalogue("second", error)) << error;
  // And keeps them from then on: days before, between and after the ones it has.
  play("2026-02-15", 6, 2);
  play("2025-11-30", 4, 2);
  play("2026-05-01", 4, 2);
  check();
}

TEST_P(SumsTest, TheBulkLoadersSumsAreThoseOfItsSessions) {
  const std::string command = std::string(TAVRIN_BINARY_DIR "/tavrin-bulkload") + " --db '" + db +
                              "' --sessions 3000 --levels 60 --per-category 20 --days 31 --catalogue '" +
                              (dir / "catalogue").string() + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  auto store = Open();
  ASSERT_TRUE(store);
  std::string error;
  auto stored = store->AllSums(error);
  ASSERT_TRUE(stored) << error;
  const auto sessions = Everything(*store, 1000);
  ASSERT_EQ(sessions.size(), 3000u);
  // The first fifteen days (2026-01-01 to 15) on the older of its two catalogue versions;
  // the days run on past 2026-01-28 into February.
  const SumsDelta recount = Recounted(sessions, [&](long long id) {
    const std::string day = sessions[size_t(id - 1)]["started"].get<std::string>().substr(0, 10);
    return day < "2026-01-16" ? 1 : 2;
  });
  ExpectSameSums(*stored, recount);
  ExpectRangesAsRecount(*store, recount,
                        {{"2026-01-20", "2026-02-02", std::nullopt},
                         {"2026-01-10", "2026-01-20", 1},
                         {"2026-01-28", "2026-02-01", 2},
                         {"2026-02-03", "", std::nullopt}});
}

}  // namespace
