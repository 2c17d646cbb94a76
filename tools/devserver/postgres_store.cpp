// PostgreSQL behind SessionStore: a small pool of connections, each with the statements
// prepared once, bound parameters only. Commits are synchronous, so an answered post is on
// the database server's disk. Several server copies may share one database.
//
// Every wait is bounded: opening a connection (connect_timeout), each statement (the server's
// statement_timeout, and a deadline of the client's own, so a database that has stopped
// answering altogether cannot hold a worker) and the wait for a free connection. A database
// found unreachable is tried again by a thread of its own, with an exponential back-off (with
// jitter, capped); callers are told at once meanwhile, and only the changes of state are
// logged.
#include <libpq-fe.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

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
    kPendingSchemaPostgres,
    kRunningSchemaPostgres,  // and the running totals built from the sums' day rows
};
const int kSumsStep = 2, kRunningStep = 4;
const int kRebuildMs = 30 * 60 * 1000;
// Sessions folded into the sums per transaction of the roller.
const long long kRollBatch = 5000;

// Any fixed number: copies starting together take turns at the schema.
const char* kSchemaLock = "SELECT pg_advisory_xact_lock(727468)";

struct Prepared {
  const char* name;
  const char* sql;
  int params;
};
// A post is one statement: the session or update, and its row in the sums' queue (the roller
// counts it). A start stored later than it was answered takes the id it was answered with
// (nothing when stored already), and the updates another copy stored for that session
// before it arrived are its own: the id was reserved, so no other session could have had it.
const Prepared kStart = {"start",
                         "WITH s AS (INSERT INTO sessions(user_id, level_id, started, catalogue)"
                         "  VALUES ($1, $2::bigint, $3, $4::bigint) RETURNING id),"
                         " q AS (INSERT INTO sums_pending(session_id) SELECT id FROM s)"
                         " SELECT id FROM s",
                         4};
const Prepared kStartAt = {"start_at",
                           "WITH s AS (INSERT INTO sessions(id, user_id, level_id, started, catalogue)"
                           "  VALUES ($5::bigint, $1, $2::bigint, $3, $4::bigint) ON CONFLICT (id) DO NOTHING RETURNING id),"
                           " a AS (UPDATE updates SET session_id = $5::bigint"
                           "  WHERE session_id IS NULL AND sent_session_id = $6::text RETURNING id),"
                           " q AS (INSERT INTO sums_pending(session_id, update_id)"
                           "  SELECT id, NULL::bigint FROM s UNION ALL SELECT $5::bigint, id FROM a)"
                           " SELECT 1",
                           6};
// The session is matched now: an id that names no session stays an orphan for good.
const Prepared kUpdate = {"update",
                          "WITH u AS (INSERT INTO updates(session_id, sent_session_id, hints, finished, time,"
                          "  timingfound, received) VALUES ((SELECT id FROM sessions WHERE id = $1::bigint),"
                          "  $2, $3, $4, $5, $6, $7) RETURNING id, session_id)"
                          " INSERT INTO sums_pending(session_id, update_id)"
                          " SELECT session_id, id FROM u WHERE session_id IS NOT NULL",
                          7};
// One roller at a time, over all copies.
const Prepared kRollLock = {"roll_lock", "SELECT pg_try_advisory_lock(727469)", 0};
const Prepared kRollWait = {"roll_wait", "SELECT pg_advisory_lock(727469)", 0};
const Prepared kRollUnlock = {"roll_unlock", "SELECT pg_advisory_unlock(727469)", 0};
const Prepared kReserve = {"reserve",
                           "SELECT nextval(pg_get_serial_sequence('sessions', 'id'))"
                           " FROM generate_series(1, $1::int)",
                           1};

using Clock = std::chrono::steady_clock;

// Back-off between attempts at a database found unreachable.
constexpr std::chrono::milliseconds kFirstRetry{100}, kLastRetry{5000};

