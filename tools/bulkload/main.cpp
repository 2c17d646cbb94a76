// tavrin-bulkload: writes a catalogue of many levels and millions of play sessions, with
// their updates and the dashboard's sums, straight into an empty tracking database (SQLite
// or PostgreSQL), so the reading side can be measured at the size of a studio with a million
// players. The sessions look like the game's: players go through a category level by level,
// some levels are harder or slower than the rest, some plays end without a result.
//
//   tavrin-bulkload --db FILE|postgresql://... --sessions N --catalogue DIR
//                   [--levels 12800] [--per-category 100] [--days 30] [--seed 1] [--plain | --no-running]
//
// --plain writes only the sessions and updates, as a server without the sums kept them
// (schema 2): for a server that does not keep sums, or to time bringing such a database up
// to date. --no-running writes the sums but not the running totals date ranges read, as a
// server before those (schema 3 on SQLite, 4 on PostgreSQL), to time that upgrade.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "aggregates.h"
#include "session_store.h"

namespace fs = std::filesystem;
using namespace devserver;

namespace {

// Run first writes the level files, then lets the session store set up the schema and register two
// catalogue versions, lets it go, and opens a connection of its own behind the Rows interface.
// From there it works a day at a time: it invents players in memory, passes each play to the
// summing functions of aggregates.h, then writes sessions, updates, player rows and that day's
// buckets in turn. Buckets that span all days gather in memory and go in last. Rows has one table
// open at a time, so a caller ends each Begin with End before the next Begin or Exec.
const char* kUsage =
    "usage: tavrin-bulkload --db FILE|postgresql://... --sessions N --catalogue DIR\n"
    "                       [--levels N] [--per-category N] [--days N] [--seed N] [--plain | --no-running]\n";

struct Options {
  std::string db, catalogue;
  long long sessions = 0;
  // The number of places has no flag: it stays 5, and both the catalogue and the plays' find times
  // are made from it.
  int levels = 12800, perCategory = 100, days = 30, places = 5;
  unsigned seed = 1;
  bool plain = false, running = true;
};

// Rows into one table: prepared inserts in large transactions on SQLite, COPY on PostgreSQL.
class Rows {
 public:
  // Run holds the writer through a pointer to this base, and the derived destructors close the
  // connection, so the destructor has to be virtual.
  virtual ~Rows() = default;
  virtual bool Begin(const std::string& table, const std::vector<std::string>& columns) = 0;
  // Values go in the order of the columns given to Begin, one for each; nullopt becomes NULL.
  virtual bool Row(const std::vector<std::optional<std::string>>& values) = 0;
  virtual bool End() = 0;
  virtual bool Exec(const std::string& sql) = 0;
  // Filled when a call returns false; Run's check prints it.
  std::string error;
};

class SqliteRows : public Rows {
 public:
  explicit SqliteRows(sqlite3* db) : db_(db) {}
  // The statement goes first, since sqlite3_close refuses a connection that still has one. After
  // End it is null, which finalize accepts.
  ~SqliteRows() override {
    sqlite3_finalize(stmt_);
    sqlite3_close(db_);
  }
  bool Exec(const std::string& sql) override {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message ? message : "sqlite";
    sqlite3_free(message);
    return false;
  }
  bool Begin(const std::string& table, const std::vector<std::string>& columns) override {
    std::string sql = "INSERT INTO " + table + "(", marks;
    for (size_t i = 0; i < columns.size(); ++i) {
      sql += (i ? "," : "") + columns[i];
      marks += i ? ",?" : "?";
    }
    sql += ") VALUES (" + marks + ")";
    // Prepared before BEGIN, so a bad table or column name fails with no transaction open.
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) {
      error = sqlite3_errmsg(db_);
      return false;
    }
    return Exec("BEGIN");
  }
  bool Row(const std::vector<std::optional<std::string>>& values) override {
    // SQLite counts parameters from 1. SQLITE_STATIC makes it keep only the pointer, which holds
    // because the strings outlive the step below and the next row binds every parameter anew.
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i])
        sqlite3_bind_text(stmt_, int(i) + 1, values[i]->data(), int(values[i]->size()), SQLITE_STATIC);
      else
        sqlite3_bind_null(stmt_, int(i) + 1);
    }
    int rc = sqlite3_step(stmt_);
    // Reset comes before the result is looked at: the statement must be idle both for the next
    // row's binds and for the COMMIT below.
    sqlite3_reset(stmt_);
    if (rc != SQLITE_DONE) {
      error = sqlite3_errmsg(db_);
      return false;
    }
    // The count runs on across tables, so a transaction ends at every 200000th row of the whole
    // load, wherever that falls in a table. The prepared statement lives on through the COMMIT.
    if (++count_ % 200000 == 0) return Exec("COMMIT") && Exec("BEGIN");
    return true;
  }
  bool End() override {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    return Exec("COMMIT");
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  long long count_ = 0;
};

