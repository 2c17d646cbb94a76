// The spool of posts the database could not take: one JSON line per post appended to a local
// file (synced before the answer, several posts per sync when they come together), the
// position replayed up to in a file beside it, and the replaying thread.
#include "spool.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <nlohmann/json.hpp>

#include "options.h"

namespace devserver {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kFirstRetry{100}, kLastRetry{5000};
// A post that the database refuses (not for being away) this many times is set aside.
constexpr int kAttempts = 3;

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

nlohmann::json Nullable(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

std::optional<std::string> Field(const nlohmann::json& json, const char* name) {
  auto it = json.find(name);
  if (it == json.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string Errno(const char* what, const std::filesystem::path& file) {
  return std::string(what) + " " + file.string() + ": " + std::strerror(errno);
}

}  // namespace

std::unique_ptr<Spool> Spool::Open(const Settings& settings, SessionStore& store, std::string& error) {
  std::unique_ptr<Spool> spool(new Spool(settings, store));
  if (!spool->Load(error)) return nullptr;
  // The first ids are at hand before the first post (the database was reached just now); the
  // replaying thread keeps the reserve topped up.
  std::string ignored;
  if (auto ids = store.ReserveSessionIds(settings.reserveIds, ignored))
    spool->reserve_.assign(ids->rbegin(), ids->rend());
  spool->replayer_ = std::thread([s = spool.get()] { s->Replay(); });
  return spool;
}

Spool::Spool(Settings settings, SessionStore& store) : settings_(std::move(settings)), store_(store) {}

Spool::~Spool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (replayer_.joinable()) replayer_.join();
  if (fd_ >= 0) ::close(fd_);
  if (positionFd_ >= 0) ::close(positionFd_);
}

bool Spool::Load(std::string& error) {
  const std::filesystem::path positionFile = settings_.file.string() + ".pos";
  fd_ = ::open(settings_.file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    error = Errno("cannot open the spool", settings_.file);
    return false;
  }
  // Two copies sharing one spool would replay each other's posts twice.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    error = "the spool " + settings_.file.string() + " is in use by another copy of the server";
    return false;
  }
  positionFd_ = ::open(positionFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (positionFd_ < 0) {
    error = Errno("cannot open", positionFile);
    return false;
  }
  char text[32] = {};
  [[maybe_unused]] ssize_t n = ::pread(positionFd_, text, sizeof text - 1, 0);
  position_ = ParseDecimal(std::string_view(text, std::strcspn(text, "\n"))).value_or(0);

  std::string all;
  {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      error = Errno("cannot read the spool", settings_.file);
      return false;
    }
    all.resize(size_t(st.st_size));
    size_t done = 0;
    while (done < all.size()) {
      ssize_t got = ::pread(fd_, all.data() + done, all.size() - done, off_t(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        error = Errno("cannot read the spool", settings_.file);
        return false;
      }
      done += size_t(got);
    }
  }
  // A post cut short by a crash was never answered: it is dropped. A position past the end is
  // what a crash while the file was being emptied leaves.
  const size_t whole = all.rfind('\n') == std::string::npos ? 0 : all.rfind('\n') + 1;
  if (whole < all.size() && ::ftruncate(fd_, off_t(whole)) != 0) {
    error = Errno("cannot repair the spool", settings_.file);
    return false;
  }
  all.resize(whole);
  if (position_ < 0 || position_ > static_cast<long long>(all.size())) position_ = 0;
  end_ = static_cast<long long>(all.size());
  for (size_t at = size_t(position_); at < all.size();) {
    const size_t next = all.find('\n', at) + 1;
    const std::string line = all.substr(at, next - at - 1);
    std::optional<Post> post = Parse(line);
    if (!post) {
      SetAside(line + "\n", "a line of the spool is not a post");
      // Kept in its place, so the position replayed up to stays at the start of a line.
      Post unreadable;
      unreadable.unreadable = true;
      unreadable.bytes = next - at;
      pending_.push_back(std::move(unreadable));
    } else {
      post->bytes = next - at;
      if (post->session) ++sessions_[*post->session];
      pending_.push_back(std::move(*post));
    }
    at = next;
  }
  appended_ = synced_ = 0;
  if (!pending_.empty())
    std::fprintf(stderr, "tavrin-devserver: %zu posts in the spool from before, to be stored\n", pending_.size());
  told_ = !pending_.empty();
  return true;
}

std::optional<long long> Spool::StartSession(const std::optional<std::string>& userId, long long levelId,
                                             std::string& error) {
  std::optional<long long> id = store_.StartSession(userId, levelId, error);
  if (id || !IsUnavailable(error)) return id;
  const std::string why = error;
  Post post;
  post.start = true;
  post.arrival.when = LocalDateTimeNow();
  post.userId = userId;
  post.levelId = levelId;
  {
    std::lock_guard lock(mutex_);
    if (reserve_.empty()) {
      if (!toldNoIds_)
        std::fprintf(stderr,
                     "tavrin-devserver: no session ids left in reserve: starts are refused until the "
                     "database answers\n");
      toldNoIds_ = true;
      error = why + "; no session id in reserve";
      return std::nullopt;
    }
    post.arrival.sessionId = reserve_.back();
    reserve_.pop_back();
  }
  post.session = post.arrival.sessionId;
  const long long sessionId = post.arrival.sessionId;
  if (!Append(std::move(post), error)) return std::nullopt;
  return sessionId;
}

bool Spool::AddUpdate(const SessionUpdate& update, std::string& error) {
  std::optional<long long> session = update.sessionId ? ParseDecimal(*update.sessionId) : std::nullopt;
  bool behind;
  {
    std::lock_guard lock(mutex_);
    behind = session && sessions_.count(*session);
  }
  if (!behind) {
    if (store_.AddUpdate(update, error)) return true;
    if (!IsUnavailable(error)) return false;
  }
  Post post;
  post.arrival.when = LocalDateTimeNow();
  post.update = update;
  post.session = session;
  return Append(std::move(post), error);
}

bool Spool::Append(Post post, std::string& error) {
  const std::string line = Line(post);
  post.bytes = line.size();
  std::unique_lock lock(mutex_);
  if (end_ + static_cast<long long>(line.size()) > settings_.maxBytes) {
    error = std::string(kUnavailable) + " and the spool is full";
    return false;
  }
  if (!WriteAll(fd_, line)) {
    error = std::string(kUnavailable) + " and the spool cannot be written: " + std::strerror(errno);
    // What part of the line was written is cut off again, so the next post starts a line.
    [[maybe_unused]] int ignored = ::ftruncate(fd_, off_t(end_));
    return false;
  }
  end_ += static_cast<long long>(line.size());
  if (!told_) {
    std::fprintf(stderr, "tavrin-devserver: keeping posts in the spool %s until the database takes them\n",
                 settings_.file.c_str());
    told_ = true;
  }
  if (post.session) ++sessions_[*post.session];
  pending_.push_back(std::move(post));
  const long long mine = ++appended_;
  changed_.notify_all();
  // One sync covers every post written before it began: the first writer to find no sync
  // running starts one, the others wait for theirs.
  while (synced_ < mine) {
    if (syncing_) {
      changed_.wait(lock);
      continue;
    }
    syncing_ = true;
    const long long covered = appended_;
    lock.unlock();
    const bool ok = ::fdatasync(fd_) == 0;
    lock.lock();
    syncing_ = false;
    if (ok) synced_ = std::max(synced_, covered);
    changed_.notify_all();
    if (!ok) {
      // Left in the spool (it will be stored), but not answered as kept.
      error = std::string(kUnavailable) + " and the spool cannot be synced: " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

size_t Spool::Pending() {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

size_t Spool::ReservedIds() {
  std::lock_guard lock(mutex_);
  return reserve_.size();
}

bool Spool::WaitEmpty(milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return pending_.empty(); });
}

bool Spool::Waits(milliseconds ms) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, ms, [this] { return stopping_; });
}

void Spool::Replay() {
  // Stop signals are for the thread that waits for them (main.cpp); this one may start before
  // they are blocked.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  std::mt19937_64 random(std::random_device{}());
  milliseconds retry = kFirstRetry;
  int refused = 0;
  auto backOff = [&] {
    std::uniform_int_distribution<long long> spread(retry.count() / 2, retry.count());
    const bool go = Waits(milliseconds(spread(random)));
    retry = std::min(kLastRetry, retry * 2);
    return go;
  };
  for (;;) {
    std::optional<Post> next;
    bool refill;
    {
      std::unique_lock lock(mutex_);
      if (stopping_) return;
      if (!pending_.empty()) next = pending_.front();
      refill = reserve_.size() < size_t(settings_.reserveIds) / 2;
      if (!next && !refill) {
        // Looked at again now and then, to top the reserve up after starts took ids from it.
        changed_.wait_for(lock, std::chrono::seconds(1));
        continue;
      }
    }
    if (!next) {
      std::string error;
      std::optional<std::vector<long long>> ids =
          store_.ReserveSessionIds(settings_.reserveIds - int(ReservedIds()), error);
      if (!ids) {
        if (!backOff()) return;
        continue;
      }
      retry = kFirstRetry;
      std::lock_guard lock(mutex_);
      // Taken from the back: the lowest ids first.
      reserve_.insert(reserve_.begin(), ids->rbegin(), ids->rend());
      toldNoIds_ = false;
      continue;
    }
    std::string error;
    if (!next->unreadable && !Store(*next, error)) {
      if (!IsUnavailable(error) && ++refused >= kAttempts) {
        SetAside(Line(*next), error);
      } else {
        if (!backOff()) return;
        continue;
      }
    }
    refused = 0;
    retry = kFirstRetry;
    std::lock_guard lock(mutex_);
    Post done = std::move(pending_.front());
    pending_.pop_front();
    position_ += static_cast<long long>(done.bytes);
    if (done.session && --sessions_[*done.session] == 0) sessions_.erase(*done.session);
    ++replayed_;
    if (pending_.empty()) {
      std::fprintf(stderr, "tavrin-devserver: the database took the %lld spooled posts\n", replayed_);
      replayed_ = 0;
      told_ = false;
      Compact();
    } else {
      SavePosition(position_);
    }
    changed_.notify_all();
  }
}

bool Spool::Store(const Post& post, std::string& error) {
  if (post.start) return store_.StartSession(post.userId, post.levelId, error, &post.arrival).has_value();
  return store_.AddUpdate(post.update, error, &post.arrival);
}

void Spool::SetAside(const std::string& line, const std::string& why) {
  const std::string path = settings_.file.string() + ".rejected";
  std::fprintf(stderr, "tavrin-devserver: a spooled post is set aside in %s: %s\n", path.c_str(), why.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (WriteAll(fd, line)) ::fdatasync(fd);
  ::close(fd);
}

void Spool::Compact() {
  // Emptied first, then the position: a crash between leaves a position past the end, which
  // Load takes for 0.
  if (::ftruncate(fd_, 0) != 0 || ::fdatasync(fd_) != 0) {
    SavePosition(position_);
    return;
  }
  end_ = position_ = 0;
  SavePosition(0);
}

bool Spool::SavePosition(long long position) {
  const std::string text = std::to_string(position) + "\n";
  char padded[32];
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, text.data(), text.size());
  return ::pwrite(positionFd_, padded, sizeof padded, 0) == ssize_t(sizeof padded) && ::fdatasync(positionFd_) == 0;
}

std::string Spool::Line(const Post& post) {
  nlohmann::json json;
  if (post.start) {
    json = {{"kind", "start"},
            {"id", post.arrival.sessionId},
            {"userId", Nullable(post.userId)},
            {"levelId", post.levelId},
            {"when", post.arrival.when}};
  } else {
    const SessionUpdate& u = post.update;
    json = {{"kind", "update"},           {"sessionId", Nullable(u.sessionId)},
            {"hints", Nullable(u.hints)}, {"finished", Nullable(u.finished)},
            {"time", Nullable(u.time)},   {"timingfound", Nullable(u.timingfound)},
            {"when", post.arrival.when}};
  }
  // The routes let only UTF-8 text through; a JSON line holds no raw newline.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<Spool::Post> Spool::Parse(const std::string& line) {
  nlohmann::json json = nlohmann::json::parse(line, nullptr, false);
  if (!json.is_object() || !json.contains("kind") || !json.contains("when") || !json["when"].is_string())
    return std::nullopt;
  Post post;
  post.arrival.when = json["when"].get<std::string>();
  if (json["kind"] == "start") {
    if (!json.contains("id") || !json["id"].is_number_integer() || !json.contains("levelId") ||
        !json["levelId"].is_number_integer())
      return std::nullopt;
    post.start = true;
    post.arrival.sessionId = json["id"].get<long long>();
    post.userId = Field(json, "userId");
    post.levelId = json["levelId"].get<long long>();
    post.session = post.arrival.sessionId;
    return post;
  }
  if (json["kind"] != "update") return std::nullopt;
  post.update = {Field(json, "sessionId"), Field(json, "hints"), Field(json, "finished"), Field(json, "time"),
                 Field(json, "timingfound")};
  post.session = post.update.sessionId ? ParseDecimal(*post.update.sessionId) : std::nullopt;
  return post;
}

}  // namespace devserver
