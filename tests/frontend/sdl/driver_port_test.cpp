// The window's driver port on loopback: lines answered in order on the main thread, clients
// one after another, line endings, a last line without a newline, over-long lines, stopping
// while a client waits, a port already taken.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "frontend/sdl/driver_port.h"

namespace {

using Clock = std::chrono::steady_clock;

// A blocking loopback client with a receive time-out, so a broken port fails the test.
class Client {
 public:
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }
  void Send(const std::string& text) {
    ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
  }
  void EndSending() { ::shutdown(fd_, SHUT_WR); }
  // The next line without its newline; "<closed>" at the end, "<timeout>" after 10 s.
  std::string ReadLine() {
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      char chunk[4096];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n == 0) return "<closed>";
      if (n < 0) return "<timeout>";
      buffer_.append(chunk, size_t(n));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

// Serves the port on this thread (the game's main loop) until `done` is ready or 20 s pass.
template <class T>
T ServeUntil(frontend::DriverPort& port, std::future<T>& done,
             const std::function<std::string(const std::string&)>& handle) {
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    port.ServePending(handle);
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "the client did not finish";  // its own receive time-out ends it
      break;
    }
  }
  return done.get();
}

TEST(DriverPort, AnswersEachLineInOrderOnTheMainThreadForClientsOneAfterAnother) {
  frontend::DriverPort port;
  std::string error;
  ASSERT_TRUE(port.Start(0, &error)) << error;
  ASSERT_GT(port.port(), 0);
  const auto mainThread = std::this_thread::get_id();
  std::atomic<int> offThread{0};
  auto echo = [&](const std::string& line) {
    if (std::this_thread::get_id() != mainThread) ++offThread;
    return "echo " + line;
  };

  auto first = std::async(std::launch::async, [&] {
    Client c(port.port());
    if (!c.connected()) return std::vector<std::string>{"<no connection>"};
    c.Send("one\r\ntwo\n\n   \nthr");
    c.Send("ee\nfour");  // the last line has no newline: the client ends after it
    c.EndSending();
    std::vector<std::string> got;
    for (int i = 0; i < 5; ++i) got.push_back(c.ReadLine());
    return got;
  });
  EXPECT_EQ(ServeUntil(port, first, echo),
            (std::vector<std::string>{"echo one", "echo two", "echo three", "echo four", "<closed>"}));

  auto second = std::async(std::launch::async, [&] {
    Client c(port.port());
    c.Send("again\n");
    return c.ReadLine();
  });
  EXPECT_EQ(ServeUntil(port, second, echo), "echo again");
  EXPECT_EQ(offThread.load(), 0);
}

TEST(DriverPort, AnOverlongLineIsRefusedAndTheClientDropped) {
  frontend::DriverPort port;
  ASSERT_TRUE(port.Start(0, nullptr));
  auto client = std::async(std::launch::async, [&] {
    Client c(port.port());
    c.Send(std::string(frontend::DriverPort::kMaxLineBytes + 1, 'x'));
    return std::vector<std::string>{c.ReadLine(), c.ReadLine()};
  });
  int served = 0;
  std::vector<std::string> got = ServeUntil(port, client, [&](const std::string&) {
    ++served;
    return std::string("{}");
  });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0].find("too long"), std::string::npos) << got[0];
  EXPECT_EQ(got[1], "<closed>");
  EXPECT_EQ(served, 0);
}

TEST(DriverPort, StoppingAnswersAWaitingClient) {
  frontend::DriverPort port;
  ASSERT_TRUE(port.Start(0, nullptr));
  auto client = std::async(std::launch::async, [&] {
    Client c(port.port());
    c.Send("{\"cmd\":\"step\"}\n");
    return c.ReadLine();
  });
  // The main loop never serves it (the game is closing): Stop must answer it, not hang.
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (port.waiting() == 0 && Clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(port.waiting(), 1);
  port.Stop();
  std::string answer = client.get();
  EXPECT_NE(answer.find("closing"), std::string::npos) << answer;
}

TEST(DriverPort, APortAlreadyTakenIsAnError) {
  frontend::DriverPort first, second;
  ASSERT_TRUE(first.Start(0, nullptr));
  std::string error;
  EXPECT_FALSE(second.Start(first.port(), &error));
  EXPECT_NE(error.find(std::to_string(first.port())), std::string::npos) << error;
  EXPECT_FALSE(second.Start(70000, &error));
}

}  // namespace
