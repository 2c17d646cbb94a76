// PostgreSQL behind SessionStore: a small pool of connections, each with the statements
// prepared once, bound parameters only. Commits are synchronous, so an answered post is on
// the database server's disk. Several server copies may share one database.
#include <libpq-fe.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "options.h"
#include "session_store.h"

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
};

// Any fixed number: copies starting together take turns at the schema.
const char* kSchemaLock = "SELECT pg_advisory_xact_lock(727468)";

struct Prepared {
  const char* name;
  const char* sql;
  int params;
};
const Prepared kStart = {"start",
                         "INSERT INTO sessions(user_id, level_id, started)"
                         " VALUES ($1, $2::bigint, $3) RETURNING id",
                         3};
// The session is matched now: an id that names no session stays an orphan for good.
const Prepared kUpdate = {"update",
                          "INSERT INTO updates(session_id, sent_session_id, hints, finished, time, timingfound,"
                          " received) VALUES ((SELECT id FROM sessions WHERE id = $1::bigint), $2, $3, $4, $5, $6,"
                          " $7)",
                          7};
const Prepared kList = {"list",
                        "SELECT s.id, s.user_id, s.level_id, s.started,"
                        "       u.id, u.hints, u.finished, u.time, u.timingfound, u.received"
                        " FROM sessions s LEFT JOIN updates u ON u.session_id = s.id ORDER BY s.id, u.id",
                        0};
const Prepared kOrphans = {"orphans",
                           "SELECT sent_session_id, hints, finished, time, timingfound, received"
                           " FROM updates WHERE session_id IS NULL ORDER BY id",
                           0};
const Prepared kPlays = {"plays",
                         "SELECT s.user_id, s.level_id, u.id, u.hints, u.finished, u.time, u.timingfound"
                         " FROM sessions s LEFT JOIN updates u"
                         "   ON u.id = (SELECT max(id) FROM updates WHERE session_id = s.id)"
                         " ORDER BY s.id",
                         0};