class PostgresRows : public Rows {
 public:
  explicit PostgresRows(PGconn* conn) : conn_(conn) {}
  ~PostgresRows() override { PQfinish(conn_); }
  bool Exec(const std::string& sql) override {
    PGresult* r = PQexec(conn_, sql.c_str());
    // A command and a query report success differently, and both kinds pass through here.
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    if (!ok) error = PQerrorMessage(conn_);
    PQclear(r);
    return ok;
  }
  bool Begin(const std::string& table, const std::vector<std::string>& columns) override {
    std::string sql = "COPY " + table + "(";
    for (size_t i = 0; i < columns.size(); ++i) sql += (i ? "," : "") + columns[i];
    sql += ") FROM STDIN";
    PGresult* r = PQexec(conn_, sql.c_str());
    // From here the connection is in copy mode and takes only row data until End.
    bool ok = PQresultStatus(r) == PGRES_COPY_IN;
    if (!ok) error = PQerrorMessage(conn_);
    PQclear(r);
    return ok;
  }
  bool Row(const std::vector<std::optional<std::string>>& values) override {
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) buffer_ += '\t';
      if (!values[i]) {
        // COPY's text format writes NULL as a backslash and N. A value holding those same two
        // characters has its backslash doubled below, so the two stay apart.
        buffer_ += "\\N";
        continue;
      }
      for (char c : *values[i]) {
        // Tab and newline separate columns and rows, so inside a value each becomes a backslash
        // and a letter; a backslash becomes two.
        if (c == '\\' || c == '\t' || c == '\n' || c == '\r') buffer_ += '\\';
        buffer_ += c == '\n' ? 'n' : c == '\r' ? 'r' : c == '\t' ? 't' : c;
      }
    }
    buffer_ += '\n';
    // Rows gather to just over 1 MiB before they are sent, which spares a library call for each
    // row. What is left goes out in End.
    if (buffer_.size() > (1 << 20)) return Flush();
    return true;
  }
  bool End() override {
    if (!Flush()) return false;
    if (PQputCopyEnd(conn_, nullptr) != 1) {
      error = PQerrorMessage(conn_);
      return false;
    }
    // The server's verdict on the copied rows, such as a broken constraint, arrives only here,
    // after the end of the data.
    PGresult* r = PQgetResult(conn_);
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) error = PQerrorMessage(conn_);
    // Results have to be read until null before the connection accepts another command.
    PQclear(r);
    while ((r = PQgetResult(conn_))) PQclear(r);
    return ok;
  }

 private:
  bool Flush() {
    if (buffer_.empty()) return true;
    if (PQputCopyData(conn_, buffer_.data(), int(buffer_.size())) != 1) {
      error = PQerrorMessage(conn_);
      return false;
    }
    buffer_.clear();
    return true;
  }
  PGconn* conn_;
  std::string buffer_;
};

std::string N(long long n) { return std::to_string(n); }

