// Loopback driver port: plain POSIX sockets, one thread that accepts and waits for each hello, a
// thread per client after it, one JSON line in and one JSON line out. Commands run on the main
// thread; the port's threads only carry the lines.
#include "frontend/sdl/driver_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <random>

#include "foundation/files.h"
#include "foundation/json.h"

namespace frontend {

namespace {

constexpr const char* kClosingAnswer = R"({"ok":false,"error":"the game is closing"})";
constexpr const char* kTooLongAnswer = R"({"ok":false,"error":"the command line is too long"})";
constexpr const char* kHelloFirstAnswer = R"({"ok":false,"error":"say hello with the token first"})";
constexpr const char* kHelloAnswer = R"({"ok":true})";
const std::string kBusyAnswer = R"({"ok":false,"error":"the driver serves )" + std::to_string(DriverPort::kMaxClients) +
                                R"( clients at once; close one first"})";

std::string NewToken() {
  std::random_device random;  // the system's source of randomness
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 8; ++i) {
    uint32_t word = random();
    for (int k = 0; k < 8; ++k, word >>= 4) token += kHex[word & 15];
  }
  return token;
}

// A request line of HTTP ("POST /x HTTP/1.1"), as a web page reaching the port would send.
bool LooksLikeHttp(const std::string& line) {
  static const char* const kMethods[] = {"GET ",    "POST ",  "PUT ",     "HEAD ", "OPTIONS ",
                                         "DELETE ", "PATCH ", "CONNECT ", "TRACE "};
  for (const char* method : kMethods)
    if (line.rfind(method, 0) == 0) return true;
  size_t start = line.find_first_not_of(" \t");
  return start != std::string::npos && line[start] != '{' && line.find(" HTTP/") != std::string::npos;
}

// Compares without stopping at the first difference, so timing tells nothing about the token.
bool SameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool SendAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

// For a short answer on a connection nobody serves yet: never waits.
void SendNow(int fd, const std::string& text) {
  [[maybe_unused]] ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

DriverPort::~DriverPort() { Stop(); }

bool DriverPort::Start(int port, const std::string& tokenFile, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    CloseFd(listenFd_);
    CloseFd(wakeFds_[0]);
    CloseFd(wakeFds_[1]);
    return false;
  };
  if (thread_.joinable()) {
    if (error) *error = "the driver port is already open";
    return false;
  }
  if (port < 0 || port > 65535) {
    if (error) *error = "the driver port must be from 1 to 65535";
    return false;
  }
  {
    namespace fs = std::filesystem;
    fs::path file(tokenFile);
    std::string token = NewToken(), writeError;
    platform::FileStore folder(file.parent_path().empty() ? "." : file.parent_path().string());
    std::error_code ec;
    if (!folder.Write(file.filename().string(), std::vector<uint8_t>(token.begin(), token.end()), &writeError)) {
      if (error) *error = "cannot write the driver token file: " + writeError;
      return false;
    }
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    token_ = token;
    tokenFile_ = tokenFile;
  }
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return fail("cannot open a socket");
  int yes = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(uint16_t(port));
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return fail("cannot listen on 127.0.0.1:" + std::to_string(port));
  if (::listen(listenFd_, kMaxWaiting) != 0) return fail("cannot listen on 127.0.0.1:" + std::to_string(port));
  socklen_t len = sizeof addr;
  if (::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return fail("cannot read the port");
  port_ = ntohs(addr.sin_port);
  if (::pipe2(wakeFds_, O_CLOEXEC) != 0) return fail("cannot make a pipe");
  {
    std::lock_guard lock(mutex_);
    stopping_ = false;
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

void DriverPort::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& r : queue_) {
      r->answer = kClosingAnswer;
      r->answered = true;
    }
    queue_.clear();
  }
  answered_.notify_all();
  if (wakeFds_[1] >= 0) {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFds_[1], &c, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (Client& c : clients_) c.thread.join();
  clients_.clear();
  if (!tokenFile_.empty()) ::unlink(tokenFile_.c_str());
  tokenFile_.clear();
  CloseFd(listenFd_);
  CloseFd(wakeFds_[0]);
  CloseFd(wakeFds_[1]);
}

int DriverPort::ServePending(const std::function<std::string(const std::string&)>& handle) {
  std::deque<std::shared_ptr<Request>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
  }
  for (auto& r : batch) {
    std::string answer = handle(r->line);
    {
      std::lock_guard lock(mutex_);
      r->answer = std::move(answer);
      r->answered = true;
    }
    answered_.notify_all();
  }
  return int(batch.size());
}

int DriverPort::waiting() {
  std::lock_guard lock(mutex_);
  return int(queue_.size());
}

bool DriverPort::Ask(const std::string& line, std::string& answer) {
  auto request = std::make_shared<Request>();
  request->line = line;
  std::unique_lock lock(mutex_);
  if (stopping_) {
    answer = kClosingAnswer;
    return false;
  }
  queue_.push_back(request);
  answered_.wait(lock, [&] { return request->answered; });
  answer = request->answer;
  return !stopping_;
}

