// Connections of tavrin-devserver: the gate thread that reads each request whole under its
// deadline, the two pools of workers, and the stream through which cpp-httplib parses a
// request the gate has already read (and reads a larger body itself).
#include "gated_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>

#include "options.h"

namespace devserver {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Set by the post-routing handler when the answer being written closes its connection.
thread_local bool tAnswerCloses = false;

// cpp-httplib's accepting thread hands each connection to its task queue; this one runs the
// hand-over at once, which only passes the connection to the gate.
class RunAtOnce : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

int MillisecondsLeft(Clock::time_point deadline, Clock::time_point now) {
  const long long left = std::chrono::duration_cast<milliseconds>(deadline - now).count();
  return int(std::clamp<long long>(left + 1, 0, 1 << 30));
}

// Whether `fd` is ready for `events` within `timeoutMs`.
bool WaitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    int ready = ::poll(&p, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

void Address(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  auto* any = reinterpret_cast<sockaddr*>(&addr);
  if ((peer ? ::getpeername(fd, any, &len) : ::getsockname(fd, any, &len)) != 0) return;
  char text[INET6_ADDRSTRLEN] = "";
  if (addr.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  ip = text;
}

// A connection as cpp-httplib reads and writes it: first what the gate already received, then
// the socket, each read within the per-read time-out and the request's deadline.
class BufferedStream final : public httplib::Stream {
 public:
  BufferedStream(int fd, std::string& buffer, milliseconds readTimeout, milliseconds writeTimeout,
                 Clock::time_point deadline)
      : fd_(fd), buffer_(buffer), readTimeout_(readTimeout), writeTimeout_(writeTimeout), deadline_(deadline) {}

  // What was read stays out of the buffer; what remains is the next request's.
  ~BufferedStream() override { buffer_.erase(0, offset_); }

  bool is_readable() const override { return offset_ < buffer_.size() || WaitFor(fd_, POLLIN, ReadWait()); }
  bool is_writable() const override { return WaitFor(fd_, POLLOUT, int(writeTimeout_.count())); }

  ssize_t read(char* ptr, size_t size) override {
    while (offset_ >= buffer_.size()) {
      buffer_.clear();
      offset_ = 0;
      if (!WaitFor(fd_, POLLIN, ReadWait())) return -1;
      char chunk[16 * 1024];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (n <= 0) return n;
      buffer_.append(chunk, size_t(n));
    }
    const size_t n = std::min(size, buffer_.size() - offset_);
    std::memcpy(ptr, buffer_.data() + offset_, n);
    offset_ += n;
    return ssize_t(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;  // tried again
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(fd_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Address(fd_, false, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  int ReadWait() const { return std::min(int(readTimeout_.count()), MillisecondsLeft(deadline_, Clock::now())); }

  int fd_;
  std::string& buffer_;
  size_t offset_ = 0;
  milliseconds readTimeout_, writeTimeout_;
  Clock::time_point deadline_;
};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The path of a request line's target, %-escapes decoded as the routes see it.
std::string RequestPath(std::string_view requestLine) {
  const size_t start = requestLine.find(' ');
  if (start == std::string_view::npos) return "";
  std::string_view target = requestLine.substr(start + 1);
  target = target.substr(0, std::min(target.find(' '), target.find('?')));
  std::string path;
  for (size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size() && std::isxdigit(static_cast<unsigned char>(target[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(target[i + 2]))) {
      path += char(std::stoi(std::string(target.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      path += target[i];
    }
  }
  return path;
}

// A refusal written by the gate itself, which nobody waits on: what does not fit is dropped.
void AnswerAndClose(int fd, int status, const char* reason, const std::string& text) {
  const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                             "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(text.size()) +
                             "\r\nConnection: close\r\n\r\n" + text;
  [[maybe_unused]] ssize_t n = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  std::fprintf(stderr, "- - %d\n", status);
}

}  // namespace

struct GatedServer::Connection {
  int fd = -1;
  std::string buffer;  // received, not yet read by a request
  Clock::time_point deadline;
  bool idle = false;  // kept alive, no byte of its next request yet
  size_t served = 0;  // requests answered on it
  ~Connection() {
    if (fd >= 0) ::close(fd);
  }
};

// Threads that answer the connections given to them, oldest first.
class GatedServer::Pool {
 public:
  Pool(int threads, std::function<void(std::unique_ptr<Connection>)> serve) : serve_(std::move(serve)) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
  }

  void Add(std::unique_ptr<Connection> connection) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;  // closed
      queue_.push_back(std::move(connection));
    }
    ready_.notify_one();
  }

  // Connections not taken yet are closed; the ones being answered are finished first.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      queue_.clear();
    }
    ready_.notify_all();
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  void Run() {
    for (;;) {
      std::unique_ptr<Connection> next;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      serve_(std::move(next));
    }
  }

  std::function<void(std::unique_ptr<Connection>)> serve_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::unique_ptr<Connection>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

GatedServer::GatedServer(int workers, std::function<bool(const std::string& path)> usesDatabase)
    : usesDatabase_(std::move(usesDatabase)) {
  new_task_queue = [] { return new RunAtOnce; };
  set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.get_header_value("Connection") == "close") tAnswerCloses = true;
  });
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot make the gate's eventfd");
  auto serve = [this](std::unique_ptr<Connection> connection) { Serve(std::move(connection)); };
  database_ = std::make_unique<Pool>(workers, serve);
  others_ = std::make_unique<Pool>(workers, serve);
  gate_ = std::thread([this] { RunGate(); });
}

GatedServer::~GatedServer() {
  Shutdown();
  ::close(wakeFd_);
}

void GatedServer::Shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    arriving_.clear();
  }
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
  if (gate_.joinable()) gate_.join();
  database_->Stop();
  others_->Stop();
}

bool GatedServer::process_and_close_socket(socket_t sock) {
  auto connection = std::make_unique<Connection>();
  connection->fd = sock;
  connection->deadline = Clock::now() + kRequestDeadline;
  ToGate(std::move(connection));
  return true;
}

void GatedServer::ToGate(std::unique_ptr<Connection> connection) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;  // closed
    arriving_.push_back(std::move(connection));
  }
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void GatedServer::RunGate() {
  std::vector<std::unique_ptr<Connection>> waiting;
  std::vector<pollfd> fds;
  // Hands on a connection whose request is whole, refuses one whose head is too long.
  auto judge = [this](std::unique_ptr<Connection>& c) {
    switch (Examine(*c)) {
      case Head::Partial: return;
      case Head::TooLong:
        AnswerAndClose(c->fd, 431, "Request Header Fields Too Large",
                       "the request's head is longer than " + std::to_string(kMaxHead) + " bytes\n");
        c.reset();
        return;
      case Head::Whole: Dispatch(std::move(c)); return;
    }
  };
  std::vector<std::unique_ptr<Connection>> arrived;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;  // the connections still waiting close with `waiting`
      arrived.swap(arriving_);
    }
    // A kept-alive connection may bring its next request along, sent right behind the last.
    for (auto& c : arrived) {
      if (!c->buffer.empty()) judge(c);
      if (c) waiting.push_back(std::move(c));
    }
    arrived.clear();

