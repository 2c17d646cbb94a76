// tavrin-devserver against clients that are not the game: 200 slow connections and a frozen
// database hold up neither pictures nor the tracking posts, and the studio's routes refuse
// another site's page and a name rebound to the loopback address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>
#include <sqlite3.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/devserver_process.h"
#include "support/studio_token.h"
#include "support/temp_dir.h"

using nlohmann::json;

namespace {

const char* kStart = "/Tavrin/plomvex/startsession.php";
const std::string kPicture = std::string("\x89PNG\r\n\x1a\n", 8) + "not really a picture";

// A loopback connection to `port`, or -1.
int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// Reads what has arrived without waiting; false once the server has closed the connection.
bool StillOpen(int fd, std::string& received) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      received.append(buffer, size_t(n));
      continue;
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// The server with one picture, on a SQLite file, in a temporary folder.
struct Served {
  explicit Served(std::vector<std::string> args = {}) {
    signal(SIGPIPE, SIG_IGN);  // a dropped slow client is a failed send for the test, not its end
    ::mkdir((dir / "content").c_str(), 0755);
    WriteFile(dir / "content/level1_a.png", kPicture);
    server = std::make_unique<DevServerProcess>(dir / "content", db, dir.path(), args);
  }
  // A client that gives up after ten seconds, far sooner than the slow clients would end.
  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", server->port());
    client.set_read_timeout(10, 0);
    ShowStudioToken(client);
    return client;
  }
  TempDir dir{"devserver-clients"};
  std::string db = dir / "sessions.db";
  std::unique_ptr<DevServerProcess> server;
};

