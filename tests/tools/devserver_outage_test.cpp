// tavrin-devserver on a PostgreSQL of the test's own that goes away under load: stopped while
// two copies take posts, frozen (SIGSTOP), stopped with a copy killed holding spooled posts and
// started again before the database is back, and stopped while another copy takes the update of
// a session spooled by the killed one. Every post answered 200 must be in the
// database once it returns, with the session ids unique across the copies.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <httplib.h>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "session_store.h"
#include "support/devserver_process.h"
#include "support/pg_cluster.h"
#include "support/studio_token.h"
#include "support/temp_dir.h"

using devserver::LevelSums;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

const char* kStart = "/Tavrin/plomvex/startsession.php";
const char* kUpdate = "/Tavrin/plomvex/updatesession.php";
const std::string kPicture = std::string("\x89PNG\r\n\x1a\n", 8) + "not really a picture";

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// What a copy acknowledged.
struct Acknowledged {
  std::string userId;
  int levelId = 0;
  std::optional<std::string> time;  // of the update, once answered
};

// The posts answered so far, and those answered otherwise than 200.
struct Ledger {
  std::mutex mutex;
  std::map<long long, Acknowledged> sessions;
  std::vector<long long> duplicates;  // ids answered twice
  std::map<int, int> refused;         // status (-1: no answer) -> count

  // One player's start and update through `client`.
  void Play(httplib::Client& client, const std::string& user, int level) {
    const std::string form = "application/x-www-form-urlencoded";
    auto start = client.Post(kStart, "userId=" + user + "&levelId=" + std::to_string(level), form);
    if (!start || start->status != 200) return Refused(start ? start->status : -1);
    const long long id = std::atoll(start->body.c_str());
    {
      std::lock_guard lock(mutex);
      if (!sessions.emplace(id, Acknowledged{user, level, std::nullopt}).second) duplicates.push_back(id);
    }
    const std::string time = std::to_string(level % 100) + ".5";
    auto update = client.Post(
        kUpdate, "sessionId=" + std::to_string(id) + "&hints=1&finished=1&time=" + time + "&timingfound=", form);
    if (!update || update->status != 200) return Refused(update ? update->status : -1);
    std::lock_guard lock(mutex);
    sessions[id].time = time;
  }
  void Refused(int status) {
    std::lock_guard lock(mutex);
    ++refused[status];
  }

  // The acknowledged posts not (yet) in `listed`, the /sessions answer.
  std::vector<std::string> Missing(const std::string& listed) {
    std::vector<std::string> missing;
    json all = json::parse(listed, nullptr, false);
    std::map<long long, const json*> byId;
    if (all.is_array())
      for (const json& s : all) byId[s["id"].get<long long>()] = &s;
    std::lock_guard lock(mutex);
    for (const auto& [id, ack] : sessions) {
      auto it = byId.find(id);
      if (it == byId.end() || (*it->second)["userId"] != ack.userId || (*it->second)["levelId"] != ack.levelId) {
        missing.push_back("session " + std::to_string(id));
        continue;
      }
      const json& updates = (*it->second)["updates"];
      if (ack.time && (updates.size() != 1 || updates[0]["time"] != *ack.time))
        missing.push_back("the update of session " + std::to_string(id) + ": " + updates.dump());
    }
    return missing;
  }
};

