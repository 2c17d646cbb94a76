// SQLite behind SessionStore: two tables, bound parameters only.
#include "session_store.h"

#include <sqlite3.h>

#include <ctime>

#include "options.h"

namespace devserver {

namespace {

const char* kSchema =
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
    "  received TEXT NOT NULL);";

// A prepared statement that finalizes itself.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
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

nlohmann::ordered_json TextColumn(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return nullptr;
  const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return std::string(text, size_t(sqlite3_column_bytes(stmt, column)));
}

std::string Failure(sqlite3* db, const char* what) {
  return std::string(what) + ": " + sqlite3_errmsg(db);
}

}  // namespace

std::string LocalDateTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::unique_ptr<SessionStore> SessionStore::Open(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           nullptr);
  if (rc != SQLITE_OK) {
    error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);  // another process (a QA script) may be reading
  char* message = nullptr;
  if (sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, &message) != SQLITE_OK ||
      sqlite3_exec(db, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
    error = "cannot prepare " + path + ": " + (message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    sqlite3_close(db);
    return nullptr;
  }
  return std::unique_ptr<SessionStore>(new SessionStore(db));
}

SessionStore::~SessionStore() { sqlite3_close(db_); }

std::optional<long long> SessionStore::StartSession(const std::optional<std::string>& userId,
                                                    long long levelId, std::string& error) {
  std::lock_guard lock(mutex_);
  Statement insert(db_, "INSERT INTO sessions(user_id, level_id, started) VALUES (?1, ?2, ?3)");
  if (!insert.ok()) {
    error = Failure(db_, "start session");
    return std::nullopt;
  }
  insert.BindText(1, userId);
  sqlite3_bind_int64(insert.get(), 2, levelId);
  insert.BindText(3, LocalDateTimeNow());
  if (sqlite3_step(insert.get()) != SQLITE_DONE) {
    error = Failure(db_, "start session");
    return std::nullopt;
  }
  return sqlite3_last_insert_rowid(db_);
}

bool SessionStore::AddUpdate(const SessionUpdate& update, std::string& error) {
  std::lock_guard lock(mutex_);
  // The session is matched now: an id that names no session stays an orphan for good.
  Statement insert(db_,
                   "INSERT INTO updates(session_id, sent_session_id, hints, finished, time,"
                   " timingfound, received)"
                   " VALUES ((SELECT id FROM sessions WHERE id = ?1), ?2, ?3, ?4, ?5, ?6, ?7)");
  if (!insert.ok()) {
    error = Failure(db_, "update session");
    return false;
  }
  std::optional<long long> id = update.sessionId ? ParseDecimal(*update.sessionId) : std::nullopt;
  if (id)
    sqlite3_bind_int64(insert.get(), 1, *id);
  else
    sqlite3_bind_null(insert.get(), 1);
  insert.BindText(2, update.sessionId);
  insert.BindText(3, update.hints);
  insert.BindText(4, update.finished);
  insert.BindText(5, update.time);
  insert.BindText(6, update.timingfound);
  insert.BindText(7, LocalDateTimeNow());
  if (sqlite3_step(insert.get()) != SQLITE_DONE) {
    error = Failure(db_, "update session");
    return false;
  }
  return true;
}

std::optional<nlohmann::ordered_json> SessionStore::ListSessions(std::string& error) {
  std::lock_guard lock(mutex_);
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  // Real sessions first (with updates, in arrival order), then orphans, each on its own.
  Statement query(db_,
                  "SELECT s.id, s.user_id, s.level_id, s.started,"
                  "       u.id, u.hints, u.finished, u.time, u.timingfound, u.received"
                  " FROM sessions s LEFT JOIN updates u ON u.session_id = s.id"
                  " ORDER BY s.id, u.id");
  Statement orphans(db_,
                    "SELECT sent_session_id, hints, finished, time, timingfound, received"
                    " FROM updates WHERE session_id IS NULL ORDER BY id");
  if (!query.ok() || !orphans.ok()) {
    error = Failure(db_, "list sessions");
    return std::nullopt;
  }
  int rc;
  while ((rc = sqlite3_step(query.get())) == SQLITE_ROW) {
    sqlite3_stmt* row = query.get();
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
  while ((rc = sqlite3_step(orphans.get())) == SQLITE_ROW) {
    sqlite3_stmt* row = orphans.get();
    nlohmann::ordered_json update = {{"sessionId", TextColumn(row, 0)}, {"hints", TextColumn(row, 1)},
                             {"finished", TextColumn(row, 2)},  {"time", TextColumn(row, 3)},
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

}  // namespace devserver