// A result that clears itself.
struct Result {
  PGresult* res;
  explicit Result(PGresult* r) : res(r) {}
  ~Result() { PQclear(res); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  bool Ok() const {
    ExecStatusType status = PQresultStatus(res);
    return res && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK);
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
  // The SQLSTATE of an error, "" for none.
  std::string State() const {
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
  }
};

// libpq's message as one log line.
std::string Message(PGconn* conn) {
  std::string text;
  for (const char* c = PQerrorMessage(conn); *c; ++c) {
    if (*c == '\n' || *c == '\t') {
      if (!text.empty() && text.back() != ' ') text += "; ";
    } else if (*c != ' ' || (!text.empty() && text.back() != ' ')) {
      text += *c;
    }
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == ';')) text.pop_back();
  return text;
}

// One connection and what the last statement on it found.
struct Conn {
  PGconn* pg = nullptr;
  int statementMs = 5000;
  bool timedOut = false;  // the last statement's answer did not come in time: the connection is dropped

  // The answer to what was just sent, within the statement's deadline; the first error of a
  // several-statement text, else its last result. Nothing when the time ran out.
  PGresult* Await() {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(statementMs + 1000);
    auto wait = [&](short events) {
      for (;;) {
        const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{PQsocket(pg), events, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
      }
    };
    for (int flushed; (flushed = PQflush(pg)) != 0;) {
      if (flushed < 0) return nullptr;
      if (!wait(POLLIN | POLLOUT)) return TimedOut(nullptr);
      if (!PQconsumeInput(pg)) break;
    }
    PGresult* kept = nullptr;
    for (;;) {
      while (PQisBusy(pg)) {
        if (!wait(POLLIN)) return TimedOut(kept);
        if (!PQconsumeInput(pg)) break;  // the connection is lost: the result below says so
      }
      PGresult* next = PQgetResult(pg);
      if (!next) break;
      const ExecStatusType status = PQresultStatus(next);
      const bool failed = status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
      const bool keptFailed =
          kept && PQresultStatus(kept) != PGRES_COMMAND_OK && PQresultStatus(kept) != PGRES_TUPLES_OK;
      if (keptFailed && !failed) {
        PQclear(next);
      } else {
        PQclear(kept);
        kept = next;
      }
      if (PQstatus(pg) != CONNECTION_OK) break;
    }
    return kept;
  }

  PGresult* TimedOut(PGresult* kept) {
    PQclear(kept);
    timedOut = true;
    return nullptr;
  }

  PGresult* Exec(const char* sql) {
    timedOut = false;
    if (!PQsendQuery(pg, sql)) return nullptr;
    return Await();
  }
  PGresult* Run(const Prepared& p, const char* const* values) {
    timedOut = false;
    if (!PQsendQueryPrepared(pg, p.name, p.params, values, nullptr, nullptr, 0)) return nullptr;
    return Await();
  }
  PGresult* Run(const Sql& sql, const std::vector<const char*>& values, bool prepared) {
    timedOut = false;
    const int n = int(values.size());
    const int sent = prepared && *sql.name
                         ? PQsendQueryPrepared(pg, sql.name, n, values.data(), nullptr, nullptr, 0)
                         : PQsendQueryParams(pg, sql.postgresText ? sql.postgresText : sql.text, n, nullptr,
                                             values.data(), nullptr, nullptr, 0);
    if (!sent) return nullptr;
    return Await();
  }
  PGresult* Prepare(const Prepared& p) {
    timedOut = false;
    if (!PQsendPrepare(pg, p.name, p.sql, p.params, nullptr)) return nullptr;
    return Await();
  }

  // Why the last statement failed.
  std::string Why() const {
    if (timedOut) return "no answer within " + std::to_string(statementMs + 1000) + " ms";
    return Message(pg);
  }
  bool Lost() const { return timedOut || PQstatus(pg) != CONNECTION_OK; }
};

bool Exec(Conn& conn, const char* sql, std::string& error) {
  Result r(conn.Exec(sql));
  if (r.Ok()) return true;
  error = conn.Why();
  return false;
}

// The shared statements on one connection (prepared when it was opened), each bounded as any
// other; the SQLSTATE of the last failure is kept for the caller to judge.
class PgConnection : public SqlConnection {
 public:
  explicit PgConnection(Conn& conn, bool prepared = true) : conn_(conn), prepared_(prepared) {}

