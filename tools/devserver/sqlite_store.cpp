// SQLite behind SessionStore: one connection, statements prepared once, bound parameters
// only. Every commit is synced (WAL with synchronous FULL), so an answered post is on disk.
#include <sqlite3.h>

#include <mutex>

#include "options.h"
#include "session_store.h"

namespace devserver {

namespace {

// Schema steps in order; PRAGMA user_version counts those applied. Files made before the
// version was kept hold the first step's tables already, which IF NOT EXISTS allows for.
const char* kMigrations[] = {
    "CREATE TABLE IF NOT EXISTS sessions("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  user_id TEXT,"
    "  level_id INTEGER NOT NULL,"
    "  started TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS updates("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  session_id INTEGER REFERENCES sessions(id),"  // null for an orphan
    "  sent_session_id TEXT,"
    "  hints TEXT, finished TEXT, time TEXT, timingfound TEXT,"
    "  received TEXT NOT NULL);",
    "CREATE INDEX IF NOT EXISTS updates_by_session ON updates(session_id, id);"
    "CREATE INDEX IF NOT EXISTS sessions_by_level ON sessions(level_id);",
};

const char* kStart = "INSERT INTO sessions(user_id, level_id, started) VALUES (?1, ?2, ?3)";
// A start stored later than it was answered, under the id it was answered with.
const char* kStartAt = "INSERT OR IGNORE INTO sessions(id, user_id, level_id, started) VALUES (?4, ?1, ?2, ?3)";
// The session is matched now: an id that names no session stays an orphan for good.
const char* kUpdate =
    "INSERT INTO updates(session_id, sent_session_id, hints, finished, time, timingfound,"
    " received) VALUES ((SELECT id FROM sessions WHERE id = ?1), ?2, ?3, ?4, ?5, ?6, ?7)";
const char* kList =
    "SELECT s.id, s.user_id, s.level_id, s.started,"
    "       u.id, u.hints, u.finished, u.time, u.timingfound, u.received"
    " FROM sessions s LEFT JOIN updates u ON u.session_id = s.id ORDER BY s.id, u.id";
const char* kOrphans =
    "SELECT sent_session_id, hints, finished, time, timingfound, received"
    " FROM updates WHERE session_id IS NULL ORDER BY id";
const char* kPlays =
    "SELECT s.user_id, s.level_id, u.id, u.hints, u.finished, u.time, u.timingfound"
    " FROM sessions s LEFT JOIN updates u"
    "   ON u.id = (SELECT max(id) FROM updates WHERE session_id = s.id)"
    " ORDER BY s.id";

// A statement prepared once and reset after every use.
class Statement {
 public:
  Statement() = default;
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool Prepare(sqlite3* db, const char* sql) {
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) == SQLITE_OK;
  }
  sqlite3_stmt* get() const { return stmt_; }

