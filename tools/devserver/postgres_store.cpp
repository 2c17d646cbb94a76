// PostgreSQL behind SessionStore: a small pool of connections, each with the statements
// prepared once, bound parameters only. Commits are synchronous, so an answered post is on
// the database server's disk. Several server copies may share one database.
#include <libpq-fe.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include <atomic>
#include <map>

#include "options.h"
#include "session_store.h"
#include "store_sql.h"

namespace devserver {

namespace {

// Schema steps in order; tavrin_schema holds how many were applied.
const char* kMigrations[] = {
    "CREATE TABLE sessions("
    "  id BIGSERIAL PRIMARY KEY,"
    "  user_id TEXT,"
    "  level_id BIGINT NOT NULL,"
    "  started TEXT NOT NULL);"
    "CREATE TABLE updates("
    "  id BIGSERIAL PRIMARY KEY,"
    "  session_id BIGINT REFERENCES sessions(id),"  // null for an orphan
    "  sent_session_id TEXT,"
    "  hints TEXT, finished TEXT, time TEXT, timingfound TEXT,"
    "  received TEXT NOT NULL);",
    "CREATE INDEX updates_by_session ON updates(session_id, id);"
    "CREATE INDEX sessions_by_level ON sessions(level_id);",
    kSumsSchemaPostgres,  // and the sums built from the sessions already stored
};
const int kSumsStep = 2;

// Any fixed number: copies starting together take turns at the schema.
const char* kSchemaLock = "SELECT pg_advisory_xact_lock(727468)";

// A result that clears itself.
struct Result {
  PGresult* res;
  explicit Result(PGresult* r) : res(r) {}
  ~Result() { PQclear(res); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  bool Ok() const {
    ExecStatusType status = PQresultStatus(res);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }
  int Rows() const { return PQntuples(res); }
  bool Null(int row, int column) const { return PQgetisnull(res, row, column); }
  std::optional<std::string> Text(int row, int column) const {
    if (Null(row, column)) return std::nullopt;
    return std::string(PQgetvalue(res, row, column), size_t(PQgetlength(res, row, column)));
  }
  nlohmann::ordered_json Json(int row, int column) const {
    std::optional<std::string> text = Text(row, column);
    if (!text) return nullptr;
    return *text;
  }
  long long Int(int row, int column) const { return std::strtoll(PQgetvalue(res, row, column), nullptr, 10); }
};

std::string Message(PGconn* conn) {
  std::string text = PQerrorMessage(conn);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

bool Exec(PGconn* conn, const char* sql, std::string& error) {
  Result r(PQexec(conn, sql));
  if (r.Ok()) return true;
  error = Message(conn);
  return false;
}

// The shared statements on one connection, prepared when it was made ready.
class PgConnection : public SqlConnection {
 public:
  explicit PgConnection(PGconn* conn, bool prepared = true) : conn_(conn), prepared_(prepared) {}

  bool Run(const Sql& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows, long long* changed,
           std::string& error) override {
    return Exec(sql, params, rows, nullptr, changed, error);
  }

  bool RunEach(const Sql& sql, const std::vector<SqlValue>& params, const std::function<void(const SqlRow&)>& each,
               std::string& error) override {
    return Exec(sql, params, nullptr, &each, nullptr, error);
  }

 private:
  bool Exec(const Sql& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows,
            const std::function<void(const SqlRow&)>* each, long long* changed, std::string& error) {
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      if (const auto* n = std::get_if<long long>(&params[i])) {
        texts[i] = std::to_string(*n);
        values[i] = texts[i].c_str();
      } else if (const auto* t = std::get_if<std::string>(&params[i])) {
        // PostgreSQL text cannot hold a NUL byte; the routes refuse such fields before they
        // come here, and this keeps a caller that does not from having the text cut short.
        if (t->find('\0') != std::string::npos) {
          error = "a text field holds a NUL byte";
          return false;
        }
        values[i] = t->c_str();
      } else {
        values[i] = nullptr;
      }
    }
    const char* text = sql.postgresText ? sql.postgresText : sql.text;
    Result r(prepared_ && *sql.name ? PQexecPrepared(conn_, sql.name, int(values.size()), values.data(), nullptr, nullptr, 0)
                       : PQexecParams(conn_, text, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    if (!r.Ok()) {
      error = std::string(*sql.name ? sql.name : "statement") + ": " + Message(conn_);
      return false;
    }
    if (rows || each) {
      const int columns = PQnfields(r.res);
      SqlRow row(static_cast<size_t>(columns));
      for (int i = 0; i < r.Rows(); ++i) {
        for (int c = 0; c < columns; ++c) {
          if (r.Null(i, c))
            row[size_t(c)].reset();
          else
            row[size_t(c)].emplace(PQgetvalue(r.res, i, c), size_t(PQgetlength(r.res, i, c)));
        }
        if (rows) rows->push_back(row);
        if (each) (*each)(row);
      }
    }
    if (changed) *changed = std::strtoll(PQcmdTuples(r.res), nullptr, 10);
    return true;
  }

  PGconn* conn_;
  bool prepared_;
};

bool Migrate(PGconn* conn, std::string& error) {
  if (!Exec(conn, "BEGIN", error)) return false;
  auto fail = [&] {
    std::string ignored;
    Exec(conn, "ROLLBACK", ignored);
    return false;
  };
  if (!Exec(conn, kSchemaLock, error) ||
      !Exec(conn, "CREATE TABLE IF NOT EXISTS tavrin_schema(version INTEGER NOT NULL)", error))
    return fail();
  Result version(PQexec(conn, "SELECT coalesce(max(version), 0) FROM tavrin_schema"));
  if (!version.Ok()) {
    error = Message(conn);
    return fail();
  }
  const int have = int(version.Int(0, 0)), want = int(std::size(kMigrations));
  if (have > want) {
    error = "the database was made by a newer server (schema " + std::to_string(have) + ")";
    return fail();
  }
  for (int step = have; step < want; ++step) {
    if (!Exec(conn, kMigrations[step], error)) return fail();
    PgConnection unprepared(conn, false);
    if (step == kSumsStep && !RebuildSumsIn(unprepared, error)) return fail();
  }
  std::string record = "DELETE FROM tavrin_schema; INSERT INTO tavrin_schema VALUES (" + std::to_string(want) + ")";
  if (!Exec(conn, record.c_str(), error)) return fail();
  return Exec(conn, "COMMIT", error);
}

// Opens one connection ready for the prepared statements.
PGconn* Connect(const std::string& url, std::string& error) {
  PGconn* conn = PQconnectdb(url.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    error = "cannot connect to " + RedactDbAddress(url) + ": " + Message(conn);
    PQfinish(conn);
    return nullptr;
  }
  return conn;
}

// Makes the session of `conn` ready: synchronous commits whatever the database's default,
// and the statements prepared.
bool Ready(PGconn* conn, std::string& error) {
  if (!Exec(conn, "SET synchronous_commit TO on", error)) return false;
  for (const Sql* p : SharedStatements()) {
    Result r(PQprepare(conn, p->name, p->postgresText ? p->postgresText : p->text, 0, nullptr));
    if (!r.Ok()) {
      error = std::string("prepare ") + p->name + ": " + Message(conn);
      return false;
    }
  }
  return true;
}

class PostgresStore : public SessionStore {
 public:
  ~PostgresStore() override {
    for (PGconn* conn : all_) PQfinish(conn);
  }

  bool Open(const std::string& url, int poolSize, std::string& error) {
    for (int i = 0; i < poolSize; ++i) {
      PGconn* conn = Connect(url, error);
      if (!conn) return false;
      all_.push_back(conn);
      if (i == 0 && !Migrate(conn, error)) {
        error = "cannot prepare the schema: " + error;
        return false;
      }
      if (!Ready(conn, error)) return false;
      idle_.push_back(conn);
    }
    return true;
  }

  bool UseCatalogue(const std::string& version, std::string& error) override {
    std::optional<long long> number;
    if (!Transaction([&](SqlConnection& db) { return (number = UseCatalogueIn(db, version, error)).has_value(); },
                     error))
      return false;
    catalogue_ = *number;
    return true;
  }

  std::optional<long long> StartSession(const std::optional<std::string>& userId, long long levelId,
                                        std::string& error) override {
    std::optional<long long> id;
    if (!Transaction(
            [&](SqlConnection& db) {
              return (id = StartSessionIn(db, catalogue_.load(), userId, levelId, error)).has_value();
            },
            error))
      return std::nullopt;
    return id;
  }

  bool AddUpdate(const SessionUpdate& update, std::string& error) override {
    return Transaction([&](SqlConnection& db) { return AddUpdateIn(db, update, error); }, error);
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

  std::optional<std::vector<CatalogueVersion>> CatalogueVersions(std::string& error) override {
    return Read([&](SqlConnection& db) { return CatalogueVersionsIn(db, error); }, error);
  }

  std::optional<SumsDelta> AllSums(std::string& error) override {
    return Read([&](SqlConnection& db) { return AllSumsIn(db, error); }, error);
  }

 private:
  // One connection taken from the pool for the length of a call; a connection found broken
  // is reset (and made ready again) before it is handed out.
  struct Lease {
    PostgresStore& store;
    PGconn* conn = nullptr;
    explicit Lease(PostgresStore& s) : store(s) {
      std::unique_lock lock(store.mutex_);
      store.available_.wait(lock, [&] { return !store.idle_.empty(); });
      conn = store.idle_.back();
      store.idle_.pop_back();
      lock.unlock();
      if (PQstatus(conn) != CONNECTION_OK) {
        PQreset(conn);
        std::string ignored;
        if (PQstatus(conn) != CONNECTION_OK || !Ready(conn, ignored)) {
          Release();
          conn = nullptr;
        }
      }
    }
    ~Lease() {
      if (conn) Release();
    }
    void Release() {
      {
        std::lock_guard lock(store.mutex_);
        store.idle_.push_back(conn);
      }
      store.available_.notify_one();
    }
  };

  // `steps` inside one transaction on a pooled connection, committed only when they all
  // succeeded.
  template <typename Steps>
  bool Transaction(Steps steps, std::string& error) {
    Lease lease(*this);
    if (!lease.conn) {
      Broken(error);
      return false;
    }
    if (!Exec(lease.conn, "BEGIN", error)) return false;
    PgConnection db(lease.conn);
    std::string ignored;
    if (!steps(db)) {
      Exec(lease.conn, "ROLLBACK", ignored);
      return false;
    }
    if (Exec(lease.conn, "COMMIT", error)) return true;
    Exec(lease.conn, "ROLLBACK", ignored);
    return false;
  }

  // A read in one snapshot.
  template <typename Steps>
  auto Read(Steps steps, std::string& error) -> decltype(steps(std::declval<SqlConnection&>())) {
    Lease lease(*this);
    if (!lease.conn) return Broken(error);
    if (!Exec(lease.conn, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", error)) return std::nullopt;
    PgConnection db(lease.conn);
    auto result = steps(db);
    std::string ignored;
    Exec(lease.conn, "COMMIT", ignored);
    return result;
  }

  static std::nullopt_t Broken(std::string& error) {
    error = "no connection to the database";
    return std::nullopt;
  }

  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<PGconn*> idle_;
  std::vector<PGconn*> all_;
  std::atomic<long long> catalogue_{0};
};

}  // namespace

std::unique_ptr<SessionStore> OpenPostgresStore(const std::string& url, int poolSize, std::string& error) {
  auto store = std::make_unique<PostgresStore>();
  if (!store->Open(url, poolSize < 1 ? 1 : poolSize, error)) return nullptr;
  return store;
}

}  // namespace devserver