    Clock::time_point now = Clock::now();
    fds.assign(1, pollfd{wakeFd_, POLLIN, 0});
    int wait = -1;
    for (const auto& c : waiting) {
      fds.push_back(pollfd{c->fd, POLLIN, 0});
      const int left = MillisecondsLeft(c->deadline, now);
      wait = wait < 0 ? left : std::min(wait, left);
    }
    if (::poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) {
      std::fprintf(stderr, "tavrin-devserver: the gate cannot wait: %s\n", std::strerror(errno));
      return;
    }
    if (fds[0].revents) {
      uint64_t count;
      [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
    }
    now = Clock::now();
    for (size_t i = 0; i < waiting.size(); ++i) {
      std::unique_ptr<Connection>& c = waiting[i];
      if (fds[i + 1].revents) {
        // Read what came, up to what the gate ever needs to see of one request.
        bool open = true;
        const size_t before = c->buffer.size();
        while (c->buffer.size() < kMaxHead + kGateBody + 1) {
          char chunk[16 * 1024];
          ssize_t n = ::recv(c->fd, chunk, sizeof chunk, MSG_DONTWAIT);
          if (n > 0) {
            c->buffer.append(chunk, size_t(n));
            continue;
          }
          open = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
          break;
        }
        if (c->idle && c->buffer.size() > before) {
          c->idle = false;
          c->deadline = now + kRequestDeadline;
        }
        // A client that sent its request and then ended its side is still answered.
        if (c->buffer.size() > before || !open) judge(c);
        if (c && !open) c.reset();  // left with no whole request
        if (!c) continue;
      }
      if (now >= c->deadline) {
        // An idle kept-alive connection, or one that never sent a byte, just closes.
        if (!c->buffer.empty())
          AnswerAndClose(
              c->fd, 408, "Request Timeout",
              "the request did not arrive whole within " + std::to_string(kRequestDeadline.count()) + " seconds\n");
        c.reset();
      }
    }
    std::erase(waiting, nullptr);
  }
}