// The catalogue: categories of `perCategory` levels, each level with `places` places.
bool WriteCatalogue(const Options& o) {
  fs::create_directories(o.catalogue);
  std::ofstream categories(fs::path(o.catalogue) / "categories.txt"), levels(fs::path(o.catalogue) / "levels.txt");
  // Rounded up, so a last category may be short: 250 levels at 100 each give (250 + 99) / 100 = 3
  // categories.
  const int categoryCount = (o.levels + o.perCategory - 1) / o.perCategory;
  for (int c = 1; c <= categoryCount; ++c)
    categories << "{\"id\":" << c << ",\"imageName\":\"set" << c << "\",\"price\":0}\n";
  // Levels count from 1, hence the l - 1: at 100 per category, level 100 falls in category 1 and
  // level 101 in category 2. Run picks its players' levels by the same layout.
  for (int l = 1; l <= o.levels; ++l) {
    levels << "{\"id\":" << l << ",\"category_id\":" << (l - 1) / o.perCategory + 1 << ",\"name\":\"Level " << l
           << "\",\"url1\":\"bulk" << l << "a.jpg\",\"url2\":\"bulk" << l << "b.jpg\",\"points\":[";
    // The places run along a diagonal: with five, x goes from -0.4 to 0.4 and y from 0.3 to -0.3,
    // so no two coincide.
    for (int p = 0; p < o.places; ++p)
      levels << (p ? "," : "") << "{\"type\":" << p % 3 << ",\"size\":{\"x\":0.08,\"y\":0.08},\"position\":{\"x\":"
             << -0.4 + 0.2 * p << ",\"y\":" << 0.3 - 0.15 * p << ",\"z\":0}}";
    levels << "]}\n";
  }
  return bool(categories) && bool(levels);
}

// A level's character, the same every run: how often it is won, left, and how long it takes.
struct Character {
  // Quit is the chance that a play ends without a result; win is the chance among the remaining
  // plays only. Seconds is the middle of the range a play's length is drawn from.
  double win, quit, seconds;
};
Character CharacterOf(int level) {
  // Seeded by the level alone, not by --seed, so a level keeps its character whatever the options.
  // The draws give win from 0.45 to just under 0.85, quit from 0.05 to 0.15 and seconds from 25 to
  // 85.
  std::mt19937 r(unsigned(level) * 2654435761u);
  Character c{0.45 + 0.4 * double(r() % 1000) / 1000, 0.05 + 0.1 * double(r() % 1000) / 1000,
              25 + 60 * double(r() % 1000) / 1000};
  // Each override sets a different field, so they can meet: level 8633 is 97 * 89 and gets both
  // win 0.15 and quit 0.45.
  if (level % 97 == 0) c.win = 0.15;     // a level far too hard
  if (level % 89 == 0) c.quit = 0.45;    // one players leave
  if (level % 83 == 0) c.seconds = 105;  // one that takes too long
  return c;
}

// New rows of the sums' tables (the buckets written are not in the database yet).
bool WriteSums(Rows& rows, const SumsDelta& sums) {
  // The values below follow this column list by position, so a change to one needs the same change
  // to the other.
  if (!rows.Begin("level_stats", {"day", "catalogue", "level_id", "plays", "reported", "wins", "hints", "players",
                                  "first_wins", "attempts", "win_times"}))
    return false;
  for (const auto& [key, s] : sums.levels)
    if (!rows.Row({key.day, N(key.catalogue), N(key.levelId), N(s.plays), N(s.reported), N(s.wins), N(s.hints),
                   N(s.players), N(s.firstWins), N(s.attempts), FormatHistogram(s.winTimes)}))
      return false;
  if (!rows.End()) return false;
  // Here the level comes before the day and the version, unlike in level_stats.
  if (!rows.Begin("place_stats", {"level_id", "day", "catalogue", "place", "reported", "found", "find_times"}))
    return false;
  for (const auto& [at, s] : sums.places)
    if (!rows.Row({N(at.first.levelId), at.first.day, N(at.first.catalogue), N(at.second), N(s.reported), N(s.found),
                   FormatHistogram(s.findTimes)}))
      return false;
  return rows.End();
}

// The running totals of each version (-1: every version) up to the day just written, whole.
struct Running {
  // Version, then level, then sums. These live for the whole run and only grow, a day at a time.
  std::map<long long, std::map<long long, LevelSums>> levels;
  std::map<long long, std::map<std::pair<long long, int>, PlaceSums>> places;
};

