// SQLite behind SessionStore: one connection, statements prepared once, bound parameters
// only. Every commit is synced (WAL with synchronous FULL), so an answered post is on disk.
#include <sqlite3.h>

#include <atomic>
#include <charconv>
#include <memory>
#include <mutex>

#include <map>

#include "options.h"
#include "session_store.h"
#include "store_sql.h"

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
    kSumsSchemaSqlite,  // and the sums built from the sessions already stored
    kRunningSchemaSqlite,  // and the running totals built from the sums' day rows
};
const int kSumsStep = 2, kRunningStep = 3;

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

std::string Failure(sqlite3* db, const char* what) { return std::string(what) + ": " + sqlite3_errmsg(db); }

bool Exec(sqlite3* db, const std::string& sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

bool Rebuild(sqlite3* db, std::string& error);
bool BuildRunning(sqlite3* db, std::string& error);

bool Migrate(sqlite3* db, std::string& error) {
  if (!Exec(db, "BEGIN IMMEDIATE", error)) return false;
  Statement version;
  int have = 0;
  if (version.Prepare(db, "PRAGMA user_version") && sqlite3_step(version.get()) == SQLITE_ROW)
    have = sqlite3_column_int(version.get(), 0);
  sqlite3_reset(version.get());  // a statement left running would keep a step from dropping a table
  const int want = int(std::size(kMigrations));
  if (have > want) {
    error = "the database was made by a newer server (schema " + std::to_string(have) + ")";
    Exec(db, "ROLLBACK", error);
    return false;
  }
  for (int step = have; step < want; ++step) {
    if (!Exec(db, kMigrations[step], error) || (step == kSumsStep && !Rebuild(db, error)) ||
        (step == kRunningStep && !BuildRunning(db, error))) {
      std::string ignored;
      Exec(db, "ROLLBACK", ignored);
      return false;
    }
  }
  return Exec(db, "PRAGMA user_version = " + std::to_string(want), error) && Exec(db, "COMMIT", error);
}

// The shared statements on the one connection, each prepared the first time it is run.
class SqliteConnection : public SqlConnection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}

  bool Run(const Sql& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows, long long* changed,
           std::string& error) override {
    auto keep = [&](const SqlRow& row) {
      if (rows) rows->push_back(row);
    };
    if (!Step(sql, params, keep, error)) return false;
    if (changed) *changed = sqlite3_changes64(db_);
    return true;
  }

  bool RunEach(const Sql& sql, const std::vector<SqlValue>& params, const std::function<void(const SqlRow&)>& each,
               std::string& error) override {
    return Step(sql, params, each, error);
  }

 private:
  template <typename Each>
  bool Step(const Sql& sql, const std::vector<SqlValue>& params, const Each& each, std::string& error) {
    const char* key = *sql.name ? sql.name : sql.text;
    std::unique_ptr<Statement>& statement = statements_[key];
    if (!statement) {
      statement = std::make_unique<Statement>();
      if (!statement->Prepare(db_, sql.text)) {
        error = Failure(db_, *sql.name ? sql.name : "statement");
        statements_.erase(key);
        return false;
      }
    }
    sqlite3_stmt* stmt = statement->get();
    Reset reset{stmt};
    for (size_t i = 0; i < params.size(); ++i) {
      const int index = int(i) + 1;
      if (const auto* n = std::get_if<long long>(&params[i]))
        sqlite3_bind_int64(stmt, index, *n);
      else if (const auto* t = std::get_if<std::string>(&params[i]))
        sqlite3_bind_text(stmt, index, t->data(), int(t->size()), SQLITE_TRANSIENT);
      else
        sqlite3_bind_null(stmt, index);
    }
    int rc;
    SqlRow row;  // one row, its texts' room kept from row to row
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      const int n = sqlite3_column_count(stmt);
      row.resize(size_t(n));
      for (int c = 0; c < n; ++c) {
        const int type = sqlite3_column_type(stmt, c);
        if (type == SQLITE_NULL) {
          row[size_t(c)].reset();
          continue;
        }
        if (!row[size_t(c)]) row[size_t(c)].emplace();
        if (type == SQLITE_INTEGER) {
          // The digits written here rather than by SQLite, which makes a text of its own for each.
          char digits[24];
          const auto written = std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(stmt, c));
          row[size_t(c)]->assign(digits, written.ptr);
          continue;
        }
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        row[size_t(c)]->assign(text, size_t(sqlite3_column_bytes(stmt, c)));
      }
      each(row);
    }
    if (rc != SQLITE_DONE) {
      error = Failure(db_, *sql.name ? sql.name : "statement");
      return false;
    }
    return true;
  }

  sqlite3* db_;
  std::map<std::string, std::unique_ptr<Statement>> statements_;
};

// tavrin_hist_add(a, b): two stored histograms added element by element.
void HistAdd(sqlite3_context* context, int, sqlite3_value** values) {
  auto text = [](sqlite3_value* v) {
    const unsigned char* t = sqlite3_value_text(v);
    return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_value_bytes(v))) : std::string();
  };
  std::string sum = AddHistogramTexts(text(values[0]), text(values[1]));
  sqlite3_result_text(context, sum.data(), int(sum.size()), SQLITE_TRANSIENT);
}

bool Rebuild(sqlite3* db, std::string& error) {
  SqliteConnection connection(db);
  return RebuildSumsIn(connection, error);
}