GatedServer::Head GatedServer::Examine(const Connection& connection) {
  const std::string& b = connection.buffer;
  size_t end = b.find("\r\n\r\n");
  if (end == std::string::npos) return b.size() > kMaxHead ? Head::TooLong : Head::Partial;
  end += 4;
  if (end > kMaxHead) return Head::TooLong;
  // Whether the body is read here: only one of stated length, small enough, that the client
  // sends without waiting for a go-ahead.
  long long length = 0;
  bool here = true;
  for (size_t line = b.find("\r\n") + 2; line + 2 < end;) {
    const size_t next = b.find("\r\n", line);
    const std::string_view header(b.data() + line, next - line);
    const size_t colon = header.find(':');
    if (colon != std::string_view::npos) {
      const std::string name = Lower(Trim(header.substr(0, colon)));
      const std::string_view value = Trim(header.substr(colon + 1));
      if (name == "content-length") {
        std::optional<long long> stated = ParseDecimal(value);
        if (stated && *stated >= 0)
          length = *stated;
        else
          here = false;  // cpp-httplib's to refuse
      } else if (name == "transfer-encoding" || name == "expect") {
        here = false;
      }
    }
    line = next + 2;
  }
  if (!here || length > static_cast<long long>(kGateBody)) return Head::Whole;
  return b.size() >= end + size_t(length) ? Head::Whole : Head::Partial;
}

void GatedServer::Dispatch(std::unique_ptr<Connection> connection) {
  const std::string& b = connection->buffer;
  const std::string path = RequestPath(std::string_view(b.data(), b.find("\r\n")));
  (usesDatabase_(path) ? database_ : others_)->Add(std::move(connection));
}

void GatedServer::Serve(std::unique_ptr<Connection> connection) {
  bool stopping;
  {
    std::lock_guard lock(mutex_);
    stopping = stopping_;
  }
  const bool last = stopping || connection->served + 1 >= keep_alive_max_count_;
  bool closedByClient = false, answered;
  tAnswerCloses = false;
  {
    BufferedStream stream(
        connection->fd, connection->buffer, milliseconds(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000),
        milliseconds(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000), Clock::now() + kBodyDeadline);
    answered = process_request(stream, last, closedByClient, nullptr);
  }
  ++connection->served;
  if (!answered || closedByClient || last || tAnswerCloses) return;  // closed
  connection->idle = connection->buffer.empty();
  connection->deadline =
      Clock::now() + (connection->idle ? std::chrono::seconds(keep_alive_timeout_sec_) : kRequestDeadline);
  ToGate(std::move(connection));
}

}  // namespace devserver
