// Play sessions and their updates, kept in a database so nothing the game posted is lost
// when the server stops or is killed. Two back ends give the same answers: a SQLite file
// (the default, for development) and PostgreSQL (for several server copies at once).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace devserver {

// One update post as the game sent it; a field the post lacked is empty (stored as null).
struct SessionUpdate {
  std::optional<std::string> sessionId;
  std::optional<std::string> hints;
  std::optional<std::string> finished;
  std::optional<std::string> time;
  std::optional<std::string> timingfound;
};

// One session as the dashboard reads it: who played which level, and its last update
// (all empty when none arrived).
struct Play {
  std::optional<std::string> userId;
  long long levelId = 0;
  bool updated = false;
  std::optional<std::string> hints;
  std::optional<std::string> finished;
  std::optional<std::string> time;
  std::optional<std::string> timingfound;
};

// Every method may be called from several threads at once. A call that returns success has
// committed its change durably: it survives the server being killed right after.
class SessionStore {
 public:
  virtual ~SessionStore() = default;

  // Creates a session started now and returns its id (1 and up, never reused).
  virtual std::optional<long long> StartSession(const std::optional<std::string>& userId, long long levelId,
                                                std::string& error) = 0;

  // Keeps the update; one whose session id names no session is kept as an orphan.
  virtual bool AddUpdate(const SessionUpdate& update, std::string& error) = 0;

  // Every session in id order with its updates in arrival order, then each orphan update
  // as a session of id 0.
  virtual std::optional<nlohmann::ordered_json> ListSessions(std::string& error) = 0;

  // Every session in id order with its last update.
  virtual std::optional<std::vector<Play>> Plays(std::string& error) = 0;
};

// "postgresql://..." or "postgres://..." opens PostgreSQL (a pool of `poolSize` connections);
// anything else is the path of a SQLite file, created when missing. The schema is created or
// brought up to date. Nothing and `error` on failure.
std::unique_ptr<SessionStore> OpenSessionStore(const std::string& db, int poolSize, std::string& error);

bool IsPostgresUrl(const std::string& db);

// The address with any password replaced by "***", fit for a log line.
std::string RedactDbAddress(const std::string& db);

std::unique_ptr<SessionStore> OpenSqliteStore(const std::string& path, std::string& error);
std::unique_ptr<SessionStore> OpenPostgresStore(const std::string& url, int poolSize, std::string& error);

// Local date and time now, "yyyy-MM-dd HH:mm:ss".
std::string LocalDateTimeNow();

}  // namespace devserver
