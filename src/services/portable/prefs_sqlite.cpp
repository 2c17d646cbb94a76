// Preferences in one SQLite file: one row per key, integer or text. WAL journal with full
// sync, and each set is its own committed statement, so an acknowledged write survives a
// killed process. Keys and values only ever reach SQL as bound parameters.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "services/portable/prefs_sqlite.h"

namespace platform {

namespace {

// The kind column: 0 for an integer, 1 for a text.
constexpr int kKindText = 1;
constexpr int kBusyTimeoutMs = 5000;

// The file (or its write-ahead log) is damaged or belongs to another program: set aside, not fatal.
struct NotPrefsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string ParentFolder(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A prepared statement, reset after each use so it never holds a read transaction open.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("preferences: cannot prepare statement: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* Bind(const std::string& key) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    sqlite3_bind_text(stmt_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    return stmt_;
  }
  sqlite3_stmt* Plain() {
    sqlite3_reset(stmt_);
    return stmt_;
  }
  void Done() { sqlite3_reset(stmt_); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

std::string ColumnText(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  if (!text) return "";
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

class Connection {
 public:
  explicit Connection(const std::string& path) {
    int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
      std::string reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close_v2(db_);
      db_ = nullptr;
      throw std::runtime_error("cannot open preferences file " + path + ": " + reason);
    }
  }
  ~Connection() {
    if (db_) sqlite3_close_v2(db_);
  }
  Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection& operator=(Connection&&) = delete;
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

class SqlitePrefs : public Prefs {
 public:
  explicit SqlitePrefs(const std::string& path) : path_(path), db_(Open(path)) {
    get_ = std::make_unique<Statement>(db_.get(), "SELECT kind, int_value, text_value FROM prefs WHERE key = ?1");
    setInt_ = std::make_unique<Statement>(
        db_.get(), "INSERT OR REPLACE INTO prefs (key, kind, int_value, text_value) VALUES (?1, 0, ?2, NULL)");
    setText_ = std::make_unique<Statement>(
        db_.get(), "INSERT OR REPLACE INTO prefs (key, kind, int_value, text_value) VALUES (?1, 1, NULL, ?2)");
    delete_ = std::make_unique<Statement>(db_.get(), "DELETE FROM prefs WHERE key = ?1");
    all_ = std::make_unique<Statement>(db_.get(), "SELECT key, kind, int_value, text_value FROM prefs ORDER BY key");
  }

  std::optional<PrefValue> Get(const std::string& key) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    sqlite3_stmt* stmt = get_->Bind(key);
    std::optional<PrefValue> result;
    if (Step(stmt, "read " + key) == SQLITE_ROW) result = Value(stmt, 0);
    get_->Done();
    return result;
  }

  void SetInt(const std::string& key, int value) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sqlite3_stmt* stmt = setInt_->Bind(key);
    sqlite3_bind_int64(stmt, 2, value);
    Step(stmt, "write " + key);
    setInt_->Done();
  }

  void SetString(const std::string& key, const std::string& value) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sqlite3_stmt* stmt = setText_->Bind(key);
    sqlite3_bind_text(stmt, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    Step(stmt, "write " + key);
    setText_->Done();
  }

  void DeleteKey(const std::string& key) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Step(delete_->Bind(key), "delete " + key);
    delete_->Done();
  }

  std::map<std::string, PrefValue> All() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::map<std::string, PrefValue> result;
    sqlite3_stmt* stmt = all_->Plain();
    while (Step(stmt, "list keys") == SQLITE_ROW) {
      result[ColumnText(stmt, 0)] = Value(stmt, 1);
    }
    all_->Done();
    return result;
  }

  // ---- writes that belong together: one explicit transaction instead of one per set
  bool Transaction(const std::function<void()>& writes) override {
    if (inTransaction_) {  // joins the transaction around it
      writes();
      return !transactionFailed_;
    }
    // IMMEDIATE takes the write lock now, so no write inside can fail for want of it.
    if (!RunSql("BEGIN IMMEDIATE", "begin a transaction")) return false;
    inTransaction_ = true;
    transactionFailed_ = false;
    try {
      writes();
    } catch (...) {
      inTransaction_ = false;
      Rollback();
      throw;
    }
    inTransaction_ = false;
    if (!transactionFailed_ && RunSql("COMMIT", "commit a transaction")) return true;
    Rollback();
    LogError("Preferences: a transaction failed; none of its writes is stored");
    return false;
  }