const Prepared* kStatements[] = {&kStart, &kUpdate, &kList, &kOrphans, &kPlays};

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
  for (int step = have; step < want; ++step)
    if (!Exec(conn, kMigrations[step], error)) return fail();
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
  for (const Prepared* p : kStatements) {
    Result r(PQprepare(conn, p->name, p->sql, p->params, nullptr));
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

  std::optional<long long> StartSession(const std::optional<std::string>& userId, long long levelId,
                                        std::string& error) override {
    std::string level = std::to_string(levelId), now = LocalDateTimeNow();
    const char* values[] = {userId ? userId->c_str() : nullptr, level.c_str(), now.c_str()};
    if (!Plain(userId, error)) return std::nullopt;
    Lease lease(*this);
    if (!lease.conn) return Broken(error);
    Result r(Run(lease.conn, kStart, values));
    if (!r.Ok() || r.Rows() != 1) return Failed(lease.conn, "start session", error);
    return r.Int(0, 0);
  }

  bool AddUpdate(const SessionUpdate& update, std::string& error) override {
    std::optional<long long> id = update.sessionId ? ParseDecimal(*update.sessionId) : std::nullopt;
    std::string idText = id ? std::to_string(*id) : "", now = LocalDateTimeNow();
    auto value = [](const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; };
    for (const auto* field : {&update.sessionId, &update.hints, &update.finished, &update.time, &update.timingfound})
      if (!Plain(*field, error)) return false;
    const char* values[] = {id ? idText.c_str() : nullptr,
                            value(update.sessionId),
                            value(update.hints),
                            value(update.finished),
                            value(update.time),
                            value(update.timingfound),
                            now.c_str()};
    Lease lease(*this);
    if (!lease.conn) {
      Broken(error);
      return false;
    }
    Result r(Run(lease.conn, kUpdate, values));
    if (!r.Ok()) {
      Failed(lease.conn, "update session", error);
      return false;
    }
    return true;
  }

  std::optional<nlohmann::ordered_json> ListSessions(std::string& error) override {
    Lease lease(*this);
    if (!lease.conn) return Broken(error);
    // One snapshot for both queries, so an update arriving between them is not lost or
    // listed twice.
    if (!Exec(lease.conn, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", error))
      return Failed(lease.conn, "list sessions", error);
    Result rows(Run(lease.conn, kList, nullptr));
    Result orphans(Run(lease.conn, kOrphans, nullptr));
    std::string ignored;
    Exec(lease.conn, "COMMIT", ignored);
    if (!rows.Ok() || !orphans.Ok()) return Failed(lease.conn, "list sessions", error);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int i = 0; i < rows.Rows(); ++i) {
      long long id = rows.Int(i, 0);
      if (list.empty() || list.back()["id"] != id) {
        list.push_back({{"id", id},
                        {"userId", rows.Json(i, 1)},
                        {"levelId", rows.Int(i, 2)},
                        {"started", rows.Json(i, 3)},
                        {"updates", nlohmann::ordered_json::array()}});
      }
      if (!rows.Null(i, 4)) {
        list.back()["updates"].push_back({{"hints", rows.Json(i, 5)},
                                          {"finished", rows.Json(i, 6)},
                                          {"time", rows.Json(i, 7)},
                                          {"timingfound", rows.Json(i, 8)},
                                          {"received", rows.Json(i, 9)}});
      }
    }
    for (int i = 0; i < orphans.Rows(); ++i) {
      nlohmann::ordered_json update = {{"sessionId", orphans.Json(i, 0)},   {"hints", orphans.Json(i, 1)},
                                       {"finished", orphans.Json(i, 2)},    {"time", orphans.Json(i, 3)},
                                       {"timingfound", orphans.Json(i, 4)}, {"received", orphans.Json(i, 5)}};
      list.push_back({{"id", 0},
                      {"userId", nullptr},
                      {"levelId", nullptr},
                      {"started", nullptr},
                      {"updates", nlohmann::ordered_json::array({update})}});
    }
    return list;
  }

  std::optional<std::vector<Play>> Plays(std::string& error) override {
    Lease lease(*this);
    if (!lease.conn) return Broken(error);
    Result rows(Run(lease.conn, kPlays, nullptr));
    if (!rows.Ok()) return Failed(lease.conn, "read plays", error);
    std::vector<Play> plays;
    plays.reserve(size_t(rows.Rows()));
    for (int i = 0; i < rows.Rows(); ++i)
      plays.push_back({rows.Text(i, 0), rows.Int(i, 1), !rows.Null(i, 2), rows.Text(i, 3), rows.Text(i, 4),
                       rows.Text(i, 5), rows.Text(i, 6)});
    return plays;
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

  static PGresult* Run(PGconn* conn, const Prepared& p, const char* const* values) {
    return PQexecPrepared(conn, p.name, p.params, values, nullptr, nullptr, 0);
  }

  // PostgreSQL text cannot hold a NUL byte; the routes refuse such fields before they come
  // here, and this keeps a caller that does not from having the text cut short.
  static bool Plain(const std::optional<std::string>& text, std::string& error) {
    if (!text || text->find('\0') == std::string::npos) return true;
    error = "a text field holds a NUL byte";
    return false;
  }

  static std::nullopt_t Failed(PGconn* conn, const char* what, std::string& error) {
    error = std::string(what) + ": " + Message(conn);
    return std::nullopt;
  }
  static std::nullopt_t Broken(std::string& error) {
    error = "no connection to the database";
    return std::nullopt;
  }

  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<PGconn*> idle_;
  std::vector<PGconn*> all_;
};

}  // namespace

std::unique_ptr<SessionStore> OpenPostgresStore(const std::string& url, int poolSize, std::string& error) {
  auto store = std::make_unique<PostgresStore>();
  if (!store->Open(url, poolSize < 1 ? 1 : poolSize, error)) return nullptr;
  return store;
}

}  // namespace devserver