  bool Run(const Sql& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows, long long* changed,
           std::string& error) override {
    return Exec(sql, params, rows, nullptr, changed, error);
  }

  bool RunEach(const Sql& sql, const std::vector<SqlValue>& params, const std::function<void(const SqlRow&)>& each,
               std::string& error) override {
    return Exec(sql, params, nullptr, &each, nullptr, error);
  }

  std::string failedState;  // of the last statement that failed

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
          failedState.clear();
          return false;
        }
        values[i] = t->c_str();
      } else {
        values[i] = nullptr;
      }
    }
    Result r(conn_.Run(sql, values, prepared_));
    if (!r.Ok()) {
      failedState = r.State();
      error = std::string(*sql.name ? sql.name : "statement") + ": " + conn_.Why();
      return false;
    }
    if (rows || each) {
      const int columns = PQnfields(r.res);
      SqlRow row(static_cast<size_t>(columns));
      for (int i = 0; i < r.Rows(); ++i) {
        for (int c = 0; c < columns; ++c) {
          if (r.Null(i, c))
            row[size_t(c)].reset();
          else if (row[size_t(c)])
            row[size_t(c)]->assign(PQgetvalue(r.res, i, c), size_t(PQgetlength(r.res, i, c)));  // its room kept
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

  Conn& conn_;
  bool prepared_;
};

bool Migrate(Conn& conn, std::string& error) {
  if (!Exec(conn, "BEGIN", error)) return false;
  auto fail = [&] {
    std::string ignored;
    if (!conn.Lost()) Exec(conn, "ROLLBACK", ignored);
    return false;
  };
  if (!Exec(conn, kSchemaLock, error) ||
      !Exec(conn, "CREATE TABLE IF NOT EXISTS tavrin_schema(version INTEGER NOT NULL)", error))
    return fail();
  Result version(conn.Exec("SELECT coalesce(max(version), 0) FROM tavrin_schema"));
  if (!version.Ok()) {
    error = conn.Why();
    return fail();
  }
  const int have = int(version.Int(0, 0)), want = int(std::size(kMigrations));
  if (have > want) {
    error = "the database was made by a newer server (schema " + std::to_string(have) + ")";
    return fail();
  }
  for (int step = have; step < want; ++step) {
    if (!Exec(conn, kMigrations[step], error)) return fail();
    if (step != kSumsStep && step != kRunningStep) continue;
    // Building the sums of a large older database takes minutes, not a statement's seconds:
    // bounded by a wait of its own for this once.
    const int statementMs = conn.statementMs;
    conn.statementMs = kRebuildMs;
    const std::string limit = "SET LOCAL statement_timeout TO " + std::to_string(kRebuildMs);
    PgConnection unprepared(conn, false);
    // The running totals read the place rows a day at a time: an index for that, for the build
    // only.
    const bool built =
        Exec(conn, limit.c_str(), error) &&
        (step == kSumsStep ? RebuildSumsIn(unprepared, error)
                           : Exec(conn, "CREATE INDEX running_build ON place_stats(day)", error) &&
                                 BuildRunningIn(unprepared, error) && Exec(conn, "DROP INDEX running_build", error) &&
                                 // Their first views plan with what they hold, not with guesses.
                                 Exec(conn, "ANALYZE running_days, level_running, place_running", error));
    conn.statementMs = statementMs;
    if (!built) return fail();
  }
  std::string record = "DELETE FROM tavrin_schema; INSERT INTO tavrin_schema VALUES (" + std::to_string(want) + ")";
  if (!Exec(conn, record.c_str(), error)) return fail();
  return Exec(conn, "COMMIT", error);
}

// Opens one connection, within the connect time-out, ready for the bounded statements: the
// session's commits synchronous whatever the database's default, its statements bounded by
// the server too, and the statements prepared. Nothing and `error` on failure.
PGconn* Connect(const std::string& url, const Waits& waits, std::string& error) {
  // A connect_timeout in the address itself wins (the address comes after it).
  const std::string timeout = std::to_string(std::max(2, waits.connectSeconds));
  const char* keys[] = {"connect_timeout", "dbname", nullptr};
  const char* values[] = {timeout.c_str(), url.c_str(), nullptr};
  PGconn* pg = PQconnectdbParams(keys, values, 1);
  if (PQstatus(pg) != CONNECTION_OK) {
    error = std::string(kUnavailable) + ": cannot connect to " + RedactDbAddress(url) + ": " + Message(pg);
    PQfinish(pg);
    return nullptr;
  }
  PQsetnonblocking(pg, 1);
  Conn conn{pg, waits.statementMs};
  const std::string limit = "SET statement_timeout TO " + std::to_string(waits.statementMs);
  if (!Exec(conn, "SET synchronous_commit TO on", error) || !Exec(conn, limit.c_str(), error)) {
    error = std::string(kUnavailable) + ": " + error;
    PQfinish(pg);
    return nullptr;
  }
  return pg;
}

bool PrepareAll(Conn& conn, std::string& error) {
  std::vector<Prepared> all = {kReserve, kStart, kStartAt, kUpdate, kRollLock, kRollWait, kRollUnlock};
  for (const Sql* p : SharedStatements()) all.push_back({p->name, p->postgresText ? p->postgresText : p->text, 0});
  for (const Prepared& p : all) {
    Result r(conn.Prepare(p));
    if (!r.Ok()) {
      error = std::string("prepare ") + p.name + ": " + conn.Why();
      if (conn.Lost()) error = std::string(kUnavailable) + ": " + error;
      return false;
    }
  }
  return true;
}

class PostgresStore : public SessionStore {
 public:
  explicit PostgresStore(const Waits& waits) : waits_(waits), random_(std::random_device{}()) {}
  ~PostgresStore() override {
    StopProber();
    for (PGconn* conn : idle_) PQfinish(conn);
  }

  bool Open(const std::string& url, std::string& error) {
    url_ = url;
    // The first connection brings the schema up to date; the others are opened as they are
    // first needed.
    PGconn* first = Connect(url, waits_, error);
    if (!first) return false;
    Conn conn{first, waits_.statementMs};
    if (!Migrate(conn, error)) {
      const bool lost = conn.Lost();
      error = (lost ? std::string(kUnavailable) + ": " : "") + "cannot prepare the schema: " + error;
      PQfinish(first);
      return false;
    }
    if (!PrepareAll(conn, error)) {
      PQfinish(first);
      return false;
    }
    idle_.push_back(first);
    for (int i = 1; i < waits_.poolSize; ++i) idle_.push_back(nullptr);
    return true;
  }

  bool UseCatalogue(const std::string& version, std::string& error) override {
    std::optional<long long> number;
    if (!Transaction([&](SqlConnection& db) { return (number = UseCatalogueIn(db, version, error)).has_value(); },
                     "record the catalogue", error))
      return false;
    catalogue_ = *number;
    return true;
  }

  std::optional<long long> StartSession(const std::optional<std::string>& userId, long long levelId, std::string& error,
                                        const Arrival* arrival) override {
    if (!Plain(userId, error)) return std::nullopt;
    std::string level = std::to_string(levelId), now = arrival ? arrival->when : LocalDateTimeNow();
    std::string catalogue = std::to_string(catalogue_.load());
    std::string id = arrival ? std::to_string(arrival->sessionId) : "";
    const char* values[] = {userId ? userId->c_str() : nullptr, level.c_str(), now.c_str(), catalogue.c_str(),
                            id.c_str(), id.c_str()};
    Lease lease(*this, error);
    if (!lease.conn.pg) return std::nullopt;
    if (arrival) {
      Result r(lease.conn.Run(kStartAt, values));
      if (!r.Ok()) return lease.Failed("start session", r.State(), error);
      return arrival->sessionId;
    }
    Result r(lease.conn.Run(kStart, values));
    if (!r.Ok() || r.Rows() != 1) return lease.Failed("start session", r.State(), error);
    return r.Int(0, 0);
  }

  bool AddUpdate(const SessionUpdate& update, std::string& error, const Arrival* arrival) override {
    std::optional<long long> id = update.sessionId ? ParseDecimal(*update.sessionId) : std::nullopt;
    std::string idText = id ? std::to_string(*id) : "", now = arrival ? arrival->when : LocalDateTimeNow();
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
    Lease lease(*this, error);
    if (!lease.conn.pg) return false;
    Result r(lease.conn.Run(kUpdate, values));
    if (!r.Ok()) {
      lease.Failed("update session", r.State(), error);
      return false;
    }
    return true;
  }

  // Folds the queued posts into the sums, a batch at a time, unless another roller is at it
  // (`wait`: then waits for it to finish, so that what was queued before the call is counted
  // when it returns).
  bool Roll(bool wait, std::string& error) {
    Lease lease(*this, error);
    if (!lease.conn.pg) return false;
    Result locked(lease.conn.Run(wait ? kRollWait : kRollLock, nullptr));
    if (!locked.Ok()) return lease.Failed("roll up the sums", locked.State(), error), false;
    if (!wait && std::string(PQgetvalue(locked.res, 0, 0)) != "t") return true;
    bool ok = true;
    for (long long rolled = kRollBatch; ok && rolled == kRollBatch;) {
      ok = InTransaction(
          lease, "BEGIN ISOLATION LEVEL REPEATABLE READ",
          [&](SqlConnection& db) { return RollPendingIn(db, kRollBatch, rolled, error); }, "roll up the sums", error);
    }
    if (lease.conn.pg) {
      Result unlocked(lease.conn.Run(kRollUnlock, nullptr));
      if (!unlocked.Ok()) lease.Failed("roll up the sums", unlocked.State(), error);
    }
    return ok;
  }

  std::optional<std::vector<long long>> ReserveSessionIds(int count, std::string& error) override {
    const std::string n = std::to_string(count);
    const char* values[] = {n.c_str()};
    Lease lease(*this, error);
    if (!lease.conn.pg) return std::nullopt;
    Result r(lease.conn.Run(kReserve, values));
    if (!r.Ok()) return lease.Failed("reserve session ids", r.State(), error);
    std::vector<long long> ids;
    for (int i = 0; i < r.Rows(); ++i) ids.push_back(r.Int(i, 0));
    return ids;
  }

  std::optional<SessionPage> ListSessions(const SessionCursor& after, int limit, std::string& error) override {
    return Read([&](SqlConnection& db) { return ListSessionsIn(db, after, limit, error); }, "list sessions", error);
  }

  std::optional<std::vector<std::pair<long long, LevelSums>>> ReadLevelSums(const FigureQuery& query,
                                                                            std::string& error) override {
    return ReadSums([&](SqlConnection& db) { return ReadLevelSumsIn(db, query, error); }, error);
  }

  std::optional<std::vector<PlaceSums>> ReadPlaceSums(long long levelId, const FigureQuery& query,
                                                      std::string& error) override {
    return Read([&](SqlConnection& db) { return ReadPlaceSumsIn(db, levelId, query, error); }, "read sums", error);
  }

  std::optional<ViewSums> ReadView(const FigureQuery& query, const std::vector<long long>& placeLevels,
                                   std::string& error) override {
    return ReadSums([&](SqlConnection& db) { return ReadViewIn(db, query, placeLevels, error); }, error);
  }

  std::optional<std::vector<CatalogueVersion>> CatalogueVersions(std::string& error) override {
    return Read([&](SqlConnection& db) { return CatalogueVersionsIn(db, error); }, "read versions", error);
  }

  std::optional<SumsDelta> AllSums(std::string& error) override {
    return ReadSums([&](SqlConnection& db) { return AllSumsIn(db, error); }, error);
  }

 private:
  // One connection taken from the pool for the length of a call, within the pool wait. A
  // connection missing or found broken is opened again first, unless the database is known
  // to be unreachable and it is not yet time (or another caller's turn) to try it again.
  // `conn.pg` is null when no connection could be had; `error` then says why.
  struct Lease {
    PostgresStore& store;
    Conn conn;
    long long generation = 0;  // the store's when the connection was taken

    Lease(PostgresStore& s, std::string& error) : store(s) {
      conn.statementMs = store.waits_.statementMs;
      PGconn* taken = nullptr;
      {
        std::unique_lock lock(store.mutex_);
        if (!store.available_.wait_for(lock, std::chrono::milliseconds(store.waits_.poolWaitMs),
                                       [&] { return !store.idle_.empty() || store.down_; })) {
          error = std::string(kUnavailable) + ": no free connection within " + std::to_string(store.waits_.poolWaitMs) +
                  " ms";
          return;
        }
        // While the database is away the prober alone tries it; callers are told at once.
        if (store.down_) {
          error = std::string(kUnavailable) + ": " + store.downReason_;
          return;
        }
        taken = store.idle_.back();
        store.idle_.pop_back();
        generation = store.generation_;
      }
      if (taken && PQstatus(taken) == CONNECTION_OK) {
        conn.pg = taken;
        return;
      }
      // A place of the pool not opened yet, or a connection that broke on its own.
      PQfinish(taken);
      PGconn* fresh = Connect(store.url_, store.waits_, error);
      if (fresh) {
        conn.pg = fresh;
        if (!PrepareAll(conn, error)) {
          PQfinish(fresh);
          conn.pg = nullptr;
        }
      }
      if (!conn.pg) {
        GiveBack(nullptr);
        store.Down(error);
      }
    }
    ~Lease() {
      if (conn.pg) GiveBack(conn.pg);
    }
    void GiveBack(PGconn* pg) {
      {
        std::lock_guard lock(store.mutex_);
        // One taken before the database went away is not trusted after.
        if (pg && generation != store.generation_) {
          PQfinish(pg);
          pg = nullptr;
        }
        store.idle_.push_back(pg);
      }
      store.available_.notify_one();
    }

    // Says why the statement failed; a connection lost (or that did not answer in time) is
    // dropped and the database taken for unreachable.
    std::nullopt_t Failed(const char* what, const std::string& state, std::string& error) {
      const bool lost = conn.Lost();
      // A statement the server cancelled (its time-out) or a server shutting down or short of
      // resources: the post may be kept for later.
      const bool unavailable =
          lost || state.rfind("08", 0) == 0 || state.rfind("57", 0) == 0 || state.rfind("53", 0) == 0;
      error = (unavailable ? std::string(kUnavailable) + ": " : "") + what + ": " + conn.Why();
      Drop(lost, error);
      return std::nullopt;
    }
    // The same for a failure a shared step explained (`error` holds its words).
    std::nullopt_t FailedStep(const char* what, const std::string& state, std::string& error) {
      const bool lost = conn.Lost();
      const bool unavailable =
          lost || state.rfind("08", 0) == 0 || state.rfind("57", 0) == 0 || state.rfind("53", 0) == 0;
      error = (unavailable ? std::string(kUnavailable) + ": " : "") + what + ": " + error;
      Drop(lost, error);
      return std::nullopt;
    }
    void Drop(bool lost, const std::string& error) {
      if (lost) {
        PQfinish(conn.pg);
        conn.pg = nullptr;
        GiveBack(nullptr);
        store.Down(error);
      }
    }
  };

  // `steps` inside one transaction on a pooled connection, committed only when they all
  // succeeded. A failure leaves the connection out of its transaction (or drops it, lost).
  template <typename Steps>
  bool Transaction(Steps steps, const char* what, std::string& error) {
    Lease lease(*this, error);
    if (!lease.conn.pg) return false;
    return InTransaction(lease, "BEGIN", steps, what, error);
  }
  template <typename Steps>
  bool InTransaction(Lease& lease, const char* begins, Steps steps, const char* what, std::string& error) {
    {
      Result begin(lease.conn.Exec(begins));
      if (!begin.Ok()) return lease.Failed(what, begin.State(), error), false;
    }
    PgConnection db(lease.conn);
    if (!steps(db)) {
      lease.FailedStep(what, db.failedState, error);
      RollBack(lease);
      return false;
    }
    Result commit(lease.conn.Exec("COMMIT"));
    if (commit.Ok()) return true;
    lease.Failed(what, commit.State(), error);
    RollBack(lease);
    return false;
  }

  // A read of the sums that counts every post answered before it began: in a snapshot with
  // nothing queued (a post and its queue row commit together, and a roll takes queue rows
  // and writes the sums together), else after folding in what is queued, waiting for a roll
  // under way.
  template <typename Steps>
  auto ReadSums(Steps steps, std::string& error) -> decltype(steps(std::declval<SqlConnection&>())) {
    using Answer = decltype(steps(std::declval<SqlConnection&>()));
    static const Sql kAnyQueued = {"", "SELECT 1 FROM sums_pending LIMIT 1"};
    bool queued = false;
    Answer answer = Read(
        [&](SqlConnection& db) -> Answer {
          std::vector<SqlRow> rows;
          if (!db.Run(kAnyQueued, {}, &rows, nullptr, error)) return std::nullopt;
          queued = !rows.empty();
          if (queued) return typename Answer::value_type{};  // read again below
          return steps(db);
        },
        "read sums", error);
    if (!answer || !queued) return answer;
    if (!Roll(true, error)) return std::nullopt;
    return Read(steps, "read sums", error);
  }

  // A read in one snapshot.
  template <typename Steps>
  auto Read(Steps steps, const char* what, std::string& error) -> decltype(steps(std::declval<SqlConnection&>())) {
    Lease lease(*this, error);
    if (!lease.conn.pg) return std::nullopt;
    {
      Result begin(lease.conn.Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
      if (!begin.Ok()) return lease.Failed(what, begin.State(), error);
    }
    PgConnection db(lease.conn);
    auto result = steps(db);
    if (!result) {
      lease.FailedStep(what, db.failedState, error);
      RollBack(lease);
      return std::nullopt;
    }
    Result commit(lease.conn.Exec("COMMIT"));
    if (!commit.Ok()) return lease.Failed(what, commit.State(), error);
    return result;
  }

  static void RollBack(Lease& lease) {
    if (!lease.conn.pg) return;
    Result r(lease.conn.Exec("ROLLBACK"));
    if (!r.Ok() && lease.conn.Lost()) {
      std::string error = "roll back: " + lease.conn.Why();
      lease.Drop(true, error);
    }
  }

  void Down(const std::string& why) {
    {
      std::lock_guard lock(mutex_);
      if (!down_) {
        down_ = true;
        ++generation_;
        downReason_ = why.substr(IsUnavailable(why) ? std::string(kUnavailable).size() + 2 : 0);
        retry_ = kFirstRetry;
        std::fprintf(stderr, "tavrin-devserver: the database is unreachable (%s); trying again with back-off\n",
                     downReason_.c_str());
        // The other connections went the same way: opened afresh when the database answers
        // again, rather than each found broken in turn.
        for (PGconn*& idle : idle_) {
          PQfinish(idle);
          idle = nullptr;
        }
      } else {
        retry_ = std::min(kLastRetry, retry_ * 2);
      }
      // Spread over the upper half of the back-off, so that copies that lost the database
      // together do not all come back at the same moment.
      std::uniform_int_distribution<long long> spread(retry_.count() / 2, retry_.count());
      nextTry_ = Clock::now() + std::chrono::milliseconds(spread(random_));
    }
    available_.notify_all();  // callers waiting for a connection are told at once
    wake_.notify_all();
  }

  // While the database is away: one connection attempt after each back-off; the first that
  // succeeds goes into the pool and ends the outage.
  void Probe() {
    // Stop signals are for the thread that waits for them (main.cpp); this one may start
    // before they are blocked.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || down_; });
      if (stopping_) return;
      if (wake_.wait_until(lock, nextTry_, [&] { return stopping_; })) return;
      lock.unlock();
      std::string error;
      PGconn* pg = Connect(url_, waits_, error);
      if (pg) {
        Conn conn{pg, waits_.statementMs};
        if (!PrepareAll(conn, error)) {
          PQfinish(pg);
          pg = nullptr;
        }
      }
      if (!pg) {
        Down(error);
        lock.lock();
        continue;
      }
      lock.lock();
      auto place = std::find(idle_.begin(), idle_.end(), nullptr);
      if (place != idle_.end())
        *place = pg;
      else
        PQfinish(pg);
      down_ = false;
      std::fprintf(stderr, "tavrin-devserver: the database answers again\n");
      available_.notify_all();
    }
  }

  // Every second, the queue into the sums (by whichever copy gets the lock first). While the
  // database is away there is nothing to roll and no connection is tried.
  void RollEverySecond() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock lock(mutex_);
    for (;;) {
      if (wake_.wait_for(lock, std::chrono::seconds(1), [&] { return stopping_; })) return;
      if (down_) continue;
      lock.unlock();
      std::string error;
      if (!Roll(false, error) && !IsUnavailable(error))
        std::fprintf(stderr, "tavrin-devserver: %s\n", error.c_str());
      lock.lock();
    }
  }

 public:
  void StartProber() {
    prober_ = std::thread([this] { Probe(); });
    roller_ = std::thread([this] { RollEverySecond(); });
  }
  void StopProber() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (prober_.joinable()) prober_.join();
    if (roller_.joinable()) roller_.join();
  }

 private:
  // PostgreSQL text cannot hold a NUL byte; the routes refuse such fields before they come
  // here, and this keeps a caller that does not from having the text cut short.
  static bool Plain(const std::optional<std::string>& text, std::string& error) {
    if (!text || text->find('\0') == std::string::npos) return true;
    error = "a text field holds a NUL byte";
    return false;
  }

  const Waits waits_;
  std::string url_;
  std::mutex mutex_;  // guards what follows
  std::condition_variable available_, wake_;
  std::vector<PGconn*> idle_;  // null: a place in the pool with no connection open
  bool down_ = false, stopping_ = false;
  long long generation_ = 0;  // outages so far
  std::string downReason_;
  std::chrono::milliseconds retry_ = kFirstRetry;
  Clock::time_point nextTry_;
  std::mt19937_64 random_;
  std::thread prober_, roller_;
  std::atomic<long long> catalogue_{0};
};

}  // namespace

std::unique_ptr<SessionStore> OpenPostgresStore(const std::string& url, const Waits& waits, std::string& error) {
  Waits bounded = waits;
  bounded.poolSize = std::max(1, waits.poolSize);
  auto store = std::make_unique<PostgresStore>(bounded);
  if (!store->Open(url, error)) return nullptr;
  store->StartProber();
  return store;
}

}  // namespace devserver