 private:
  bool RunSql(const char* sql, const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    LogError("Preferences: cannot " + what + ": " + sqlite3_errmsg(db_.get()));
    return false;
  }
  // After some failures (a full disk) SQLite has rolled back already.
  void Rollback() {
    if (!sqlite3_get_autocommit(db_.get())) RunSql("ROLLBACK", "roll a transaction back");
  }
  bool inTransaction_ = false;
  mutable bool transactionFailed_ = false;

  static Connection Open(const std::string& path);

  // The value of a row whose kind, integer and text columns start at `first`.
  static PrefValue Value(sqlite3_stmt* stmt, int first) {
    if (sqlite3_column_int(stmt, first) == kKindText) return ColumnText(stmt, first + 2);
    sqlite3_int64 v = sqlite3_column_int64(stmt, first + 1);
    if (v < INT_MIN || v > INT_MAX) return std::to_string(v);
    return static_cast<int>(v);
  }

  // Runs one step; a failure is logged (the game goes on without the value) and ends the walk.
  int Step(sqlite3_stmt* stmt, const std::string& what) const {
    int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      if (inTransaction_) transactionFailed_ = true;
      LogError("Preferences: cannot " + what + ": " + sqlite3_errmsg(db_.get()));
      return rc;
    }
    return rc;
  }

  std::string path_;
  Connection db_;
  mutable std::mutex mutex_;
  std::unique_ptr<Statement> get_, setInt_, setText_, delete_, all_;
};

void Exec(sqlite3* db, const std::string& path, const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return;
  std::string reason = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT)
    throw NotPrefsError("preferences file " + path + " is not a preferences database: " + reason);
  throw std::runtime_error("cannot open preferences file " + path + ": " + reason);
}

std::string QueryText(sqlite3* db, const char* sql) {
  Statement stmt(db, sql);
  sqlite3_stmt* s = stmt.Plain();
  std::string result = sqlite3_step(s) == SQLITE_ROW ? ColumnText(s, 0) : "";
  stmt.Done();
  return result;
}