// Two hundred connections that hold on as long as the server lets them: half send a byte of a
// request's head every second, half connect and send nothing. Meanwhile other clients fetch
// the picture and post starts and updates: every one is answered, right, and long before the
// slow connections' deadline would free anything; each slow one is closed at its deadline
// (the ones that sent something answered 408).
TEST(DevServerClients, SlowConnectionsHoldUpNobodyAndAreClosedAtTheirDeadline) {
  using Clock = std::chrono::steady_clock;
  using Seconds = std::chrono::duration<double>;
  Served served;
  constexpr int kSlow = 200;
  constexpr double kDeadline = 5.0;  // the server's request deadline (gated_server.h)
  const std::string heads[] = {"GET /Tavrins/Level/level1_a.png HTTP/1.1\r\nX-Slow: ",
                               std::string("POST ") + kStart + " HTTP/1.1\r\nContent-Length: 18\r\nX-Slow: "};
  struct Slow {
    int fd;
    bool drips;
    Clock::time_point opened, closed;
    std::string received;
    size_t sent = 0;
  };
  std::vector<Slow> slow;
  for (int i = 0; i < kSlow; ++i) {
    int fd = Connect(served.server->port());
    ASSERT_GE(fd, 0);
    slow.push_back({fd, i % 2 == 0, Clock::now(), {}, {}, 0});
  }
  // Watches the slow connections, a byte a second for the dripping ones, for twelve seconds
  // at most; `watching` ends with the last of them.
  std::atomic<bool> watching{true};
  std::thread watcher([&] {
    const Clock::time_point begun = Clock::now();
    for (int tick = 0; Clock::now() - begun < std::chrono::seconds(12); ++tick) {
      bool anyOpen = false;
      for (Slow& s : slow) {
        if (s.closed != Clock::time_point{}) continue;
        bool open = StillOpen(s.fd, s.received);
        if (open && s.drips && tick % 20 == 0) {
          const std::string& head = heads[(&s - slow.data()) % 4 == 0 ? 0 : 1];
          const char byte = s.sent < head.size() ? head[s.sent] : 'a';
          open = ::send(s.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1 || errno == EAGAIN;
          ++s.sent;
        }
        if (!open) s.closed = Clock::now();
        anyOpen = anyOpen || open;
      }
      if (!anyOpen) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    watching = false;
  });

  // The other clients: pictures on a connection each, posts on kept-alive connections.
  std::mutex mutex;
  std::vector<std::string> wrong;
  std::vector<long long> started;
  long long answered = 0, updates = 0;
  double slowest = 0;
  auto note = [&](Clock::time_point asked, const std::string& problem) {
    std::lock_guard lock(mutex);
    ++answered;
    slowest = std::max(slowest, Seconds(Clock::now() - asked).count());
    if (!problem.empty() && wrong.size() < 5) wrong.push_back(problem);
  };
  std::vector<std::thread> others;
  for (int t = 0; t < 6; ++t) {
    others.emplace_back([&, t] {
      httplib::Client kept = served.Client();
      kept.set_keep_alive(true);
      for (int n = 0; watching; ++n) {
        Clock::time_point asked = Clock::now();
        if (t < 2) {
          auto picture = served.Client().Get("/Tavrins/Level/level1_a.png");
          note(asked, !picture                    ? "a picture was not answered"
                      : picture->body != kPicture ? "a picture came wrong"
                                                  : "");
          std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a player's pace, not a flood
          continue;
        }
        const std::string user = "u" + std::to_string(t) + "-" + std::to_string(n);
        auto start = kept.Post(kStart, "userId=" + user + "&levelId=4", "application/x-www-form-urlencoded");
        const long long id = start && start->status == 200 ? std::atoll(start->body.c_str()) : 0;
        note(asked, id > 0 ? "" : "a start was not answered with its id");
        if (id <= 0) continue;
        asked = Clock::now();
        auto update = kept.Post("/Tavrin/plomvex/updatesession.php",
                                "sessionId=" + std::to_string(id) + "&hints=0&finished=1&time=12.5&timingfound=",
                                "application/x-www-form-urlencoded");
        const bool ok = update && update->status == 200 && update->body == "OK";
        note(asked, ok ? "" : "an update was not answered OK");
        std::lock_guard lock(mutex);
        started.push_back(id);
        updates += ok ? 1 : 0;
      }
    });
  }
  watcher.join();
  for (std::thread& t : others) t.join();

  EXPECT_TRUE(wrong.empty()) << wrong[0];
  EXPECT_GT(answered, 100);
  // Served at the speed of an idle server (milliseconds): half the deadline is a bound no
  // stall of a shared machine reaches, while a request that waited for the slow connections
  // would have waited most of the deadline.
  EXPECT_LT(slowest, kDeadline / 2) << "the slowest answer, seconds";
  for (const Slow& s : slow) {
    ASSERT_NE(s.closed, Clock::time_point{}) << "a slow connection is still open after twelve seconds";
    const double lived = Seconds(s.closed - s.opened).count();
    EXPECT_GE(lived, kDeadline - 0.5) << "closed before its deadline";
    EXPECT_LE(lived, kDeadline + 2.5) << "closed long after its deadline";
    if (s.drips)
      EXPECT_EQ(s.received.rfind("HTTP/1.1 408", 0), 0u) << s.received;
    else
      EXPECT_EQ(s.received, "") << "a connection that sent nothing is closed without an answer";
    ::close(s.fd);
  }
  // What the others were answered is stored.
  json listed = json::parse(served.server->Get("/sessions"), nullptr, false);
  ASSERT_TRUE(listed.is_array());
  EXPECT_EQ(listed.size(), started.size());
  long long stored = 0;
  for (const json& session : listed) stored += long(session["updates"].size());
  EXPECT_EQ(stored, updates);
}

// The database is locked by another program: the tracking posts wait for it on every database
// worker there is, and pictures and the geo lookup are answered all the same.
TEST(DevServerClients, AFrozenDatabaseHoldsUpNeitherPicturesNorGeo) {
  Served served({"--workers", "2"});
  sqlite3* lock = nullptr;
  ASSERT_EQ(sqlite3_open(served.db.c_str(), &lock), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(lock, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(lock);
  // Four posts, sent whole before the picture is asked for, each waiting out the lock.
  const std::string post = std::string("POST ") + kStart +
                           " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(served.server->port()) +
                           "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 18\r\n"
                           "Connection: close\r\n\r\nuserId=u&levelId=4";
  std::vector<int> posts;
  for (int i = 0; i < 4; ++i) {
    int fd = Connect(served.server->port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, post.data(), post.size(), MSG_NOSIGNAL), ssize_t(post.size()));
    posts.push_back(fd);
  }

  httplib::Client client = served.Client();
  auto picture = client.Get("/Tavrins/Level/level1_a.png");
  EXPECT_TRUE(picture && picture->body == kPicture) << "the picture was not answered";
  auto geo = client.Get("/json");
  EXPECT_TRUE(geo && geo->status == 200) << "the geo lookup was not answered";

  sqlite3_exec(lock, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(lock);
  for (int fd : posts) {
    timeval wait{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char buffer[64];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    EXPECT_GT(n, 0) << "a post was never answered";
    ::close(fd);
  }
}

// The switches, the session listing and the dashboard answer only the server's own pages on
// its loopback address; the game's own routes answer whatever the Host (a proxy's name).
TEST(DevServerClients, StudioRoutesRefuseOtherSitesAndReboundNames) {
  Served served;
  httplib::Client client = served.Client();
  const std::string port = std::to_string(served.server->port());
  const std::string form = "application/x-www-form-urlencoded";
  const httplib::Headers otherSite = {{"Origin", "http://example.test"}};
  const httplib::Headers rebound = {{"Host", "rebound.example.test:" + port}};
  const struct {
    const char* name;
    httplib::Result res;
    int status;
  } cases[] = {
      {"a form of another site changing the switches", client.Post("/control", otherSite, "delay_ms=5000", form), 403},
      {"a sandboxed page changing the switches", client.Post("/control", {{"Origin", "null"}}, "fail_status=503", form),
       403},
      {"the switches read through a rebound name", client.Get("/control", rebound), 403},
      {"the sessions read through a rebound name", client.Get("/sessions", rebound), 403},
      {"the dashboard read through a rebound name", client.Get("/dashboard", rebound), 403},
      {"the sessions read by another site's script", client.Get("/sessions", otherSite), 403},
      {"the server's own page", client.Post("/control", {{"Origin", "http://127.0.0.1:" + port}}, "bad_body=0", form),
       200},
      {"the sessions by name", client.Get("/sessions", {{"Host", "localhost:" + port}}), 200},
      {"the dashboard", client.Get("/dashboard"), 200},
      {"a start behind a proxy", client.Post(kStart, {{"Host", "tracking.example.test"}}, "levelId=4", form), 200},
      {"a picture behind a proxy", client.Get("/Tavrins/Level/level1_a.png", {{"Host", "cdn.example.test"}}), 200},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.res) << c.name;
    EXPECT_EQ(c.res->status, c.status) << c.name << ": " << c.res->body;
  }
  auto switches = client.Get("/control");
  ASSERT_TRUE(switches);
  EXPECT_EQ(json::parse(switches->body), json({{"delay_ms", 0}, {"fail_status", 0}, {"bad_body", 0}}));
}

}  // namespace