class Outage : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    if (!pg.url.empty()) {
      ::mkdir((dir / "content").c_str(), 0755);
      WriteFile(dir / "content/level1_a.png", kPicture);
      return;
    }
    GTEST_SKIP() << "no PostgreSQL of the test's own: " << pg.why;
  }

  // A copy with its own spool, and short waits so that the test is quick.
  std::unique_ptr<DevServerProcess> Copy(const std::string& name) {
    const std::string work = dir / name;
    ::mkdir(work.c_str(), 0755);
    return std::make_unique<DevServerProcess>(
        dir / "content", pg.url, work,
        std::vector<std::string>{"--spool", work + "/spool", "--db-timeout-ms", "1000", "--db-wait-ms", "300",
                                 "--db-connect-timeout", "2", "--db-pool", "4"});
  }

  static httplib::Client Client(const DevServerProcess& copy) {
    httplib::Client client("127.0.0.1", copy.port());
    client.set_read_timeout(10, 0);
    client.set_keep_alive(true);
    return client;
  }

  // Waits until every acknowledged post is listed by `copy`; what is still missing after
  // thirty seconds.
  static std::vector<std::string> StoredInTime(Ledger& ledger, const DevServerProcess& copy) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    std::vector<std::string> missing;
    do {
      missing = ledger.Missing(copy.Get("/sessions"));
      if (missing.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < deadline);
    return missing;
  }

  // The dashboard's sums over every day and version, all levels together (or one level's),
  // as a view reads them (the store folds in what is queued first).
  LevelSums Totals(std::optional<long long> level = std::nullopt) {
    std::string error;
    auto store = devserver::OpenSessionStore(pg.url, devserver::Waits{1}, error);
    EXPECT_TRUE(store) << error;
    LevelSums total;
    if (!store) return total;
    auto all = store->AllSums(error);
    EXPECT_TRUE(all) << error;
    if (all)
      for (const auto& [key, sums] : all->levels)
        if (key.day == devserver::kAllDays && key.catalogue == devserver::kAllVersions &&
            (!level || key.levelId == *level))
          total.Add(sums);
    return total;
  }

  OwnPostgres pg;
  TempDir dir{"devserver-outage"};
};