// The place rows are read a day at a time: an index for that, for the build only.
bool BuildRunning(sqlite3* db, std::string& error) {
  if (!Exec(db, "CREATE INDEX running_build ON place_stats(day)", error)) return false;
  bool built;
  {
    SqliteConnection connection(db);
    built = BuildRunningIn(connection, error);
  }
  return built && Exec(db, "DROP INDEX running_build", error);
}

class SqliteStore : public SessionStore {
 public:
  // `reader`: a second connection to the same file for the listing and the dashboard, so
  // that (the journal being WAL) reading never holds up a post; or the one connection.
  SqliteStore(sqlite3* db, sqlite3* reader)
      : connection_{db}, readerConnection_{reader}, db_(db), reader_(reader), sql_(db), readSql_(reader ? reader : db) {}

  bool UseCatalogue(const std::string& version, std::string& error) override {
    std::optional<long long> number;
    if (!Write([&](SqlConnection& db) { return (number = UseCatalogueIn(db, version, error)).has_value(); }, error))
      return false;
    catalogue_ = *number;
    return true;
  }

  std::optional<long long> StartSession(const std::optional<std::string>& userId, long long levelId, std::string& error,
                                        const Arrival* arrival) override {
    std::optional<long long> id;
    if (!Write(
            [&](SqlConnection& db) {
              return (id = StartSessionIn(db, catalogue_.load(), userId, levelId, error, arrival)).has_value();
            },
            error))
      return std::nullopt;
    return id;
  }

  bool AddUpdate(const SessionUpdate& update, std::string& error, const Arrival* arrival) override {
    return Write([&](SqlConnection& db) { return AddUpdateIn(db, update, error, arrival); }, error);
  }

  std::optional<SessionPage> ListSessions(const SessionCursor& after, int limit, std::string& error) override {
    return Read([&](SqlConnection& db) { return ListSessionsIn(db, after, limit, error); }, error);
  }

  std::optional<std::vector<std::pair<long long, LevelSums>>> ReadLevelSums(const FigureQuery& query,
                                                                            std::string& error) override {
    return Read([&](SqlConnection& db) { return ReadLevelSumsIn(db, query, error); }, error);
  }

  std::optional<std::vector<PlaceSums>> ReadPlaceSums(long long levelId, const FigureQuery& query,
                                                      std::string& error) override {
    return Read([&](SqlConnection& db) { return ReadPlaceSumsIn(db, levelId, query, error); }, error);
  }

  std::optional<ViewSums> ReadView(const FigureQuery& query, const std::vector<long long>& placeLevels,
                                   std::string& error) override {
    return Read([&](SqlConnection& db) { return ReadViewIn(db, query, placeLevels, error); }, error);
  }

  std::optional<std::vector<CatalogueVersion>> CatalogueVersions(std::string& error) override {
    return Read([&](SqlConnection& db) { return CatalogueVersionsIn(db, error); }, error);
  }

  std::optional<SumsDelta> AllSums(std::string& error) override {
    return Read([&](SqlConnection& db) { return AllSumsIn(db, error); }, error);
  }

 private:
  // `steps` inside one transaction that commits only when they all succeeded.
  template <typename Steps>
  bool Write(Steps steps, std::string& error) {
    std::lock_guard lock(mutex_);
    if (!Exec(db_, "BEGIN IMMEDIATE", error)) return false;
    if (!steps(sql_)) {
      std::string ignored;
      Exec(db_, "ROLLBACK", ignored);
      return false;
    }
    if (Exec(db_, "COMMIT", error)) return true;
    std::string ignored;
    Exec(db_, "ROLLBACK", ignored);
    return false;
  }

  // A read in one snapshot.
  template <typename Steps>
  auto Read(Steps steps, std::string& error) -> decltype(steps(std::declval<SqlConnection&>())) {
    std::lock_guard lock(reader_ ? readMutex_ : mutex_);
    sqlite3* db = reader_ ? reader_ : db_;
    if (!Exec(db, "BEGIN", error)) return std::nullopt;
    auto result = steps(readSql_);
    std::string ignored;
    Exec(db, "COMMIT", ignored);
    return result;
  }

  // Closes the connection after the statements (declared below it) are finalized.
  struct Connection {
    sqlite3* db;
    ~Connection() { sqlite3_close(db); }
  };

  std::mutex mutex_;      // one writing connection shared by the server's worker threads
  std::mutex readMutex_;  // and one reading
  Connection connection_, readerConnection_;
  sqlite3* db_;
  sqlite3* reader_;
  SqliteConnection sql_, readSql_;
  std::atomic<long long> catalogue_{0};
};

}  // namespace

std::unique_ptr<SessionStore> OpenSqliteStore(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);  // another process (a QA script) may be reading
  sqlite3_create_function(db, "tavrin_hist_add", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, HistAdd, nullptr,
                          nullptr);
  std::string message;
  if (!Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", message) || !Migrate(db, message)) {
    error = "cannot prepare " + path + ": " + message;
    sqlite3_close(db);
    return nullptr;
  }
  // The reading connection, once the schema is there; without it (a file system without the
  // shared memory WAL needs) reads share the writing connection.
  sqlite3* reader = nullptr;
  // Each connection is used under a lock of ours, so SQLite's own locking is left out.
  if (sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(reader, 5000);
    // A view reads a few MB of sums (a row per level played, two days of running totals):
    // kept in the reader's page cache rather than read again from the file for each view.
    std::string ignored;
    Exec(reader, "PRAGMA cache_size = -32768", ignored);
  } else {
    sqlite3_close(reader);
    reader = nullptr;
  }
  return std::make_unique<SqliteStore>(db, reader);
}

}  // namespace devserver