bool WriteRunning(Rows& rows, Running& running, const SumsDelta& today, const std::string& day, long long catalogue) {
  // Only buckets of one day and one version are added, each to its own version's total and to that
  // of all versions. Taking in a bucket that already spans days or versions would count its plays
  // twice.
  for (const auto& [key, s] : today.levels)
    if (!key.day.empty() && key.catalogue != kAllVersions)
      for (long long c : {key.catalogue, kAllVersions}) running.levels[c][key.levelId].Add(s);
  for (const auto& [at, s] : today.places)
    if (!at.first.day.empty() && at.first.catalogue != kAllVersions)
      for (long long c : {at.first.catalogue, kAllVersions}) running.places[c][{at.first.levelId, at.second}].Add(s);
  // Marks the day as having running totals, once for its version and once for all versions.
  if (!rows.Begin("running_days", {"catalogue", "day"}) || !rows.Row({N(catalogue), day}) ||
      !rows.Row({N(kAllVersions), day}) || !rows.End())
    return false;
  if (!rows.Begin("level_running", {"catalogue", "day", "level_id", "plays", "reported", "wins", "hints", "players",
                                    "first_wins", "attempts", "win_times"}))
    return false;
  // Every level met so far gets a row, also one without plays today: a level played on days 1 and
  // 3 only still has a row for day 2, with day 1's totals. Only the day's own version and the
  // total of all versions are written, so days must come in order and hold one version each.
  for (long long c : {catalogue, kAllVersions})
    for (const auto& [level, s] : running.levels[c])
      if (!rows.Row({N(c), day, N(level), N(s.plays), N(s.reported), N(s.wins), N(s.hints), N(s.players),
                     N(s.firstWins), N(s.attempts), FormatHistogram(s.winTimes)}))
        return false;
  if (!rows.End()) return false;
  if (!rows.Begin("place_running", {"catalogue", "day", "level_id", "place", "reported", "found", "find_times"}))
    return false;
  for (long long c : {catalogue, kAllVersions})
    for (const auto& [at, s] : running.places[c])
      if (!rows.Row({N(c), day, N(at.first), N(at.second), N(s.reported), N(s.found), FormatHistogram(s.findTimes)}))
        return false;
  return rows.End();
}

