// The window's driver port on loopback: the token file and the hello, refused clients (no
// hello, a wrong token, HTTP-shaped requests, one beyond the limit), several clients at once,
// connections that never say hello, lines answered in order on the main thread, line endings, a
// last line without a newline, over-long lines, stopping while a client waits, a port already
// taken.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "frontend/sdl/driver_port.h"
#include "support/temp_dir.h"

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
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? "<timeout>" : "<closed>";  // a reset closes too
      buffer_.append(chunk, size_t(n));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

// A port started with its token file in a temporary folder.
struct OpenPort {
  TempDir dir{"tavrin-port"};
  frontend::DriverPort port;
  std::string tokenFile = dir / "driver_token";
  explicit OpenPort(int number = 0) {
    std::string error;
    started = port.Start(number, tokenFile, &error);
    EXPECT_TRUE(started) << error;
  }
  bool started = false;
  std::string Hello() const { return R"({"cmd":"hello","token":")" + port.token() + "\"}\n"; }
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
  OpenPort open;
  frontend::DriverPort& port = open.port;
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
    c.Send(open.Hello());
    if (c.ReadLine() != R"({"ok":true})") return std::vector<std::string>{"<no welcome>"};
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
    c.Send(open.Hello() + "again\n");
    c.ReadLine();
    return c.ReadLine();
  });
  EXPECT_EQ(ServeUntil(port, second, echo), "echo again");
  EXPECT_EQ(offThread.load(), 0);
}

