// Loopback driver port: plain POSIX sockets, one client at a time, one JSON line in and one
// JSON line out. Commands run on the main thread; this thread only carries the lines.
#include "frontend/sdl/driver_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace frontend {

namespace {

constexpr const char* kClosingAnswer = R"({"ok":false,"error":"the game is closing"})";
constexpr const char* kTooLongAnswer = R"({"ok":false,"error":"the command line is too long"})";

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

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

DriverPort::~DriverPort() { Stop(); }

bool DriverPort::Start(int port, std::string* error) {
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
  if (::listen(listenFd_, 4) != 0) return fail("cannot listen on 127.0.0.1:" + std::to_string(port));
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
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ServeClient(client);
    ::close(client);
    std::lock_guard lock(mutex_);
    if (stopping_) return;
  }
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

void DriverPort::ServeClient(int fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    // Answer every whole line received so far.
    size_t newline;
    while ((newline = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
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
    if (::poll(fds, 2, -1) < 0) {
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
