// The game's posts that the database could not take, kept in a local file until it can: each
// is synced to the disk before it is answered, and a thread stores them through the session
// store's usual calls, in the order they came, once the database answers again. Session ids
// for starts answered meanwhile come from a reserve taken from the database ahead of time, so
// they stay unique across every copy of the server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "session_store.h"

namespace devserver {

class Spool {
 public:
  struct Settings {
    std::filesystem::path file;
    long long maxBytes = 256LL << 20;  // a post over this is refused (503) until replay makes room
    int reserveIds = 10000;            // session ids kept at hand for starts
  };

  // Opens (creating) the spool file, takes its lock (one copy per file), reads the posts a
  // previous run left in it and starts the thread that replays them. Nothing and `error` on
  // failure.
  static std::unique_ptr<Spool> Open(const Settings& settings, SessionStore& store, std::string& error);
  ~Spool();

  // Stores a start, or spools it when the database cannot take it now. The id, or nothing
  // with `error` (IsUnavailable when the post could be neither stored nor spooled).
  std::optional<long long> StartSession(const std::optional<std::string>& userId, long long levelId,
                                        std::string& error);
  // The same for an update. An update of a session that still has posts in the spool is
  // spooled behind them, so that a session's posts are stored in the order they came.
  bool AddUpdate(const SessionUpdate& update, std::string& error);

  // Posts spooled and not yet stored; session ids at hand.
  size_t Pending();
  size_t ReservedIds();

  // Waits up to `timeout` for every spooled post to be stored.
  bool WaitEmpty(std::chrono::milliseconds timeout);

 private:
  struct Post {
    bool start = false;
    Arrival arrival;
    std::optional<std::string> userId;
    long long levelId = 0;
    SessionUpdate update;
    std::optional<long long> session;  // the session it belongs to, when known
    size_t bytes = 0;                  // its line in the file
    bool unreadable = false;           // a line found damaged at start: skipped
  };

  Spool(Settings settings, SessionStore& store);
  bool Load(std::string& error);
  // Appends `post` to the file and waits until it is synced. False and `error` when the
  // spool is full or cannot be written.
  bool Append(Post post, std::string& error);
  void Replay();
  bool Store(const Post& post, std::string& error);
  // Keeps `line` in the file of posts the database refused, beside the spool.
  void SetAside(const std::string& line, const std::string& why);
  void Refill();
  // Forgets the stored posts on disk once none is left; under mutex_.
  void Compact();
  bool SavePosition(long long position);
  bool Waits(std::chrono::milliseconds ms);

  static std::string Line(const Post& post);
  static std::optional<Post> Parse(const std::string& line);

  const Settings settings_;
  SessionStore& store_;
  int fd_ = -1, positionFd_ = -1;

  std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  std::deque<Post> pending_;             // in the file after position_, oldest first
  std::map<long long, int> sessions_;    // session id -> its posts in pending_
  std::vector<long long> reserve_;       // ids no other start takes
  long long position_ = 0, end_ = 0;     // replayed up to; appended up to
  long long appended_ = 0, synced_ = 0;  // posts written; posts on the disk
  bool syncing_ = false, stopping_ = false, told_ = false, toldNoIds_ = false;
  long long replayed_ = 0;  // since the spool last filled
  std::thread replayer_;
};

}  // namespace devserver