int Run(const Options& o) {
  auto began = std::chrono::steady_clock::now();
  if (!WriteCatalogue(o)) {
    std::fprintf(stderr, "tavrin-bulkload: cannot write the catalogue in %s\n", o.catalogue.c_str());
    return 1;
  }
  // The store makes (or checks) the schema; then the rows go in over a connection of our own.
  std::string error;
  std::unique_ptr<SessionStore> store = OpenSessionStore(o.db, Waits{1}, error);
  if (!store) {
    std::fprintf(stderr, "tavrin-bulkload: %s\n", error.c_str());
    return 1;
  }
  // The load numbers sessions from 1 without looking for ids already taken, so it goes no further
  // unless the table is empty.
  auto first = store->ListSessions({}, 1, error);
  if (!first || !first->sessions.empty()) {
    std::fprintf(stderr, "tavrin-bulkload: %s\n", first ? "the database holds sessions already" : error.c_str());
    return 1;
  }
  // Two catalogue versions: the first half of the days on an older one.
  if (!store->UseCatalogue("bulk-older", error) || !store->UseCatalogue("bulk-newer", error)) {
    std::fprintf(stderr, "tavrin-bulkload: %s\n", error.c_str());
    return 1;
  }
  auto versions = store->CatalogueVersions(error);
  // The two versions are picked by position, as the last two of the list. The size check also
  // keeps size() - 2 from wrapping round.
  if (!versions || versions->size() < 2) return 1;
  const long long older = (*versions)[versions->size() - 2].number, newer = versions->back().number;
  // The store is let go before the load opens its own connection and perhaps drops tables.
  store.reset();

  std::unique_ptr<Rows> rows;
  if (IsPostgresUrl(o.db)) {
    PGconn* conn = PQconnectdb(o.db.c_str());
    if (PQstatus(conn) != CONNECTION_OK) return 1;
    rows = std::make_unique<PostgresRows>(conn);
    // Commits no longer wait for the log to reach the disk. The result is not checked, since a
    // refusal would only make the load slower.
    rows->Exec("SET synchronous_commit TO off");
  } else {
    sqlite3* db = nullptr;
    if (sqlite3_open(o.db.c_str(), &db) != SQLITE_OK) return 1;
    rows = std::make_unique<SqliteRows>(db);
    // SQLite no longer waits for the disk, so a power cut during the load can damage the file. The
    // setting lasts only as long as this connection.
    rows->Exec("PRAGMA synchronous=OFF");
  }
  // Prints the writer's last error on failure and hands the result on, so it can wrap each step
  // inside a condition.
  auto check = [&](bool ok) {
    if (!ok) std::fprintf(stderr, "tavrin-bulkload: %s\n", rows->error.c_str());
    return ok;
  };
  // With both flags given, --plain decides, as it drops these three tables too.
  if (!o.running && !o.plain) {
    // As the server before the running totals: schema 3 (SQLite) or 4 (PostgreSQL).
    if (!check(rows->Exec("DROP TABLE running_days; DROP TABLE level_running; DROP TABLE place_running;")) ||
        !check(rows->Exec(IsPostgresUrl(o.db) ? "DELETE FROM tavrin_schema; INSERT INTO tavrin_schema VALUES (4)"
                                              : "PRAGMA user_version = 3")))
      return 1;
  }
  if (o.plain) {
    // As the server before the sums: no such tables, schema 2.
    const char* drop = "DROP TABLE running_days; DROP TABLE level_running; DROP TABLE place_running;"
                       " DROP TABLE level_stats; DROP TABLE place_stats; DROP TABLE player_levels;"
                       " DROP TABLE catalogues; ALTER TABLE sessions DROP COLUMN catalogue;"
                       " ALTER TABLE sessions DROP COLUMN attempt;";
    // SQLite keeps its schema number in user_version, PostgreSQL in a table of its own. PostgreSQL
    // also has a function and a table for the sums that SQLite lacks, so they are dropped only
    // there.
    if (!check(rows->Exec(drop)) ||
        !check(rows->Exec(IsPostgresUrl(o.db) ? "DROP FUNCTION tavrin_hist_add(TEXT, TEXT); DROP TABLE sums_pending;"
                                                "DELETE FROM tavrin_schema; INSERT INTO tavrin_schema VALUES (2)"
                                              : "PRAGMA user_version = 2")))
      return 1;
  }

  // All chance in the plays comes from this one generator, so the same build, seed and options
  // give the same plays. An added or removed draw shifts everything after it.
  std::mt19937_64 random(o.seed);
  // From 0 to 0.999999, never 1.
  auto uniform = [&] { return double(random() % 1000000) / 1000000.0; };
  const int categoryCount = (o.levels + o.perCategory - 1) / o.perCategory;
  SumsDelta rollups;  // the buckets of every day, written at the end
  Running running;
  long long sessionId = 0, updateId = 0, players = 0;
  // A day at a time: its sessions, its updates, its players' rows and its buckets.
  for (int day = 0; day < o.days && sessionId < o.sessions; ++day) {
    // The target counts from the first day on, so rounding never loses a session: 100 sessions
    // over 30 days give 3, 6, 10 and so on, and exactly 100 on the last day.
    const long long quota = o.sessions * (day + 1) / o.days;
    char date[32];
    // Every month has 28 days here, so no date is invalid: day 27 is 2026-01-28 and day 28 is
    // 2026-02-01. The limit of 336 days on --days is twelve such months.
    std::snprintf(date, sizeof date, "2026-%02d-%02d", 1 + day / 28, 1 + day % 28);
    // With 30 days, days 0 to 14 use the older version. With a single day the half is 0 and only
    // the newer one is used.
    const long long catalogue = day < o.days / 2 ? older : newer;
    SumsDelta sums;
    struct Update {
      long long session;
      std::string hints, finished, time, timing, received;
    };
    // The day is held in memory because one play yields rows for several tables, while the writer
    // fills one table at a time.
    std::vector<std::vector<std::optional<std::string>>> sessionRows, playerRows;
    std::vector<Update> updates;
    while (sessionId < quota) {
      // Each player is new and plays on one day only, so first plays and first wins are known on
      // the spot, with no look at earlier days.
      const std::string user = "bulk" + N(++players);
      int level = int(random() % unsigned(categoryCount)) * o.perCategory + 1;
      // Stops at the last level when the final category is short: with 250 levels at 100 each, a
      // player who starts at 201 ends at 250, not 300.
      const int last = std::min(o.levels, level + o.perCategory - 1);
      bool playing = true;
      while (playing && level <= last && sessionId < quota) {
        const Character c = CharacterOf(level);
        long long attempt = 0;
        bool won = false;
        SessionFacts facts{level, date, catalogue, std::nullopt};
        // At most five tries at a level. The day's quota can also cut a player short; the next day
        // starts with a new one.
        while (!won && attempt < 5 && sessionId < quota) {
          ++attempt;
          const long long id = ++sessionId;
          char started[48];
          std::snprintf(started, sizeof started, "%s %02d:%02d:%02d", date, int(random() % 24), int(random() % 60),
                        int(random() % 60));
          sessionRows.push_back({N(id), user, N(level), std::string(started), N(catalogue), N(attempt)});
          // The facts are shared by all tries at the level, so the previous try's result has to
          // go, or a play that is left would count as reported.
          facts.last.reset();
          const double roll = uniform();
          if (roll < c.quit) {
            playing = false;  // left the game: no result, and no more levels
          } else {
            // One roll decides among three outcomes. With quit 0.45 and win 0.15, below 0.45 the
            // player leaves, below 0.45 + 0.55 * 0.15 = 0.5325 the play is won, and above that it
            // is lost.
            won = roll < c.quit + (1 - c.quit) * c.win;
            // Between 0.6 and 1.4 times the level's seconds: a level of 105 gives 63 to 147, which
            // is cut to 120 when a win is written.
            const double t = std::max(3.0, c.seconds * (0.6 + 0.8 * uniform()));
            std::string timing = "{\"array\":[";
            for (int p = 0; p < o.places; ++p) {
              // A win has every place found; a lost play finds each with a chance of 0.6. A place
              // not found is written as 0.0, which AddSession counts as reported but not found.
              const bool found = won || uniform() < 0.6;
              char text[16];
              // Finds are spaced evenly inside the play: 60 seconds and five places give 10.0,
              // 20.0, 30.0, 40.0 and 50.0.
              std::snprintf(text, sizeof text, "%.1f", found ? std::min(t, 119.0) * (p + 1) / (o.places + 1) : 0.0);
              timing += std::string(p ? "," : "") + "\"" + text + "\"";
            }
            timing += "]}";
            char seconds[16];
            std::snprintf(seconds, sizeof seconds, "%.1f", won ? std::min(t, 120.0) : 0.0);
            Update u{id, N(long(random() % 3)), won ? "1" : "0", seconds, timing, started};
            // Copied from the update before it is moved away on the next line.
            facts.last = SessionUpdate{N(id), u.hints, u.finished, u.time, u.timing};
            updates.push_back(std::move(u));
          }
          // Every try counts as a play, only the first as a new player, and the winning one
          // carries the number of tries it took. Recount::Session splits them the same way.
          AddSession(sums, facts, 1);
          if (attempt == 1) AddFirstPlay(sums, facts);
          if (won) AddFirstWin(sums, facts, attempt);
          if (!playing) break;
        }
        playerRows.push_back({user, N(level), N(attempt), won ? "1" : "0"});
        // Only a win opens the next level; five losses end the player's run.
        if (!won) playing = false;
        ++level;
      }
    }
    std::vector<std::string> sessionColumns = {"id", "user_id", "level_id", "started", "catalogue", "attempt"};
    // The two columns that --plain dropped from the table stand last, so cutting the list to four
    // removes just those.
    if (o.plain) sessionColumns.resize(4);
    if (!check(rows->Begin("sessions", sessionColumns))) return 1;
    for (auto& r : sessionRows) {
      // Rows were built with all six values; COPY refuses a row with more values than columns.
      r.resize(sessionColumns.size());
      if (!check(rows->Row(r))) return 1;
    }
    if (!check(rows->End())) return 1;
    if (!check(rows->Begin("updates", {"id", "session_id", "sent_session_id", "hints", "finished", "time",
                                       "timingfound", "received"})))
      return 1;
    for (const Update& u : updates)
      if (!check(rows->Row({N(++updateId), N(u.session), N(u.session), u.hints, u.finished, u.time, u.timing,
                            u.received})))
        return 1;
    if (!check(rows->End())) return 1;
    if (!o.plain) {
      if (!check(rows->Begin("player_levels", {"user_id", "level_id", "sessions", "won"}))) return 1;
      for (const auto& r : playerRows)
        if (!check(rows->Row(r))) return 1;
      if (!check(rows->End())) return 1;
      // The day's buckets now; the buckets over all days add up and go in at the end.
      SumsDelta today;
      // A bucket for all days changes with each day, and the writer only inserts, so writing it
      // daily would repeat its key. It is summed in rollups instead, while buckets of a single day
      // are final now.
      for (const auto& [key, s] : sums.levels) {
        if (key.day.empty())
          rollups.levels[key].Add(s);
        else
          today.levels[key] = s;
      }
      for (const auto& [key, s] : sums.places) {
        if (key.first.day.empty())
          rollups.places[key].Add(s);
        else
          today.places[key] = s;
      }
      if (!check(WriteSums(*rows, today))) return 1;
      if (o.running && !check(WriteRunning(*rows, running, today, date, catalogue))) return 1;
    }
    std::fprintf(stderr, "tavrin-bulkload: day %d: %lld sessions\n", day + 1, sessionId);
  }
  if (!o.plain && !check(WriteSums(*rows, rollups))) return 1;
  // The rows brought their own ids, which leaves PostgreSQL's sequences where they were; without
  // this the next insert would take an id already in use. A sequence cannot be set to 0, hence the
  // 1 when there are no updates.
  if (IsPostgresUrl(o.db) &&
      !check(rows->Exec("SELECT setval('sessions_id_seq', " + N(std::max(1LL, sessionId)) +
                        "); SELECT setval('updates_id_seq', " + N(std::max(1LL, updateId)) + "); ANALYZE")))
    return 1;
  // Gathers the statistics the query planner chooses indexes by.
  if (!IsPostgresUrl(o.db) && !check(rows->Exec("ANALYZE"))) return 1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("%lld sessions, %lld updates, %lld players, %d levels in %.1f s\n", sessionId, updateId, players,
              o.levels, seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    // Moves i past the value, so the loop does not read it as a flag.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n%s", flag.c_str(), kUsage);
        std::exit(2);
      }
      return argv[++i];
    };
    auto number = [&](long long low, long long high) {
      std::string text = value();
      char* end = nullptr;
      long long n = std::strtoll(text.c_str(), &end, 10);
      // Catches an empty value, trailing characters as in 12x, and numbers out of range. One too
      // large for long long comes back from strtoll as the largest value, which is above every
      // limit used here.
      if (text.empty() || *end || n < low || n > high) {
        std::fprintf(stderr, "%s must be from %lld to %lld\n", flag.c_str(), low, high);
        std::exit(2);
      }
      return n;
    };
    if (flag == "--db")
      o.db = value();
    else if (flag == "--catalogue")
      o.catalogue = value();
    else if (flag == "--sessions")
      o.sessions = number(1, 1000000000);
    else if (flag == "--levels")
      o.levels = int(number(1, 1000000));
    else if (flag == "--per-category")
      o.perCategory = int(number(1, 100000));
    else if (flag == "--days")
      o.days = int(number(1, 336));
    else if (flag == "--seed")
      o.seed = unsigned(number(0, 1u << 30));
    else if (flag == "--plain")
      o.plain = true;
    else if (flag == "--no-running")
      o.running = false;
    else {
      std::fprintf(stderr, "unknown option %s\n%s", flag.c_str(), kUsage);
      return 2;
    }
  }
  // Zero sessions means the flag was not given, since --sessions itself accepts nothing below 1.
  if (o.db.empty() || o.catalogue.empty() || o.sessions == 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return Run(o);
}