TEST(DriverPort, AnOverlongLineIsRefusedAndTheClientDropped) {
  OpenPort open;
  frontend::DriverPort& port = open.port;
  auto client = std::async(std::launch::async, [&] {
    Client c(port.port());
    c.Send(open.Hello());
    c.ReadLine();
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
  OpenPort open;
  frontend::DriverPort& port = open.port;
  auto client = std::async(std::launch::async, [&] {
    Client c(port.port());
    c.Send(open.Hello() + "{\"cmd\":\"step\"}\n");
    c.ReadLine();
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
  OpenPort first;
  frontend::DriverPort second;
  std::string error;
  EXPECT_FALSE(second.Start(first.port.port(), first.dir / "second_token", &error));
  EXPECT_NE(error.find(std::to_string(first.port.port())), std::string::npos) << error;
  EXPECT_FALSE(second.Start(70000, first.dir / "second_token", &error));
}

// The token is random for each opening, in a file only the player can read, gone at the end.
TEST(DriverPort, TheTokenFileIsPrivateAndNewForEachOpening) {
  std::string firstToken;
  {
    OpenPort open;
    std::ifstream in(open.tokenFile);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, open.port.token());
    EXPECT_GE(text.size(), 32u);
    struct stat st {};
    ASSERT_EQ(::stat(open.tokenFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    firstToken = text;
    open.port.Stop();
    EXPECT_FALSE(std::filesystem::exists(open.tokenFile));
  }
  OpenPort again;
  EXPECT_NE(again.port.token(), firstToken);
}

// Whatever comes before the hello with the right token closes the connection unserved; a
// request line of HTTP closes it at once, before or after the hello, with no answer at all.
TEST(DriverPort, ClientsWithoutTheTokenAndHttpShapedRequestsAreClosedUnserved) {
  OpenPort open;
  const std::string error = R"({"ok":false,"error":"say hello with the token first"})";
  const std::string welcome = R"({"ok":true})";
  struct Case {
    const char* name;
    std::string send;
    std::vector<std::string> expect;
  } cases[] = {
      {"a command first", "{\"cmd\":\"prefs\"}\n", {error, "<closed>"}},
      {"a wrong token",
       R"({"cmd":"hello","token":"0000"})"
       "\n{\"cmd\":\"prefs\"}\n",
       {error, "<closed>"}},
      {"a token of the wrong type",
       R"({"cmd":"hello","token":7})"
       "\n",
       {error, "<closed>"}},
      {"an HTTP post",
       "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n\r\n" + open.Hello(),
       {"<closed>"}},
      {"an HTTP get without a newline yet", "GET /?cmd=prefs HTTP/1.1", {"<closed>"}},
      {"HTTP after the hello", open.Hello() + "PUT /x HTTP/1.1\r\n{\"cmd\":\"prefs\"}\n", {welcome, "<closed>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = std::async(std::launch::async, [&] {
      Client k(open.port.port());
      k.Send(c.send);
      std::vector<std::string> got;
      for (size_t i = 0; i < c.expect.size(); ++i) got.push_back(k.ReadLine());
      return got;
    });
    int served = 0;
    EXPECT_EQ(ServeUntil(open.port, client,
                         [&](const std::string&) {
                           ++served;
                           return std::string("{}");
                         }),
              c.expect);
    EXPECT_EQ(served, 0);
  }
}

// Clients are served side by side: one that connected and said nothing, and one that said
// hello and then went idle, hold up nobody.
TEST(DriverPort, SeveralClientsAtOnceAndAnIdleOneBlocksNobody) {
  OpenPort open;
  Client silent(open.port.port()), idle(open.port.port());
  ASSERT_TRUE(silent.connected() && idle.connected());
  idle.Send(open.Hello());
  auto busy = std::async(std::launch::async, [&] {
    Client c(open.port.port());
    c.Send(open.Hello() + "one\n");
    std::vector<std::string> got{c.ReadLine(), c.ReadLine()};
    c.Send("two\n");
    got.push_back(c.ReadLine());
    return got;
  });
  auto echo = [](const std::string& line) { return "echo " + line; };
  EXPECT_EQ(ServeUntil(open.port, busy, echo), (std::vector<std::string>{R"({"ok":true})", "echo one", "echo two"}));
  EXPECT_EQ(idle.ReadLine(), R"({"ok":true})");
  auto late = std::async(std::launch::async, [&] {
    idle.Send("three\n");
    return idle.ReadLine();
  });
  EXPECT_EQ(ServeUntil(open.port, late, echo), "echo three");
}

}  // namespace

// Connections that never say hello take no client's place: more of them than there are places
// leave a client with the token welcome, and the ones beyond what may wait are told to say
// hello and closed, the longest waiting first.
TEST(DriverPort, ConnectionsThatNeverSayHelloLockNobodyOut) {
  OpenPort open;
  constexpr int kSilent = frontend::DriverPort::kMaxWaiting + 4;
  std::vector<std::unique_ptr<Client>> silent;
  for (int i = 0; i < kSilent; ++i) {
    silent.push_back(std::make_unique<Client>(open.port.port()));
    ASSERT_TRUE(silent.back()->connected());
    if (i % 2) silent.back()->Send("{\"cmd\":");  // half a line, never finished
  }
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(silent[i]->ReadLine(), R"({"ok":false,"error":"say hello with the token first"})") << i;
  auto client = std::async(std::launch::async, [&] {
    Client c(open.port.port());
    c.Send(open.Hello() + "one\n");
    return std::vector<std::string>{c.ReadLine(), c.ReadLine()};
  });
  EXPECT_EQ(ServeUntil(open.port, client, [](const std::string& line) { return "echo " + line; }),
            (std::vector<std::string>{R"({"ok":true})", "echo one"}));
}

// With every place taken, one more client with the token is told so before it is closed.
TEST(DriverPort, AClientBeyondTheLimitIsToldWhy) {
  OpenPort open;
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < frontend::DriverPort::kMaxClients; ++i) {
    clients.push_back(std::make_unique<Client>(open.port.port()));
    clients.back()->Send(open.Hello());
    ASSERT_EQ(clients.back()->ReadLine(), R"({"ok":true})") << i;
  }
  Client extra(open.port.port());
  extra.Send(open.Hello());
  const std::string refused = extra.ReadLine();
  EXPECT_EQ(refused, R"({"ok":false,"error":"the driver serves 8 clients at once; close one first"})");
  EXPECT_EQ(extra.ReadLine(), "<closed>");

  // Once one leaves, its place is free again.
  clients.pop_back();
  auto again = std::async(std::launch::async, [&] {
    for (int attempt = 0; attempt < 100; ++attempt) {
      Client c(open.port.port());
      c.Send(open.Hello());
      if (std::string line = c.ReadLine(); line != refused) return line;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::string("<still refused>");
  });
  EXPECT_EQ(again.get(), R"({"ok":true})");
}
