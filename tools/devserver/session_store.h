// Play sessions and their updates, kept in a SQLite file so nothing the game posted is lost
// when the server stops.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

struct sqlite3;

namespace devserver {

// One update post as the game sent it; a field the post lacked is empty (stored as null).
struct SessionUpdate {
  std::optional<std::string> sessionId;
  std::optional<std::string> hints;
  std::optional<std::string> finished;
  std::optional<std::string> time;
  std::optional<std::string> timingfound;
};

class SessionStore {
 public:
  // Opens or creates the database at `path` (WAL journal). Nothing and `error` on failure.
  static std::unique_ptr<SessionStore> Open(const std::string& path, std::string& error);
  ~SessionStore();
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

  // Creates a session started now and returns its id (1 and up, never reused).
  std::optional<long long> StartSession(const std::optional<std::string>& userId,
                                        long long levelId, std::string& error);

  // Keeps the update; one whose session id names no session is kept as an orphan.
  bool AddUpdate(const SessionUpdate& update, std::string& error);

  // Every session in id order with its updates in arrival order, then each orphan update
  // as a session of id 0.
  std::optional<nlohmann::ordered_json> ListSessions(std::string& error);

 private:
  explicit SessionStore(sqlite3* db) : db_(db) {}

  std::mutex mutex_;  // one connection shared by the server's worker threads
  sqlite3* db_;
};

// Local date and time now, "yyyy-MM-dd HH:mm:ss".
std::string LocalDateTimeNow();

}  // namespace devserver