  void BindText(int index, const std::optional<std::string>& text) {
    if (text)
      sqlite3_bind_text(stmt_, index, text->data(), int(text->size()), SQLITE_TRANSIENT);
    else
      sqlite3_bind_null(stmt_, index);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Resets a statement and clears its bindings when the scope ends.
struct Reset {
  sqlite3_stmt* stmt;
  ~Reset() {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};

std::optional<std::string> Text(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
  const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return std::string(text, size_t(sqlite3_column_bytes(stmt, column)));
}

nlohmann::ordered_json TextColumn(sqlite3_stmt* stmt, int column) {
  std::optional<std::string> text = Text(stmt, column);
  if (!text) return nullptr;
  return *text;
}

std::string Failure(sqlite3* db, const char* what) { return std::string(what) + ": " + sqlite3_errmsg(db); }

bool Exec(sqlite3* db, const std::string& sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

bool Migrate(sqlite3* db, std::string& error) {
  if (!Exec(db, "BEGIN IMMEDIATE", error)) return false;
  Statement version;
  int have = 0;
  if (version.Prepare(db, "PRAGMA user_version") && sqlite3_step(version.get()) == SQLITE_ROW)
    have = sqlite3_column_int(version.get(), 0);
  const int want = int(std::size(kMigrations));
  if (have > want) {
    error = "the database was made by a newer server (schema " + std::to_string(have) + ")";
    Exec(db, "ROLLBACK", error);
    return false;
  }
  for (int step = have; step < want; ++step) {
    if (!Exec(db, kMigrations[step], error)) {
      std::string ignored;
      Exec(db, "ROLLBACK", ignored);
      return false;
    }
  }
  return Exec(db, "PRAGMA user_version = " + std::to_string(want), error) && Exec(db, "COMMIT", error);
}

class SqliteStore : public SessionStore {
 public:
  explicit SqliteStore(sqlite3* db) : connection_{db}, db_(db) {}

  bool Prepare(std::string& error) {
    for (auto [statement, sql] : {std::pair{&start_, kStart},
                                  {&startAt_, kStartAt},
                                  {&update_, kUpdate},
                                  {&list_, kList},
                                  {&orphans_, kOrphans},
                                  {&plays_, kPlays}}) {
      if (!statement->Prepare(db_, sql)) {
        error = Failure(db_, "prepare");
        return false;
      }
    }
    return true;
  }

  std::optional<long long> StartSession(const std::optional<std::string>& userId, long long levelId, std::string& error,
                                        const Arrival* arrival) override {
    std::lock_guard lock(mutex_);
    Statement& insert = arrival ? startAt_ : start_;
    Reset reset{insert.get()};
    insert.BindText(1, userId);
    sqlite3_bind_int64(insert.get(), 2, levelId);
    insert.BindText(3, arrival ? arrival->when : LocalDateTimeNow());
    if (arrival) sqlite3_bind_int64(insert.get(), 4, arrival->sessionId);
    if (sqlite3_step(insert.get()) != SQLITE_DONE) {
      error = Failure(db_, "start session");
      return std::nullopt;
    }
    return arrival ? arrival->sessionId : sqlite3_last_insert_rowid(db_);
  }

  bool AddUpdate(const SessionUpdate& update, std::string& error, const Arrival* arrival) override {
    std::lock_guard lock(mutex_);
    Reset reset{update_.get()};
    std::optional<long long> id = update.sessionId ? ParseDecimal(*update.sessionId) : std::nullopt;
    if (id)
      sqlite3_bind_int64(update_.get(), 1, *id);
    else
      sqlite3_bind_null(update_.get(), 1);
    update_.BindText(2, update.sessionId);
    update_.BindText(3, update.hints);
    update_.BindText(4, update.finished);
    update_.BindText(5, update.time);
    update_.BindText(6, update.timingfound);
    update_.BindText(7, arrival ? arrival->when : LocalDateTimeNow());
    if (sqlite3_step(update_.get()) != SQLITE_DONE) {
      error = Failure(db_, "update session");
      return false;
    }
    return true;
  }

  std::optional<nlohmann::ordered_json> ListSessions(std::string& error) override {
    std::lock_guard lock(mutex_);
    Reset resetList{list_.get()}, resetOrphans{orphans_.get()};
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    int rc;
    while ((rc = sqlite3_step(list_.get())) == SQLITE_ROW) {
      sqlite3_stmt* row = list_.get();
      long long id = sqlite3_column_int64(row, 0);
      if (list.empty() || list.back()["id"] != id) {
        list.push_back({{"id", id},
                        {"userId", TextColumn(row, 1)},
                        {"levelId", sqlite3_column_int64(row, 2)},
                        {"started", TextColumn(row, 3)},
                        {"updates", nlohmann::ordered_json::array()}});
      }
      if (sqlite3_column_type(row, 4) != SQLITE_NULL) {
        list.back()["updates"].push_back({{"hints", TextColumn(row, 5)},
                                          {"finished", TextColumn(row, 6)},
                                          {"time", TextColumn(row, 7)},
                                          {"timingfound", TextColumn(row, 8)},
                                          {"received", TextColumn(row, 9)}});
      }
    }
    if (rc != SQLITE_DONE) {
      error = Failure(db_, "list sessions");
      return std::nullopt;
    }
    while ((rc = sqlite3_step(orphans_.get())) == SQLITE_ROW) {
      sqlite3_stmt* row = orphans_.get();
      nlohmann::ordered_json update = {{"sessionId", TextColumn(row, 0)},   {"hints", TextColumn(row, 1)},
                                       {"finished", TextColumn(row, 2)},    {"time", TextColumn(row, 3)},
                                       {"timingfound", TextColumn(row, 4)}, {"received", TextColumn(row, 5)}};
      list.push_back({{"id", 0},
                      {"userId", nullptr},
                      {"levelId", nullptr},
                      {"started", nullptr},
                      {"updates", nlohmann::ordered_json::array({update})}});
    }
    if (rc != SQLITE_DONE) {
      error = Failure(db_, "list sessions");
      return std::nullopt;
    }
    return list;
  }

  std::optional<std::vector<Play>> Plays(std::string& error) override {
    std::lock_guard lock(mutex_);
    Reset reset{plays_.get()};
    std::vector<Play> plays;
    int rc;
    while ((rc = sqlite3_step(plays_.get())) == SQLITE_ROW) {
      sqlite3_stmt* row = plays_.get();
      plays.push_back({Text(row, 0), sqlite3_column_int64(row, 1), sqlite3_column_type(row, 2) != SQLITE_NULL,
                       Text(row, 3), Text(row, 4), Text(row, 5), Text(row, 6)});
    }
    if (rc != SQLITE_DONE) {
      error = Failure(db_, "read plays");
      return std::nullopt;
    }
    return plays;
  }

 private:
  // Closes the connection after the statements (declared below it) are finalized.
  struct Connection {
    sqlite3* db;
    ~Connection() { sqlite3_close(db); }
  };

  std::mutex mutex_;  // one connection shared by the server's worker threads
  Connection connection_;
  sqlite3* db_;
  Statement start_, startAt_, update_, list_, orphans_, plays_;
};

}  // namespace

std::unique_ptr<SessionStore> OpenSqliteStore(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);  // another process (a QA script) may be reading
  std::string message;
  if (!Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", message) || !Migrate(db, message)) {
    error = "cannot prepare " + path + ": " + message;
    sqlite3_close(db);
    return nullptr;
  }
  auto store = std::make_unique<SqliteStore>(db);
  if (!store->Prepare(message)) {
    error = "cannot prepare " + path + ": " + message;
    return nullptr;
  }
  return store;
}

}  // namespace devserver