void DriverPort::Run() {
  using Clock = std::chrono::steady_clock;
  std::deque<Waiting> waiting;  // in order of arrival
  for (;;) {
    // A new connection, input from a waiting one, or the nearest deadline.
    std::vector<pollfd> fds = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    auto now = Clock::now();
    int wait = -1;
    for (const Waiting& w : waiting) {
      fds.push_back({w.fd, POLLIN, 0});
      const long long left =
          std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(w.deadline - now).count() + 1);
      wait = wait < 0 ? int(left) : std::min(wait, int(left));
    }
    if (::poll(fds.data(), fds.size(), wait) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    now = Clock::now();
    for (size_t i = 0; i < waiting.size(); ++i) {
      Waiting& w = waiting[i];
      if (fds[i + 2].revents) {
        if (!Receive(w)) w.fd = -1;
      } else if (now >= w.deadline) {
        if (w.refused)
          CloseFd(w.fd);
        else
          Refuse(w, kHelloFirstAnswer);  // said nothing whole in time
      }
    }
    std::erase_if(waiting, [](const Waiting& w) { return w.fd < 0; });
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (int(waiting.size()) >= kMaxWaiting) {
      // The one that has waited longest makes room: a client with the token says hello at once.
      Waiting& oldest = waiting.front();
      if (!oldest.refused) SendNow(oldest.fd, std::string(kHelloFirstAnswer) + "\n");
      CloseFd(oldest.fd);
      waiting.pop_front();
    }
    // A client that stops reading cannot hold its thread, or Stop, for ever.
    timeval sendLimit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    waiting.push_back({fd, "", now + std::chrono::seconds(kHelloSeconds)});
  }
  for (Waiting& w : waiting) CloseFd(w.fd);
}

bool DriverPort::Receive(Waiting& w) {
  char buffer[4096];
  ssize_t n = ::recv(w.fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (w.refused && n > 0) return true;  // dropped
  if (n < 0 || (n == 0 && w.pending.find_first_not_of(" \t\r") == std::string::npos)) {
    CloseFd(w.fd);
    return false;
  }
  if (n == 0)
    w.pending.push_back('\n');  // the client closed after a last line without a newline
  else
    w.pending.append(buffer, size_t(n));
  // The first whole line decides.
  size_t newline;
  while ((newline = w.pending.find('\n')) != std::string::npos) {
    std::string line = w.pending.substr(0, newline);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (LooksLikeHttp(line)) {  // closed at once, with nothing answered
      CloseFd(w.fd);
      return false;
    }
    w.pending.erase(0, newline + 1);
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (!Hello(line)) {
      Refuse(w, kHelloFirstAnswer);
      return true;
    }
    if (LiveClients() >= kMaxClients) {
      Refuse(w, kBusyAnswer);
      return true;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    const int fd = w.fd;
    clients_.push_back({std::thread([this, fd, done, rest = std::move(w.pending)]() mutable {
                          ServeClient(fd, std::move(rest));
                          ::close(fd);
                          *done = true;
                        }),
                        done});
    return false;
  }
  if (LooksLikeHttp(w.pending) || n == 0) {
    CloseFd(w.fd);
    return false;
  }
  if (w.pending.size() > kMaxLineBytes) Refuse(w, kTooLongAnswer);
  return true;
}

void DriverPort::Refuse(Waiting& w, const std::string& answer) {
  SendNow(w.fd, answer + "\n");
  // Closing with unread input would reset the connection and could lose the answer: the
  // input is read and dropped for a moment first.
  ::shutdown(w.fd, SHUT_WR);
  w.refused = true;
  w.pending.clear();
  w.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
}

int DriverPort::LiveClients() {
  std::erase_if(clients_, [](Client& c) {
    if (!*c.done) return false;
    c.thread.join();
    return true;
  });
  return int(clients_.size());
}

bool DriverPort::Hello(const std::string& line) const {
  platform::Json hello;
  if (!platform::Json::Parse(line, hello) || !hello.IsObject()) return false;
  platform::Json cmd = hello.Get("cmd"), token = hello.Get("token");
  return cmd.IsString() && cmd.AsString() == "hello" && token.IsString() && SameSecret(token.AsString(), token_);
}

// Before closing on a client that is still sending: closing with unread input would reset the
// connection and could lose the answer just sent. Reads and drops input for a short while.
void DriverPort::Drain(int fd) {
  ::shutdown(fd, SHUT_WR);
  char buffer[4096];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    if (::poll(fds, 2, 200) <= 0 || fds[1].revents) return;
    if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
  }
}

void DriverPort::ServeClient(int fd, std::string pending) {
  if (!SendAll(fd, std::string(kHelloAnswer) + "\n")) return;
  char buffer[4096];
  for (;;) {
    // Answer every whole line received so far.
    size_t newline;
    while ((newline = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      if (LooksLikeHttp(line)) return;  // closed at once, with nothing read or answered
      std::string answer;
      bool goOn = Ask(line, answer);
      if (!SendAll(fd, answer + "\n") || !goOn) return;
    }
    if (pending.size() > kMaxLineBytes) {
      SendAll(fd, std::string(kTooLongAnswer) + "\n");
      Drain(fd);
      return;
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && pending.find_first_not_of(" \t\r") != std::string::npos) {
      pending.push_back('\n');  // the client closed after a last line without a newline
      continue;
    }
    if (n <= 0) return;
    pending.append(buffer, size_t(n));
  }
}

}  // namespace frontend
