// Play sessions and their updates, kept in a database so nothing the game posted is lost
// when the server stops or is killed. Two back ends give the same answers: a SQLite file
// (the default, for development) and PostgreSQL (for several server copies at once).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "aggregates.h"

namespace devserver {

// Where a page of the session listing starts: after the session `afterSession`, or, once
// the sessions are done, after the orphan update `afterOrphan`.
struct SessionCursor {
  long long afterSession = 0;
  std::optional<long long> afterOrphan;  // set once the listing has reached the orphans
  std::string Text() const;
  static std::optional<SessionCursor> Parse(const std::string& text);
};

struct SessionPage {
  std::vector<nlohmann::ordered_json> sessions;  // as in the listing, one object each
  std::optional<SessionCursor> next;            // nothing when the listing is done
};

// A post stored later than it arrived (replayed from the spool): when it arrived, and for a
// start the id it was answered with (reserved ahead with ReserveSessionIds).
struct Arrival {
  std::string when;  // "yyyy-MM-dd HH:mm:ss", local
  long long sessionId = 0;
};

// The text a failed call's `error` starts with when the database could not be reached, did
// not answer in time, or had no free connection: the post may be kept for later, and a
// reader is told to come back (503) rather than that the server failed.
inline constexpr const char* kUnavailable = "the database is unavailable";
inline bool IsUnavailable(const std::string& error) { return error.rfind(kUnavailable, 0) == 0; }

// What one dashboard page reads, in one snapshot: each level's sums over the buckets of its
// query (levels in id order), the catalogue versions, and the place sums of the levels whose
// cards it draws (by level, then place number from 0; a level with none is left out).
struct ViewSums {
  std::vector<std::pair<long long, LevelSums>> levels;
  std::vector<CatalogueVersion> versions;
  std::map<long long, std::vector<PlaceSums>> places;
};

// Every method may be called from several threads at once. A call that returns success has
// committed its change durably: it survives the server being killed right after. A start or
// an update changes the dashboard's sums in the same transaction as the session, so the sums
// always agree with the sessions.
class SessionStore {
 public:
  virtual ~SessionStore() = default;

  // Records the catalogue version the server serves (its number is kept with each session
  // started from now on, for the dashboard's version filter).
  virtual bool UseCatalogue(const std::string& version, std::string& error) = 0;

  // Creates a session started now and returns its id (1 and up, never reused). With
  // `arrival`, the session gets that id and start time instead (its sums counted in the
  // bucket of that time); storing it again is no error and counts nothing twice (a replay
  // cut short by a crash repeats its last post).
  virtual std::optional<long long> StartSession(const std::optional<std::string>& userId, long long levelId,
                                                std::string& error, const Arrival* arrival = nullptr) = 0;

  // Keeps the update; one whose session id names no session is kept as an orphan. The
  // session's last update is the one its figures come from. With `arrival`, its received
  // time is the one given.
  virtual bool AddUpdate(const SessionUpdate& update, std::string& error, const Arrival* arrival = nullptr) = 0;

  // `count` session ids no start will take but one given them through `arrival`: what a copy
  // keeps at hand to answer starts while the database is away. Nothing when the back end
  // cannot reserve ids (SQLite, which is its own local file).
  virtual std::optional<std::vector<long long>> ReserveSessionIds(int count, std::string& error) {
    (void)count;
    error = "this database does not reserve session ids";
    return std::nullopt;
  }

  // Up to `limit` entries of the listing after `after`: sessions in id order, each with its
  // updates in arrival order, then each orphan update as a session of id 0.
  virtual std::optional<SessionPage> ListSessions(const SessionCursor& after, int limit, std::string& error) = 0;

  // Each level's sums over the buckets `query` names, summed; levels in id order.
  virtual std::optional<std::vector<std::pair<long long, LevelSums>>> ReadLevelSums(const FigureQuery& query,
                                                                                    std::string& error) = 0;
  // One level's place sums over the same buckets, by place number from 0.
  virtual std::optional<std::vector<PlaceSums>> ReadPlaceSums(long long levelId, const FigureQuery& query,
                                                             std::string& error) = 0;
  // ReadLevelSums, CatalogueVersions and ReadPlaceSums of `placeLevels` at once.
  virtual std::optional<ViewSums> ReadView(const FigureQuery& query, const std::vector<long long>& placeLevels,
                                           std::string& error) = 0;
  // The catalogue versions seen, oldest first.
  virtual std::optional<std::vector<CatalogueVersion>> CatalogueVersions(std::string& error) = 0;
  // Every stored bucket as it is (to check the sums against a recount).
  virtual std::optional<SumsDelta> AllSums(std::string& error) = 0;
};

// How long PostgreSQL may keep the server waiting.
struct Waits {
  int poolSize = 16;       // connections in the pool
  int statementMs = 5000;  // one statement, answer included (also the server's statement_timeout)
  int connectSeconds = 3;  // opening a connection (libpq's connect_timeout)
  int poolWaitMs = 1000;   // for a free connection of the pool
};

// "postgresql://..." or "postgres://..." opens PostgreSQL; anything else is the path of a
// SQLite file, created when missing. The schema is created or brought up to date. Nothing and
// `error` on failure (IsUnavailable(error) when PostgreSQL could not be reached).
std::unique_ptr<SessionStore> OpenSessionStore(const std::string& db, const Waits& waits, std::string& error);

bool IsPostgresUrl(const std::string& db);

// The address with any password replaced by "***", fit for a log line.
std::string RedactDbAddress(const std::string& db);

std::unique_ptr<SessionStore> OpenSqliteStore(const std::string& path, std::string& error);
std::unique_ptr<SessionStore> OpenPostgresStore(const std::string& url, const Waits& waits, std::string& error);

// Local date and time now, "yyyy-MM-dd HH:mm:ss".
std::string LocalDateTimeNow();

}  // namespace devserver