// A file with our table must have exactly our columns, and a file with tables but not ours
// is some other program's database. An empty file (no tables) is a new one.
void CheckSchema(sqlite3* db, const std::string& path) {
  Statement info(db, "SELECT name FROM pragma_table_info('prefs') ORDER BY cid");
  sqlite3_stmt* stmt = info.Plain();
  std::string columns;
  while (sqlite3_step(stmt) == SQLITE_ROW) columns += ColumnText(stmt, 0) + ",";
  info.Done();
  if (columns.empty()) {
    if (QueryText(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'") != "0")
      throw NotPrefsError("preferences file " + path + " is not a preferences database: it holds other tables");
    return;
  }
  if (columns != "key,kind,int_value,text_value,")
    throw NotPrefsError("preferences file " + path + " is not a preferences database: table prefs has columns " +
                        columns);
  std::string check = QueryText(db, "PRAGMA quick_check");
  if (check != "ok") throw NotPrefsError("preferences file " + path + " is damaged: " + check);
}

// Rows whose stored SQL type is not the one their kind says (a real number, a blob or NULL
// where an integer or a text belongs, or an unknown kind) were not written by the game. Each is
// moved under key + ".unreadable" as its SQL text, so that nothing reads it as a number while
// the player's value is still there to look at.
void SetAsideOddValues(sqlite3* db) {
  Statement odd(db,
                "SELECT key, CASE WHEN typeof(kind) <> 'integer' OR kind NOT IN (0, 1) THEN 'an unknown kind of value' "
                "ELSE CASE typeof(CASE kind WHEN 0 THEN int_value ELSE text_value END) "
                "WHEN 'real' THEN 'a real number' WHEN 'blob' THEN 'a blob' WHEN 'null' THEN 'NULL' "
                "WHEN 'text' THEN 'a text' ELSE 'an integer' END || "
                "CASE kind WHEN 0 THEN ' where an integer belongs' ELSE ' where a text belongs' END END "
                "FROM prefs WHERE NOT (typeof(kind) = 'integer' AND "
                "((kind = 0 AND typeof(int_value) = 'integer') OR (kind = 1 AND typeof(text_value) = 'text')))");
  std::vector<std::pair<std::string, std::string>> rows;
  for (sqlite3_stmt* s = odd.Plain(); sqlite3_step(s) == SQLITE_ROW;)
    rows.emplace_back(ColumnText(s, 0), ColumnText(s, 1));
  odd.Done();
  if (rows.empty()) return;
  Statement taken(db, "SELECT 1 FROM prefs WHERE key = ?1");
  Statement move(db,
                 "UPDATE prefs SET key = ?2, kind = 1, text_value = quote(CASE WHEN kind = 0 THEN int_value "
                 "WHEN kind = 1 THEN text_value ELSE coalesce(text_value, int_value) END), int_value = NULL "
                 "WHERE key = ?1");
  for (const auto& [key, problem] : rows) {
    std::string aside;
    for (int n = 1;; ++n) {
      aside = key + ".unreadable" + (n == 1 ? "" : "." + std::to_string(n));
      bool used = sqlite3_step(taken.Bind(aside)) == SQLITE_ROW;
      taken.Done();
      if (!used) break;
    }
    sqlite3_stmt* s = move.Bind(key);
    sqlite3_bind_text(s, 2, aside.data(), static_cast<int>(aside.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(s);
    move.Done();
    if (rc != SQLITE_DONE) {
      LogError("Preferences: cannot set \"" + key + "\" aside: " + sqlite3_errmsg(db));
      continue;
    }
    LogWarning("Preference \"" + key + "\" holds " + problem + "; it is kept under \"" + aside + "\"");
  }
}

// Why the file or its folder cannot take the preferences, in the player's words; empty when
// nothing is plainly wrong with either (SQLite's own reason is then the best there is).
std::string WhyNotWritable(const std::string& path, const std::string& folder) {
  if (IsFolder(path)) return path + " is a folder, not a file: move it away or choose another data folder";
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  const std::string& target = exists ? path : folder;
  if (::access(target.c_str(), W_OK) != 0) {
    std::string why = std::strerror(errno);
    return (exists ? "the file " + path : "the data folder " + folder) + " cannot be written (" + why +
           "): choose another data folder with --data-dir";
  }
  return "";
}

Connection SqlitePrefs::Open(const std::string& path) {
  std::string folder = ParentFolder(path);
  if (!IsFolder(folder))
    throw std::runtime_error("cannot open preferences file " + path + ": folder " + folder + " does not exist");
  if (std::string why = WhyNotWritable(path, folder); !why.empty())
    throw std::runtime_error("cannot open preferences file " + path + ": " + why);
  Connection conn(path);
  sqlite3* db = conn.get();
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // Until the file is known to be ours and sound, closing must not fold a damaged
  // write-ahead log into it.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // Reading the schema first tells a foreign file apart before anything is written to it.
  Exec(db, path, "SELECT count(*) FROM sqlite_master");
  CheckSchema(db, path);
  if (QueryText(db, "PRAGMA journal_mode=WAL") != "wal")
    LogWarning("Preferences: " + path + " cannot use a write-ahead journal; writes are slower");
  Exec(db, path, "PRAGMA synchronous=FULL");
  Exec(db, path,
       "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY, kind INTEGER NOT NULL, int_value INTEGER, "
       "text_value TEXT)");
  SetAsideOddValues(db);
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  return conn;
}

// Renames `file` (when it exists) to file + ".bad", or ".bad.2" and on when that is taken.
std::string SetAside(const std::string& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return "";
  for (int n = 1; n < 1000; ++n) {
    std::string aside = file + ".bad" + (n == 1 ? "" : "." + std::to_string(n));
    if (::lstat(aside.c_str(), &st) == 0) continue;
    if (std::rename(file.c_str(), aside.c_str()) == 0) return aside;
    break;
  }
  throw std::runtime_error("cannot set the damaged preferences file " + file + " aside");
}

}  // namespace

std::unique_ptr<Prefs> OpenSqlitePrefs(const std::string& path) {
  try {
    return std::make_unique<SqlitePrefs>(path);
  } catch (const NotPrefsError& damaged) {
    std::string problem = damaged.what();
    // A damaged write-ahead log first costs only itself: the main file holds everything up to
    // the last checkpoint.
    if (std::string wal = SetAside(path + "-wal"); !wal.empty()) {
      SetAside(path + "-shm");
      LogError("Preferences: " + problem + "; the write-ahead log is kept as " + wal);
      try {
        return std::make_unique<SqlitePrefs>(path);
      } catch (const NotPrefsError& still) {
        problem = still.what();
      }
    }
    std::string aside = SetAside(path);
    SetAside(path + "-wal");
    SetAside(path + "-shm");
    SetAside(path + "-journal");
    LogError("Preferences: " + problem + "; the file is kept as " + aside + " and a fresh one is used");
    return std::make_unique<SqlitePrefs>(path);
  }
}

}  // namespace platform