// Two copies under load while PostgreSQL is stopped for two seconds and started again.
TEST_F(Outage, TwoCopiesLoseNoAcknowledgedPostWhileTheDatabaseIsStopped) {
  auto one = Copy("one"), two = Copy("two");
  Ledger ledger;
  std::atomic<bool> done{false};
  std::vector<std::thread> players;
  for (int t = 0; t < 4; ++t) {
    players.emplace_back([&, t] {
      httplib::Client a = Client(*one), b = Client(*two);
      for (int n = 0; !done; ++n) ledger.Play(n % 2 ? a : b, "p" + std::to_string(t), t * 100000 + n);
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(pg.Stop());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // The copies answer meanwhile, and a picture does not wait for anything.
  httplib::Client probe = Client(*one);
  auto picture = probe.Get("/Tavrins/Level/level1_a.png");
  EXPECT_TRUE(picture && picture->body == kPicture);
  ASSERT_TRUE(pg.Resume());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  done = true;
  for (std::thread& p : players) p.join();

  EXPECT_GT(ledger.sessions.size(), 20u);
  EXPECT_TRUE(ledger.refused.empty()) << "answered otherwise than 200: " << json(ledger.refused).dump();
  EXPECT_TRUE(ledger.duplicates.empty()) << "one session id given twice, first " << ledger.duplicates[0];
  const std::vector<std::string> missing = StoredInTime(ledger, *one);
  EXPECT_TRUE(missing.empty()) << missing.size() << " acknowledged posts missing, first " << missing[0];
  // The spooled posts counted in the sums as the others: a play per session, a result each.
  const json listed = json::parse(one->Get("/sessions"));
  long long sessions = 0, reported = 0;
  for (const json& s : listed)
    if (s["id"] != 0) {
      ++sessions;
      reported += s["updates"].empty() ? 0 : 1;
    }
  const LevelSums total = Totals();
  EXPECT_EQ(total.plays, sessions);
  EXPECT_EQ(total.reported, reported);
  for (auto* copy : {one.get(), two.get()}) {
    std::string log = ReadFile(dir / (copy == one.get() ? "one" : "two") + "/devserver.log");
    EXPECT_GE(Count(log, "keeping posts in the spool"), 1u) << log.substr(0, 2000);
    // Once per change of state, however many attempts the back-off made.
    EXPECT_EQ(Count(log, "the database is unreachable"), 1u) << log.substr(0, 2000);
    EXPECT_EQ(Count(log, "the database answers again"), 1u);
  }
}

// A database that stops answering without closing anything: the copy goes on answering
// pictures at once and posts within its waits, and stores them when the database wakes.
TEST_F(Outage, AFrozenDatabaseSilencesNeitherPicturesNorPosts) {
  auto copy = Copy("one");
  httplib::Client client = Client(*copy);
  Ledger ledger;
  ledger.Play(client, "before", 1);
  pg.Freeze(true);
  const auto begun = Clock::now();
  for (int n = 0; n < 20; ++n) ledger.Play(client, "frozen", 100 + n);
  const double postsSeconds = std::chrono::duration<double>(Clock::now() - begun).count();
  const auto asked = Clock::now();
  auto picture = client.Get("/Tavrins/Level/level1_a.png");
  const double pictureSeconds = std::chrono::duration<double>(Clock::now() - asked).count();
  pg.Freeze(false);

  EXPECT_TRUE(picture && picture->body == kPicture);
  EXPECT_LT(pictureSeconds, 1.0);
  // The first post waits out one statement's deadline (two seconds here); the others find
  // the database known to be away.
  EXPECT_LT(postsSeconds, 8.0);
  EXPECT_TRUE(ledger.refused.empty()) << json(ledger.refused).dump();
  EXPECT_EQ(ledger.sessions.size(), 21u);
  const std::vector<std::string> missing = StoredInTime(ledger, *copy);
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first " << missing[0];
}

// Posts spooled by a copy killed during the outage are stored by the copy started again on
// the same spool; started before the database is back, it waits for it.
TEST_F(Outage, ASpoolOutlivesAKillAndACopyWaitsForTheDatabase) {
  auto copy = Copy("one");
  Ledger ledger;
  {
    httplib::Client client = Client(*copy);
    ASSERT_TRUE(pg.Stop());
    for (int n = 0; n < 10; ++n) ledger.Play(client, "spooled", 200 + n);
  }
  copy->Kill();
  ASSERT_EQ(ledger.sessions.size(), 10u) << json(ledger.refused).dump();
  copy.reset();
  std::unique_ptr<DevServerProcess> again;
  std::thread starter([&] { again = Copy("one"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(pg.Resume());
  starter.join();
  ASSERT_TRUE(again);
  const std::vector<std::string> missing = StoredInTime(ledger, *again);
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first " << missing[0];
  const std::string log = ReadFile(dir / "one/devserver.log");
  EXPECT_EQ(Count(log, "waiting for the database"), 1u) << log;
  EXPECT_NE(log.find("20 posts in the spool from before"), std::string::npos) << log;
}

// A session started on a copy that was killed with the start still in its spool: its update,
// stored by another copy once the database is back, is kept as an orphan, and joined to the
// session when the first copy, started again, stores the start.
TEST_F(Outage, AnUpdateStoredByAnotherCopyFindsItsSpooledSession) {
  auto one = Copy("one"), two = Copy("two");
  httplib::Client first = Client(*one), second = Client(*two);
  const std::string form = "application/x-www-form-urlencoded";
  ASSERT_TRUE(pg.Stop());
  auto start = first.Post(kStart, "userId=away&levelId=7", form);
  ASSERT_TRUE(start && start->status == 200);
  one->Kill();
  ASSERT_TRUE(pg.Resume());
  auto update = second.Post(kUpdate, "sessionId=" + start->body + "&hints=2&finished=1&time=9.5", form);
  ASSERT_TRUE(update && update->status == 200) << (update ? update->body : "no answer");
  // (The second copy may take a moment to find the database back, and to store the update.)
  json listed;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    listed = json::parse(two->Get("/sessions"), nullptr, false);
    if (listed.is_array() && !listed.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(listed.is_array() && !listed.empty()) << listed.dump();
  EXPECT_EQ(listed.back()["id"], 0) << "an orphan until the start is stored: " << listed.dump();

  one = Copy("one");
  Ledger ledger;
  ledger.sessions[std::atoll(start->body.c_str())] = {"away", 7, "9.5"};
  const std::vector<std::string> missing = StoredInTime(ledger, *two);
  EXPECT_TRUE(missing.empty()) << missing[0];
  listed = json::parse(two->Get("/sessions"));
  for (const json& s : listed) EXPECT_NE(s["id"], 0) << "the orphan is still there: " << listed.dump();
  // The update moved onto its session counts as its result: the player's first win.
  const LevelSums level = Totals(7);
  EXPECT_EQ(std::tie(level.plays, level.reported, level.wins, level.players, level.firstWins),
            std::make_tuple(1LL, 1LL, 1LL, 1LL, 1LL));
}

}  // namespace
