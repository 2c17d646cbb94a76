// Runs tavrin-devserver as a child process on a free loopback port and talks to it over HTTP:
// the geo answer, pictures byte for byte, refused path escapes, each fault switch from the
// command line and from /control; and on both databases (SQLite and PostgreSQL) the tracking
// round trip kept across restarts, refused fields, a SIGKILL that loses nothing acknowledged
// and the figures of the level dashboard; the level editor's saves and uploads, and saves of
// one level from two servers on one content folder at once.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <sqlite3.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "data/content_limits.h"
#include "foundation/image.h"
#include "login_throttle.h"
#include "support/devserver_process.h"
#include "support/pg_cluster.h"
#include "support/studio_token.h"

extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const char* kServer = TAVRIN_BINARY_DIR "/tavrin-devserver";
const char* kStart = "/Tavrin/plomvex/startsession.php";
const char* kUpdate = "/Tavrin/plomvex/updatesession.php";

// A fresh folder under the system temporary folder, removed with the object.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "devserver_test_XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Polls `done` until it holds or ten seconds pass; the child needs no more than a moment.
bool WaitUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The server as a child process with its output in files; stopped when destroyed.
class ServerProcess {
 public:
  ServerProcess(const fs::path& dir, std::vector<std::string> args) : dir_(dir) {
    StudioToken();  // in the environment the server inherits
    fs::remove(dir / "port");
    args.insert(args.begin(), {kServer, "--port", "0", "--port-file", (dir / "port").string()});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string out = (dir / "stdout").string(), err = (dir / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, kServer, &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ServerProcess() {
    if (Stop(SIGTERM) < 0 && pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Waits for the port file; false when the child ended or never wrote it.
  bool WaitListening() {
    bool ready = WaitUntil([&] {
      if (Exited()) return true;
      std::string text = ReadText(dir_ / "port");
      return !text.empty() && text.back() == '\n';
    });
    if (!ready || Exited()) return false;
    port_ = std::stoi(ReadText(dir_ / "port"));
    return port_ > 0;
  }

  // Sends `signal` and waits for the exit; the exit code, or -1 when it did not end cleanly.
  int Stop(int signal) {
    if (pid_ <= 0) return -1;
    if (!Exited()) kill(pid_, signal);
    WaitUntil([&] { return Exited(); });
    if (!Exited()) return -1;
    pid_ = 0;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

  bool Exited() {
    if (exited_) return true;
    exited_ = pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_;
    return exited_ || pid_ <= 0;
  }

  // A client that shows the studio token.
  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10, 0);
    ShowStudioToken(client);
    return client;
  }

  int port() const { return port_; }
  std::string Stdout() const { return ReadText(dir_ / "stdout"); }
  std::string Stderr() const { return ReadText(dir_ / "stderr"); }

 private:
  fs::path dir_;
  pid_t pid_ = 0;
  int status_ = 0;
  bool exited_ = false;
  int port_ = 0;
};

// A form post with the body given as already-encoded text, as the game's client sends it.
httplib::Result PostForm(httplib::Client& client, const std::string& path, const std::string& body) {
  return client.Post(path.c_str(), body, "application/x-www-form-urlencoded");
}

json Control(httplib::Client& client) {
  auto res = client.Get("/control");
  return res && res->status == 200 ? json::parse(res->body) : json();
}

const json kSwitchesOff = {{"delay_ms", 0}, {"fail_status", 0}, {"bad_body", 0}};

class DevServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp.path.empty());
    content = tmp.path / "content";
    fs::create_directories(content);
    // Every byte value, CR LF and NUL included, so any text-mode mangling shows.
    picture = "\x89PNG\r\n\x1a\n";
    for (int i = 0; i < 256; ++i) picture += char(i);
    WriteText(content / "level1_a.png", picture);
  }

  std::unique_ptr<ServerProcess> Start(std::vector<std::string> extra = {}) {
    if (db.empty()) db = (tmp.path / "sessions.db").string();
    std::vector<std::string> args = {"--content", content.string(), "--db", db};
    args.insert(args.end(), extra.begin(), extra.end());
    auto server = std::make_unique<ServerProcess>(tmp.path, args);
    EXPECT_TRUE(server->WaitListening()) << server->Stderr();
    return server;
  }

  TempDir tmp;
  fs::path content;
  std::string picture;
  std::string db;  // a SQLite file in `tmp` unless a test sets another
};

// The scenarios that must give the same answers on both databases.
class StoreTest : public DevServerTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    DevServerTest::SetUp();
    if (GetParam() == "postgresql") {
      std::string why;
      std::optional<std::string> url = NewPostgresDatabase(why);
      if (!url) GTEST_SKIP() << "no PostgreSQL for this test: " << why;
      db = *url;
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Databases, StoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST_F(DevServerTest, AnswersTheGeoRecordAndLogsEachRequest) {
  auto server = Start();
  EXPECT_EQ(server->Stdout(), "tavrin-devserver listening on 127.0.0.1:" + std::to_string(server->port()) + "\n");
  httplib::Client client = server->Client();
  const json expected = {
      {"status", "success"}, {"country", "France"}, {"countryCode", "FR"}, {"city", "Paris"}, {"query", "127.0.0.1"}};
  for (bool post : {true, false}) {
    auto res = post ? PostForm(client, "/json", "") : client.Get("/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(json::parse(res->body), expected);
  }
  EXPECT_EQ(client.Get("/no/such/thing")->status, 404);
  EXPECT_TRUE(WaitUntil([&] {
    std::string log = server->Stderr();
    return log.find("POST /json 200\n") != std::string::npos && log.find("GET /json 200\n") != std::string::npos &&
           log.find("GET /no/such/thing 404\n") != std::string::npos;
  })) << server->Stderr();
}

TEST_F(DevServerTest, GeoFileGivesAnotherAnswer) {
  WriteText(tmp.path / "geo.json", R"({"status":"fail","message":"reserved range"})");
  auto server = Start({"--geo", (tmp.path / "geo.json").string()});
  httplib::Client client = server->Client();
  auto res = PostForm(client, "/json", "");
  ASSERT_TRUE(res);
  EXPECT_EQ(json::parse(res->body), json({{"status", "fail"}, {"message", "reserved range"}}));
}

TEST_F(DevServerTest, RefusesBadCommandLines) {
  WriteText(tmp.path / "list.json", "[1, 2]");
  const std::string db = (tmp.path / "sessions.db").string();
  TempDir other;
  ServerProcess taken(other.path, {"--content", content.string(), "--db", db});
  ASSERT_TRUE(taken.WaitListening());
  const std::vector<std::vector<std::string>> cases = {
      {"--db", db},                                                // no content folder
      {"--content", (tmp.path / "missing").string(), "--db", db},  // folder not there
      {"--content", content.string()},                             // no database
      {"--content", content.string(), "--db", db, "--verbose"},
      {"--content", content.string(), "--db", db, "--fail-status", "42"},
      {"--content", content.string(), "--db", db, "--delay-ms", "-5"},
      {"--content", content.string(), "--db", db, "--geo", (tmp.path / "list.json").string()},
      {"--content", content.string(), "--db", (tmp.path / "no/such/dir.db").string()},
      {"--content", content.string(), "--db", db, "--port", std::to_string(taken.port())},
      {"--content", content.string(), "--db", db, "--db-pool", "0"},
      {"--content", content.string(), "--db", db, "--workers", "0"},
      {"--content", content.string(), "--db", db, "--play", (tmp.path / "no-page").string()},
      {"--content", content.string(), "--db", db, "--spool", (tmp.path / "spool").string()},  // SQLite
      {"--content", content.string(), "--db", db, "--db-timeout-ms", "5"},
      {"--content", content.string(), "--db", db, "--studio-token-file", (tmp.path / "no-token").string()},
      {"--content", content.string(), "--db", db, "--studio-token-file", (tmp.path / "short").string()},
      {"--content", content.string(), "--db", db, "--trusted-proxy", "proxy.internal"},
  };
  WriteText(tmp.path / "short", "short\n");
  for (const auto& args : cases) {
    ServerProcess server(tmp.path, args);
    EXPECT_FALSE(server.WaitListening()) << args.back();
    int code = server.Stop(SIGKILL);
    EXPECT_GT(code, 0) << args.back();
    EXPECT_NE(server.Stderr().find("tavrin-devserver: "), std::string::npos) << args.back();
    EXPECT_EQ(server.Stderr().find("s3cret"), std::string::npos) << server.Stderr();
  }
}

// A copy started before its database (nothing listens on the discard port) waits for it,
// says so once, and never shows the address's password.
TEST_F(DevServerTest, WaitsForADatabaseNotThereYet) {
  ServerProcess server(tmp.path,
                       {"--content", content.string(), "--db", "postgresql://nobody:s3cret@127.0.0.1:9/none"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(server.Exited());
  const std::string log = server.Stderr();
  EXPECT_NE(log.find("tavrin-devserver: waiting for the database"), std::string::npos) << log;
  EXPECT_EQ(log.find("waiting", log.find("waiting") + 1), std::string::npos) << "said more than once: " << log;
  EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
  server.Stop(SIGTERM);
  EXPECT_TRUE(server.Exited());
}

TEST_F(DevServerTest, ServesPicturesByteForByte) {
  WriteText(content / "level1_b.JPG", picture + "b");
  WriteText(content / "level2_a.jpeg", picture + "c");
  auto server = Start();
  httplib::Client client = server->Client();
  const struct {
    const char* name;
    std::string bytes;
    const char* type;
  } cases[] = {
      {"level1_a.png", picture, "image/png"},
      {"level1_b.JPG", picture + "b", "image/jpeg"},
      {"level2_a.jpeg", picture + "c", "image/jpeg"},
  };
  for (const auto& c : cases) {
    auto res = client.Get((std::string("/Tavrins/Level/") + c.name).c_str());
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, 200) << c.name;
    EXPECT_EQ(res->body, c.bytes) << c.name;
    EXPECT_EQ(res->get_header_value("Content-Type"), c.type) << c.name;
  }
  EXPECT_EQ(client.Get("/Tavrins/Level/missing.png")->status, 404);
}

// The web build's page at /play/, with the types a browser needs to run it, and nothing from
// outside its folder.
TEST_F(DevServerTest, ServesTheWebPageAtPlay) {
  const fs::path page = tmp.path / "play";
  fs::create_directories(page);
  WriteText(page / "index.html", "<!doctype html><title>page</title>");
  WriteText(page / "tavrin.wasm", std::string("\0asm\1\0\0\0", 8));
  WriteText(page / "tavrin.js", "var Module;");
  WriteText(tmp.path / "secret.txt", "outside");
  auto server = Start({"--play", page.string()});
  httplib::Client client = server->Client();
  client.set_url_encode(false);
  const struct {
    const char* path;
    int status;
    const char* type;
    std::string body;
  } cases[] = {
      {"/play/", 200, "text/html; charset=utf-8", "<!doctype html><title>page</title>"},
      {"/play/tavrin.wasm", 200, "application/wasm", std::string("\0asm\1\0\0\0", 8)},
      {"/play/tavrin.js", 200, "text/javascript; charset=utf-8", "var Module;"},
      {"/play/missing.data", 404, nullptr, ""},
      {"/play/../secret.txt", 404, nullptr, ""},
      {"/play/%2e%2e/secret.txt", 404, nullptr, ""},
  };
  for (const auto& c : cases) {
    auto res = client.Get(c.path);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status == 200, c.status == 200) << c.path << " " << res->status;
    if (c.type) EXPECT_EQ(res->get_header_value("Content-Type"), c.type) << c.path;
    if (c.status == 200) EXPECT_EQ(res->body, c.body) << c.path;
    EXPECT_EQ(res->body.find("outside"), std::string::npos) << c.path;
  }
}

// The page's stored compressed copies go to the clients that accept them, with the headers a
// browser and a cache need; the hashed files are kept for good, the page is asked for again.
TEST_F(DevServerTest, SendsThePagesStoredCompressedCopiesByAcceptEncoding) {
  const fs::path page = tmp.path / "play";
  fs::create_directories(page);
  const std::string wasm = "tavrin.0123456789ab.wasm";
  WriteText(page / wasm, "plain program");
  WriteText(page / (wasm + ".br"), "brotli program");
  WriteText(page / (wasm + ".gz"), "gzip program");
  WriteText(page / "index.html", "plain page");
  WriteText(page / "index.html.gz", "gzip page");
  WriteText(page / "icon-192.png", "picture");
  auto server = Start({"--play", page.string()});
  httplib::Client client = server->Client();
  client.set_decompress(false);
  const char* kept = "public, max-age=31536000, immutable";
  const struct {
    std::string path;
    const char* accept;
    std::string body;
    const char* encoding;
    const char* cache;
    bool vary;
  } cases[] = {
      {"/play/" + wasm, "gzip, deflate, br", "brotli program", "br", kept, true},
      {"/play/" + wasm, "gzip", "gzip program", "gzip", kept, true},
      {"/play/" + wasm, "br;q=0, gzip;q=0.5", "gzip program", "gzip", kept, true},
      {"/play/" + wasm, "BR", "brotli program", "br", kept, true},
      {"/play/" + wasm, "*", "brotli program", "br", kept, true},
      {"/play/" + wasm, "*, br;q=0", "gzip program", "gzip", kept, true},
      {"/play/" + wasm, "identity", "plain program", "", kept, true},
      {"/play/" + wasm, "gzip;q=0, br;q=0.0, deflate", "plain program", "", kept, true},
      {"/play/" + wasm, " x-gzip ; q=1 ", "gzip program", "gzip", kept, true},
      {"/play/" + wasm, "", "plain program", "", kept, true},
      {"/play/", "gzip, br", "gzip page", "gzip", "no-cache", true},
      {"/play/index.html", "br", "plain page", "", "no-cache", true},
      {"/play/icon-192.png", "gzip, br", "picture", "", "no-cache", false},
  };
  std::set<std::string> tags;
  for (const auto& c : cases) {
    const std::string what = c.path + " with " + c.accept;
    httplib::Headers headers;
    if (*c.accept) headers.emplace("Accept-Encoding", c.accept);
    auto res = client.Get(c.path.c_str(), headers);
    ASSERT_TRUE(res) << what;
    EXPECT_EQ(res->status, 200) << what;
    EXPECT_EQ(res->body, c.body) << what;
    EXPECT_EQ(res->get_header_value("Content-Encoding"), c.encoding) << what;
    EXPECT_EQ(res->get_header_value("Cache-Control"), c.cache) << what;
    EXPECT_EQ(res->get_header_value("Vary"), c.vary ? "Accept-Encoding" : "") << what;
    EXPECT_EQ(res->get_header_value("Content-Type"),
              c.path.ends_with(".wasm") ? "application/wasm"
              : c.path.ends_with(".png") ? "image/png"
                                         : "text/html; charset=utf-8")
        << what;
    // Each copy has a tag of its own; the client that holds it is told so without a body.
    const std::string tag = res->get_header_value("ETag");
    ASSERT_FALSE(tag.empty()) << what;
    tags.insert(tag + " " + c.body);
    headers.emplace("If-None-Match", tag);
    auto again = client.Get(c.path.c_str(), headers);
    ASSERT_TRUE(again) << what;
    EXPECT_EQ(again->status, 304) << what;
    EXPECT_EQ(again->body, "") << what;
  }
  std::set<std::string> distinctTags;
  for (const std::string& t : tags) distinctTags.insert(t.substr(0, t.find(' ')));
  EXPECT_EQ(distinctTags.size(), 6u) << "one tag per copy: the program's three, the page's two, the picture's";
  auto bare = client.Get("/play");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, 301);
  EXPECT_EQ(bare->get_header_value("Location"), "/play/");
}

TEST_F(DevServerTest, RefusesNamesThatLeaveTheContentFolder) {
  const std::string secret = "secret-outside-the-folder";
  WriteText(tmp.path / "secret.png", secret);
  fs::create_directories(content / "sub");
  WriteText(content / "sub" / "inner.png", secret);
  fs::create_symlink(tmp.path / "secret.png", content / "link.png");
  const std::string root = tmp.path.string();
  auto server = Start();
  httplib::Client client = server->Client();
  client.set_url_encode(false);  // send each path exactly as written
  const std::vector<std::string> paths = {
      "/Tavrins/Level/",
      "/Tavrins/Level/.",
      "/Tavrins/Level/..",
      "/Tavrins/Level/%2e%2e",
      "/Tavrins/Level/../secret.png",
      "/Tavrins/Level/..%2fsecret.png",
      "/Tavrins/Level/..%5csecret.png",
      "/Tavrins/Level/" + root + "/secret.png",
      "/Tavrins/Level/%2f" + root.substr(1) + "%2fsecret.png",
      "/Tavrins/Level/sub/inner.png",
      "/Tavrins/Level/sub%2finner.png",
      "/Tavrins/Level/sub",
      "/Tavrins/Level/level1_a.png%00.jpg",
      "/Tavrins/Level/link.png",
  };
  for (const std::string& path : paths) {
    auto res = client.Get(path.c_str());
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
    EXPECT_EQ(res->body.find(secret), std::string::npos) << path;
  }
  EXPECT_EQ(client.Get("/Tavrins/Level/level1_a.png")->body, picture);  // still serving
}

TEST_P(StoreTest, KeepsSessionsAndUpdatesAsSentAcrossRestarts) {
  const std::regex dateTime(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
  long long first = 0, second = 0;
  {
    auto server = Start();
    httplib::Client client = server->Client();
    auto start = PostForm(client, kStart, "userId=player+%C3%A9%26%3D1&levelId=42");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->status, 200);
    EXPECT_EQ(start->get_header_value("Content-Type"), "text/plain");
    ASSERT_TRUE(std::regex_match(start->body, std::regex("[1-9][0-9]*"))) << start->body;
    first = std::stoll(start->body);
    second = std::stoll(PostForm(client, kStart, "userId=other&levelId=7")->body);
    EXPECT_NE(first, second);

    const std::vector<std::string> updates = {
        "sessionId=" + std::to_string(first) +
            "&hints=2&finished=1&time=83.3&timingfound="
            "%7B%22array%22%3A%5B%2212.3%22%2C%2240.0%22%2C%220.0%22%5D%7D",
        "sessionId=0&hints=1&finished=0&time=0%2C0&timingfound=%7B%22array%22%3A%5B%5D%7D",
        "sessionId=9999&hints=0&finished=0&time=0.0&timingfound=x",
    };
    for (const std::string& body : updates) {
      auto res = PostForm(client, kUpdate, body);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 200);
      EXPECT_EQ(res->body, "OK");
    }
    EXPECT_EQ(server->Stop(SIGTERM), 0);
  }

  auto server = Start();
  httplib::Client client = server->Client();
  auto res = client.Get("/sessions");
  ASSERT_TRUE(res);
  json sessions = json::parse(res->body);
  // The clock's texts are checked for form, then set aside for the exact comparison.
  for (json& session : sessions) {
    if (session["id"] != 0) {
      EXPECT_TRUE(std::regex_match(session["started"].get<std::string>(), dateTime));
      session["started"] = "*";
    }
    for (json& update : session["updates"]) {
      EXPECT_TRUE(std::regex_match(update["received"].get<std::string>(), dateTime));
      update["received"] = "*";
    }
  }
  const json expected = json::parse(R"([
    {"id": )" + std::to_string(first) +
                                    R"(, "userId": "player é&=1", "levelId": 42,
     "started": "*", "updates": [
       {"hints": "2", "finished": "1", "time": "83.3",
        "timingfound": "{\"array\":[\"12.3\",\"40.0\",\"0.0\"]}", "received": "*"}]},
    {"id": )" + std::to_string(second) +
                                    R"(, "userId": "other", "levelId": 7,
     "started": "*", "updates": []},
    {"id": 0, "userId": null, "levelId": null, "started": null, "updates": [
       {"sessionId": "0", "hints": "1", "finished": "0", "time": "0,0",
        "timingfound": "{\"array\":[]}", "received": "*"}]},
    {"id": 0, "userId": null, "levelId": null, "started": null, "updates": [
       {"sessionId": "9999", "hints": "0", "finished": "0", "time": "0.0",
        "timingfound": "x", "received": "*"}]}
  ])");
  EXPECT_EQ(sessions, expected);

  // Ids go on from where the last run stopped.
  EXPECT_GT(std::stoll(PostForm(client, kStart, "userId=u&levelId=1")->body), second);
}

TEST_P(StoreTest, StartSessionNeedsADecimalLevelId) {
  auto server = Start();
  httplib::Client client = server->Client();
  for (const char* body : {"userId=u", "userId=u&levelId=", "userId=u&levelId=abc", "userId=u&levelId=12x",
                           "userId=u&levelId=+12", "userId=u&levelId=99999999999999999999"}) {
    auto res = PostForm(client, kStart, body);
    ASSERT_TRUE(res) << body;
    EXPECT_EQ(res->status, 400) << body;
  }
  EXPECT_EQ(json::parse(client.Get("/sessions")->body), json::array());
}

TEST_P(StoreTest, RefusesFieldsTooLongOrNotTextAndBodiesTooLarge) {
  auto server = Start();
  httplib::Client client = server->Client();
  const std::string longest(128, 'u'), timings(4 * 1024, 'x');
  const struct {
    const char* path;
    std::string body;
    int status;
  } cases[] = {
      {kStart, "levelId=1&userId=" + longest, 200},  // the limits themselves are accepted
      {kUpdate, "sessionId=1&timingfound=" + timings, 200},
      {kStart, "levelId=1&userId=" + longest + "u", 400},
      {kStart, "levelId=1&userId=a%FFb", 400},      // not UTF-8
      {kStart, "levelId=1&userId=a%00b", 400},      // NUL
      {kStart, "levelId=1&userId=%C0%AF", 400},     // an overlong form of '/'
      {kStart, "levelId=1&userId=%ED%A0%80", 400},  // a surrogate
      {kUpdate, "sessionId=1&hints=" + std::string(33, '1'), 400},
      {kUpdate, "sessionId=1&time=%E2%82", 400},  // cut short
      {kUpdate, "sessionId=1&timingfound=" + timings + "x", 400},
      {kUpdate, "sessionId=1&timingfound=" + std::string(9 * 1024, 'x'), 413},
  };
  for (const auto& c : cases) {
    auto res = PostForm(client, c.path, c.body);
    ASSERT_TRUE(res) << c.body.substr(0, 40);
    EXPECT_EQ(res->status, c.status) << c.body.substr(0, 40);
  }
  json sessions = json::parse(client.Get("/sessions")->body);
  ASSERT_EQ(sessions.size(), 1u);  // the accepted start and its accepted update, nothing else
  EXPECT_EQ(sessions[0]["userId"], longest);
  ASSERT_EQ(sessions[0]["updates"].size(), 1u);
  EXPECT_EQ(sessions[0]["updates"][0]["timingfound"], timings);
  // Text that is valid UTF-8 keeps every character.
  auto start = PostForm(client, kStart, "levelId=2&userId=%F0%9F%8E%B2%C3%A9");
  EXPECT_EQ(start->status, 200);
  EXPECT_EQ(json::parse(client.Get("/sessions")->body)[1]["userId"], "\xF0\x9F\x8E\xB2\xC3\xA9");
}

TEST_P(StoreTest, KillingTheServerLosesNoAcknowledgedSession) {
  auto server = Start();
  const int port = server->port();
  std::mutex mutex;
  std::map<long long, std::string> started;  // acknowledged session id -> user
  std::map<long long, std::string> updated;  // acknowledged update: session id -> hints sent
  std::atomic<int> acknowledged{0};
  std::vector<std::thread> players;
  for (int t = 0; t < 6; ++t) {
    players.emplace_back([&, t] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_read_timeout(10, 0);
      for (int i = 0; i < 400; ++i) {  // bounded; the kill normally ends it much sooner
        std::string user = "p" + std::to_string(t) + "-" + std::to_string(i);
        auto start = PostForm(client, kStart, "levelId=" + std::to_string(i) + "&userId=" + user);
        if (!start || start->status != 200) return;
        long long id = std::stoll(start->body);
        {
          std::lock_guard lock(mutex);
          started[id] = user;
        }
        ++acknowledged;
        std::string hints = std::to_string(i % 7);
        auto update = PostForm(client, kUpdate, "sessionId=" + start->body + "&hints=" + hints);
        if (!update || update->status != 200) return;
        std::lock_guard lock(mutex);
        updated[id] = hints;
      }
    });
  }
  ASSERT_TRUE(WaitUntil([&] { return acknowledged >= 200; }));
  server->Stop(SIGKILL);  // while the players are still posting
  for (auto& p : players) p.join();

  server = Start();
  json sessions = json::parse(server->Client().Get("/sessions")->body);
  std::map<long long, json> stored;
  for (const json& s : sessions) stored[s["id"].get<long long>()] = s;
  ASSERT_GE(started.size(), 200u);
  for (const auto& [id, user] : started) {
    ASSERT_TRUE(stored.count(id)) << "session " << id << " was acknowledged and lost";
    EXPECT_EQ(stored[id]["userId"], user);
  }
  for (const auto& [id, hints] : updated) {
    ASSERT_EQ(stored[id]["updates"].size(), 1u) << "the update of " << id << " was lost";
    EXPECT_EQ(stored[id]["updates"][0]["hints"], hints);
  }
}

TEST_P(StoreTest, DashboardShowsTheFiguresOfEachLevel) {
  // A category of two levels; the first has a picture of 400 x 300 and two places.
  auto png = platform::EncodePng(*platform::SolidTexture(400, 300, 0x336699FF));
  WriteText(content / "l10a.png", std::string(png.begin(), png.end()));
  WriteText(content / "categories.txt", R"({"id":1,"imageName":"city","price":0})");
  const char* place = R"({"type":%d,"size":{"x":0.1,"y":0.1},"position":{"x":%s,"y":0.1,"z":0}})";
  char p1[200], p2[200], p3[200];
  std::snprintf(p1, sizeof p1, place, 2, "-0.2");
  std::snprintf(p2, sizeof p2, place, 1, "0.3");
  std::snprintf(p3, sizeof p3, place, 0, "0.0");
  WriteText(content / "levels.txt",
            std::string(R"({"id":10,"category_id":1,"name":"<b>Dock</b>","url1":"l10a.png","points":[)") + p1 + "," +
                p2 + "]}\n" + R"({"id":11,"category_id":1,"name":"Park","url1":"none.png","points":[)" + p3 + "]}");
  auto server = Start();
  httplib::Client client = server->Client();
  auto play = [&](const std::string& user, int level, const std::string& update) {
    std::string id = PostForm(client, kStart, "userId=" + user + "&levelId=" + std::to_string(level))->body;
    if (!update.empty()) PostForm(client, kUpdate, "sessionId=" + id + "&" + update);
  };
  const std::string found = "timingfound=%7B%22array%22%3A%5B%2210.0%22%2C%2220.0%22%5D%7D";
  const std::string half = "timingfound=%7B%22array%22%3A%5B%2212.0%22%2C%220.0%22%5D%7D";
  play("a", 10, "hints=1&finished=1&time=30.5&" + found);
  play("b", 10, "hints=2&finished=0&time=0.0&" + half);
  play("b", 10, "hints=0&finished=1&time=50%2C5&" + found);  // a decimal comma
  play("c", 10, "");                                         // no result arrived
  play("a", 11, "hints=0&finished=1&time=40.0&timingfound=%7B%22array%22%3A%5B%225.0%22%5D%7D");
  play("d", 99, "hints=0&finished=0&time=0.0");  // not in the catalogue

  auto res = client.Get("/dashboard");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  const std::string& page = res->body;
  auto section = [&](const std::string& id) {
    size_t at = page.find("id=\"" + id + "\"");
    return at == std::string::npos ? std::string() : page.substr(at, page.find("</section>", at) - at);
  };
  auto figure = [](const std::string& html, const std::string& name) {
    std::smatch m;
    std::regex pattern("class=\"" + name + "\">([^<]*)<");
    return std::regex_search(html, m, pattern) ? m[1].str() : std::string("(missing)");
  };
  std::string dock = section("level-10");
  EXPECT_EQ(figure(dock, "plays"), "4");
  EXPECT_EQ(figure(dock, "wins"), "2");
  EXPECT_EQ(figure(dock, "winrate"), "50%");
  // Times are kept in buckets of two seconds, a bucket's values taken as spread over it:
  // 30.5 and 50.5 count as 31 and 51.
  EXPECT_EQ(figure(dock, "wintime"), "41.0 s");
  EXPECT_EQ(figure(dock, "hints"), "1.00");  // three hints over three results
  EXPECT_EQ(figure(dock, "quits"), "1");     // no result arrived
  EXPECT_EQ(figure(dock, "losses"), "1");
  EXPECT_EQ(figure(dock, "attempts"), "1.5");  // a won at once, b at the second play
  // Place 1 found every time (10, 12, 10: the middle one counts as 11.5), place 2 in two of
  // three (20 and 20, as 20.5 and 21.5).
  EXPECT_NE(dock.find("1</td><td>100%</td><td>11.5 s</td>"), std::string::npos) << dock;
  EXPECT_NE(dock.find("2</td><td>67%</td><td>21.0 s</td>"), std::string::npos) << dock;
  EXPECT_NE(dock.find("viewBox=\"0 0 400 300\""), std::string::npos);  // the picture's size
  EXPECT_NE(dock.find("href=\"/Tavrins/Level/l10a.png\""), std::string::npos);
  EXPECT_NE(dock.find("&lt;b&gt;Dock&lt;/b&gt;"), std::string::npos);
  EXPECT_EQ(page.find("<b>Dock"), std::string::npos);
  EXPECT_EQ(figure(section("level-11"), "winrate"), "100%");
  // Levels not in the catalogue are one counted line, not a card each.
  EXPECT_NE(page.find("<p class=\"note\" id=\"unknown-levels\"><b>1</b> plays of <b>1</b> level ids"),
            std::string::npos);
  EXPECT_EQ(page.find("id=\"level-99\""), std::string::npos);
  // Players reaching each level of the category: a, b, c, then a alone.
  std::string dropoff = section("category-1");
  std::smatch m;
  std::vector<std::string> counts;
  std::regex count("class=\"count\">([0-9]+)<");
  for (auto it = dropoff.cbegin(); std::regex_search(it, dropoff.cend(), m, count); it = m[0].second)
    counts.push_back(m[1]);
  EXPECT_EQ(counts, (std::vector<std::string>{"3", "1"}));
  // Drawn by the server alone: no scripts, nothing from elsewhere.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("http"), std::string::npos);
}

// Each place's difficulty estimate (difficulty.txt beside levels.txt) beside what players
// did, and a mark where the two rank a place far apart; a stale record or a broken file shows
// no estimate and says so in the log.
TEST_F(DevServerTest, DashboardShowsTheEstimateBesideWhatPlayersDo) {
  WriteText(content / "categories.txt", R"({"id":1,"imageName":"city","price":0})");
  std::string points;
  for (int k = 0; k < 6; ++k)
    points += std::string(k ? "," : "") + R"({"type":2,"size":{"x":0.1,"y":0.1},"position":{"x":)" +
              std::to_string(-0.3 + 0.1 * k) + R"(,"y":0.0,"z":0}})";
  WriteText(content / "levels.txt", R"({"id":20,"category_id":1,"name":"dock","url1":"d.png","points":[)" + points +
                                        "]}\n" + R"({"id":21,"category_id":1,"name":"park","url1":"p.png","points":[)" +
                                        points + "]}");
  // Place 1 the easiest by the estimate, place 6 the hardest; park's record is of an older line.
  const std::string places = R"([{"difficulty":0.2},{"difficulty":0.3},{"difficulty":0.5},{"difficulty":0.6},)"
                             R"({"difficulty":0.8},{"difficulty":0.9}])";
  WriteText(content / "difficulty.txt", R"({"id":20,"name":"dock","difficulty":0.55,"places":)" + places + "}\n" +
                                            R"({"id":21,"name":"old park","difficulty":0.4,"places":)" + places + "}");
  auto server = Start();
  httplib::Client client = server->Client();
  // Five players: place 1 found last (60 s), place 6 first (5 s), the rest in the estimate's order.
  for (int i = 0; i < 5; ++i) {
    std::string id = PostForm(client, kStart, "userId=u" + std::to_string(i) + "&levelId=20")->body;
    PostForm(client, kUpdate,
             "sessionId=" + id + "&hints=0&finished=1&time=61.0&timingfound=" +
                 "%7B%22array%22%3A%5B%2260.0%22%2C%2210.0%22%2C%2212.0%22%2C%2214.0%22%2C%2216.0%22%2C%225.0%22%5D%7D");
  }
  const std::string page = client.Get("/dashboard")->body;
  auto card = [&](int id) {
    size_t at = page.find("id=\"level-" + std::to_string(id) + "\"");
    return at == std::string::npos ? std::string() : page.substr(at, page.find("</section>", at) - at);
  };
  const std::string dock = card(20);
  EXPECT_NE(dock.find("<th>median find</th><th>estimate</th>"), std::string::npos) << dock;
  EXPECT_NE(dock.find("1</td><td>100%</td><td>61.0 s</td><td class=\"estimate harder\""), std::string::npos) << dock;
  EXPECT_NE(dock.find(">0.20 ▲</td>"), std::string::npos) << dock;
  EXPECT_NE(dock.find("<td class=\"estimate\">0.30</td>"), std::string::npos) << dock;
  EXPECT_NE(dock.find("<td class=\"estimate easier\""), std::string::npos) << dock;
  EXPECT_NE(dock.find(">0.90 ▼</td>"), std::string::npos) << dock;
  EXPECT_NE(dock.find("Estimate <b class=\"estimate\">0.55</b> (0 easy, 1 hard); 2 places ranked otherwise"),
            std::string::npos)
      << dock;
  // The stale record: no figures, and nothing marked.
  const std::string park = card(21);
  EXPECT_NE(park.find("<td class=\"estimate\">–</td>"), std::string::npos) << park;
  EXPECT_EQ(park.find("Estimate <b"), std::string::npos) << park;
  EXPECT_NE(server->Stderr().find("1 record(s) left out whose name or places differ from levels.txt"),
            std::string::npos)
      << server->Stderr();
  server.reset();

  // A broken file: the server starts, says why, and the dashboard shows no estimate.
  WriteText(content / "difficulty.txt", R"({"id":20,"name":"dock","difficulty":0.55,"places":)" + places + "}\nnot json");
  server = Start();
  const std::string plain = server->Client().Get("/dashboard")->body;
  EXPECT_EQ(plain.find("class=\"estimate harder"), std::string::npos);
  EXPECT_EQ(plain.find("Estimate <b"), std::string::npos);
  EXPECT_NE(plain.find("<td class=\"estimate\">–</td>"), std::string::npos);
  EXPECT_NE(server->Stderr().find("difficulty.txt:2 is not a level's difficulty record"), std::string::npos)
      << server->Stderr();
}

// Sends `request` on a fresh connection and reads until the server closes it (ten seconds
// at most); the raw answer.
std::string RawExchange(int port, const std::string& request) {
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval wait{10, 0};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string answer;
  if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(sock, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
    char buffer[4096];
    for (ssize_t n; (n = recv(sock, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, size_t(n));
  }
  close(sock);
  return answer;
}

// The level editor's pair: two pictures of 400 x 300 and one of another size.
class StudioTest : public DevServerTest {
 protected:
  void SetUp() override {
    DevServerTest::SetUp();
    // A refused request may be answered and closed while the client still writes: that is
    // a failed write for the test to see, not the end of the test program.
    signal(SIGPIPE, SIG_IGN);
    for (const char* name : {"park_a.png", "park_b.png"}) Png(content / name, 400, 300);
    Png(content / "small.png", 200, 150);
    Png(tmp.path / "secret.png", 400, 300);  // outside the content folder
    WriteText(content / "notes.txt", "not a picture");
  }
  static void Png(const fs::path& path, int width, int height) {
    auto png = platform::EncodePng(*platform::SolidTexture(width, height, 0x336699FF));
    WriteText(path, std::string(png.begin(), png.end()));
  }
  // Every file under the temporary folder, so a test can tell that nothing was written.
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path))
      if (entry.path().filename().string().rfind("sessions.db", 0) != 0)
        files.push_back(fs::relative(entry.path(), tmp.path).string());
    std::sort(files.begin(), files.end());
    return files;
  }
  static json Level(json changes = json::object()) {
    json level = {
        {"name", "park"},
        {"id", 12},
        {"category_id", 3},
        {"url1", "park_a.png"},
        {"url2", "park_b.png"},
        {"places",
         json::array({{{"type", 2}, {"x", -0.25}, {"y", 0.125}, {"w", 0.3}},
                      {{"type", 1}, {"x", 0.2}, {"y", -0.1}, {"w", 0.25}, {"h", 0.125}, {"rotation", 15.5}}})},
        // Two places on one colour are not a fair level: these tests save it regardless.
        {"accept_unfair", true}};
    level.update(changes);
    return level;
  }
  static httplib::Result Save(httplib::Client& client, const std::string& body) {
    return client.Post("/studio/save", body, "application/json");
  }
};

TEST_F(StudioTest, SavesTheCatalogueLineIntoTheContentFolder) {
  auto server = Start();
  httplib::Client client = server->Client();
  auto res = Save(client, Level().dump());
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const std::string text = ReadText(content / "park.level.txt");
  EXPECT_EQ(json::parse(res->body)["line"], text);
  // One line in the catalogue's own order and form, no line feed.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(
      text.rfind(R"({"id":12,"category_id":3,"name":"park","url1":"park_a.png","url2":"park_b.png","points":[)", 0), 0u)
      << text;
  json line = json::parse(text);
  ASSERT_EQ(line["points"].size(), 2u);
  const json& circle = line["points"][0];
  EXPECT_EQ(circle["type"], 2);
  EXPECT_EQ(circle["position"], (json{{"x", -0.25}, {"y", 0.125}, {"z", 0.0}}));
  EXPECT_EQ(circle["size"]["x"], 0.3);
  // A circle's height as a fraction of the picture's height: 0.3 x 400 / 300.
  EXPECT_NEAR(circle["size"]["y"].get<double>(), 0.4, 2e-5);
  EXPECT_EQ(circle["scale"], (json{{"x", 1.0}, {"y", 1.0}, {"z", 1.0}}));
  const json& rect = line["points"][1];
  EXPECT_EQ(rect["size"], (json{{"x", 0.25}, {"y", 0.125}}));
  EXPECT_EQ(rect["rotation"], (json{{"x", 0.0}, {"y", 0.0}, {"z", 15.5}}));

  // Saving again replaces the line whole, through a temporary file that does not stay.
  json one = Level();
  one["places"].erase(1);
  ASSERT_EQ(Save(client, one.dump())->status, 200);
  EXPECT_EQ(json::parse(ReadText(content / "park.level.txt"))["points"].size(), 1u);
  for (const auto& entry : fs::directory_iterator(content))
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

TEST_F(StudioTest, SaveRefusesBadNamesBadLevelsAndOversizeBodies) {
  auto server = Start();
  httplib::Client client = server->Client();
  const std::vector<std::string> before = Files();
  json many = json::array();
  for (size_t i = 0; i <= content_limits::kMaxPlaces; ++i)
    many.push_back({{"type", 2}, {"x", 0}, {"y", 0}, {"w", 0.1}});
  const struct {
    std::string body;
    int status;
    const char* says;
  } cases[] = {
      // Names that could reach a path, or are not names at all.
      {Level({{"name", ""}}).dump(), 400, "name must be"},
      {Level({{"name", ".."}}).dump(), 400, "name must be"},
      {Level({{"name", "../park"}}).dump(), 400, "name must be"},
      {Level({{"name", "a/b"}}).dump(), 400, "name must be"},
      {Level({{"name", "a\\b"}}).dump(), 400, "name must be"},
      {Level({{"name", std::string("a\0b", 3)}}).dump(), 400, "name must be"},
      {Level({{"name", ".hidden"}}).dump(), 400, "name must be"},
      {Level({{"name", "two words"}}).dump(), 400, "name must be"},
      {Level({{"name", "caf\xc3\xa9"}}).dump(), 400, "name must be"},
      {Level({{"name", std::string(65, 'x')}}).dump(), 400, "name must be"},
      {Level({{"name", 7}}).dump(), 400, "name must be"},
      // Not one JSON object.
      {"not json", 400, "one JSON object"},
      {"[1,2]", 400, "one JSON object"},
      {R"({"name":"park")", 400, "one JSON object"},
      // Numbers, pictures and places the catalogue cannot hold.
      {Level({{"id", 0}}).dump(), 400, "whole numbers"},
      {Level({{"id", "12"}}).dump(), 400, "whole numbers"},
      {Level({{"category_id", 1.5}}).dump(), 400, "whole numbers"},
      {Level({{"url1", "../secret.png"}}).dump(), 400, "no picture called"},
      {Level({{"url1", tmp.path.string() + "/secret.png"}}).dump(), 400, "no picture called"},
      {Level({{"url2", "missing.png"}}).dump(), 400, "no picture called"},
      {Level({{"url2", "notes.txt"}}).dump(), 400, "no picture called"},
      {Level({{"url2", "small.png"}}).dump(), 400, "not the same size"},
      {Level({{"places", {{{"type", 3}, {"x", 0}, {"y", 0}, {"w", 0.1}}}}}).dump(), 400, "type must be"},
      {Level({{"places", {{{"type", "circle"}, {"x", 0}, {"y", 0}, {"w", 0.1}}}}}).dump(), 400, "type must be"},
      {Level({{"places", {{{"type", 2}, {"x", 0.7}, {"y", 0}, {"w", 0.1}}}}}).dump(), 400, "x and y"},
      {Level({{"places", {{{"type", 0}, {"x", 0}, {"y", 0}, {"w", 0}}}}}).dump(), 400, "w (and h"},
      {Level({{"places", {{{"type", 1}, {"x", 0}, {"y", 0}, {"w", 0.2}}}}}).dump(), 400, "w (and h"},
      {Level({{"places", {{{"type", 2}, {"x", 0}, {"y", 0}, {"w", 0.1}, {"rotation", 1e9}}}}}).dump(), 400, "rotation"},
      {Level({{"places", "all of them"}}).dump(), 400, "places must be a list"},
      // More places than the game takes (its boot would stop at the line).
      {Level({{"places", many}}).dump(), 400,
       "a level holds at most 64 places (the game refuses a level with more); this one has 65"},
  };
  for (const auto& c : cases) {
    auto res = Save(client, c.body);
    ASSERT_TRUE(res) << c.body.substr(0, 80);
    EXPECT_EQ(res->status, c.status) << c.body.substr(0, 80);
    EXPECT_NE(res->body.find(c.says), std::string::npos) << c.body.substr(0, 80) << " -> " << res->body;
  }
  // A body larger than a level ever is gets its answer from the headers alone, before a byte
  // of it is sent.
  const std::string answer =
      RawExchange(server->port(), "POST /studio/save HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                                      "\r\nContent-Type: application/json\r\nContent-Length: 71680\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
  EXPECT_NE(answer.find("larger than 65536 bytes"), std::string::npos) << answer;
  // A body of unstated length is not read at all where the bound is small.
  const std::string chunked =
      RawExchange(server->port(), "POST /studio/save HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                                      "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
  EXPECT_EQ(chunked.rfind("HTTP/1.1 411", 0), 0u) << chunked;

  // Another site's page, a name rebound to the loopback address, or a body any page may send
  // without the browser asking first.
  const struct {
    httplib::Headers headers;
    const char* type;
    const char* says;
  } crossSite[] = {
      {{{"Origin", "http://example.test"}}, "application/json", "its own page"},
      {{{"Host", "rebound.example.test:" + std::to_string(server->port())}}, "application/json", "loopback"},
      {{}, "text/plain", "application/json"},
      {{}, "application/x-www-form-urlencoded", "application/json"},
  };
  for (const auto& c : crossSite) {
    auto res = client.Post("/studio/save", c.headers, Level().dump(), c.type);
    ASSERT_TRUE(res) << c.says;
    EXPECT_EQ(res->status, 403) << c.says << " -> " << res->body;
    EXPECT_NE(res->body.find(c.says), std::string::npos) << res->body;
  }
  EXPECT_EQ(client.Post("/studio/upload?name=pond&side=a", Level().dump(), "text/plain")->status, 403);
  EXPECT_EQ(Files(), before);

  // As many places as the game takes (data/content_limits.h, the game's own limit) are saved.
  many.erase(many.size() - 1);
  auto full = Save(client, Level({{"places", many}}).dump());
  ASSERT_TRUE(full);
  EXPECT_EQ(full->status, 200) << full->body;
  EXPECT_EQ(json::parse(ReadText(content / "park.level.txt"))["points"].size(), content_limits::kMaxPlaces);
}

TEST_F(StudioTest, UploadsOnlyPicturesUnderNewNamesAndDetectStaysInTheFolder) {
  auto server = Start();
  httplib::Client client = server->Client();
  const std::string png = ReadText(content / "park_a.png");
  auto upload = [&](const std::string& query, const std::string& bytes) {
    return client.Post(("/studio/upload?" + query).c_str(), bytes, "application/octet-stream");
  };
  const std::vector<std::string> before = Files();
  const struct {
    std::string query, bytes;
    int status;
    const char* says;
  } refused[] = {
      {"name=..%2Fpark&side=a", png, 400, "name must be"},
      {"name=&side=a", png, 400, "name must be"},
      {"name=pond&side=c", png, 400, "side must be"},
      {"name=pond&side=a", "GIF89a not ours", 400, "not a JPEG or PNG"},
      {"name=pond&side=a", png.substr(0, 60), 400, "not a readable picture"},
      {"name=park_&side=a", png, 409, "already in the content folder"},
  };
  for (const auto& c : refused) {
    auto res = upload(c.query, c.bytes);
    ASSERT_TRUE(res) << c.query;
    EXPECT_EQ(res->status, c.status) << c.query << " -> " << res->body;
    EXPECT_NE(res->body.find(c.says), std::string::npos) << c.query << " -> " << res->body;
  }
  EXPECT_EQ(Files(), before);
  auto res = upload("name=pond&side=b", png);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(ReadText(content / "pondb.png"), png);

  // Detect reads only pictures of the content folder.
  for (const char* query :
       {"a=../secret.png&b=park_b.png", "a=park_a.png&b=missing.png", "a=park_a.png&b=notes.txt", "a=&b=park_b.png"}) {
    auto found = client.Get((std::string("/studio/detect?") + query).c_str());
    ASSERT_TRUE(found) << query;
    EXPECT_EQ(found->status, 404) << query;
  }
  auto same = client.Get("/studio/detect?a=park_a.png&b=pondb.png");
  ASSERT_TRUE(same);
  ASSERT_EQ(same->status, 200) << same->body;
  EXPECT_EQ(json::parse(same->body)["places"], json::array());  // the same picture twice
  EXPECT_EQ(client.Get("/studio/detect?a=park_a.png&b=small.png")->status, 400);
}

// A pair of 400 x 300 pictures that differ in six red squares of 30 pixels (4.3 mm on the
// phone), and the places of a fair level over them: circles of 56 pixels (8 mm) on each.
struct SpotPair {
  static constexpr int kCentres[6][2] = {{50, 50}, {150, 50}, {250, 50}, {350, 50}, {100, 200}, {300, 200}};
  static json Circle(int k, double w = 0.14) {
    return {{"type", 2}, {"x", kCentres[k][0] / 400.0 - 0.5}, {"y", 0.5 - kCentres[k][1] / 300.0}, {"w", w}};
  }
  static json Places(int count = 6) {
    json places = json::array();
    for (int k = 0; k < count; ++k) places.push_back(Circle(k));
    return places;
  }
  static void Write(const fs::path& content) {
    platform::Texture a = *platform::SolidTexture(400, 300, 0x336699FF);
    platform::Texture b = a;
    for (const auto& c : kCentres)
      for (int y = c[1] - 15; y < c[1] + 15; ++y)
        for (int x = c[0] - 15; x < c[0] + 15; ++x) {
          uint8_t* px = &b.rgba[(size_t(y) * 400 + x) * 4];
          px[0] = 230, px[1] = 30, px[2] = 30;
        }
    for (const auto& [name, picture] : {std::pair{"spot_a.png", &a}, std::pair{"spot_b.png", &b}}) {
      const std::vector<uint8_t> png = platform::EncodePng(*picture);
      WriteText(content / name, std::string(png.begin(), png.end()));
    }
  }
};

// The audit of the places a designer has drawn, per place and for the level, for a fair level
// and for the unfair ones a designer makes; a save of an unfair level is refused with the same
// findings until the designer accepts it; the difference view is picture a with what changed.
TEST_F(StudioTest, AuditsDrawnPlacesAndSavesAnUnfairLevelOnlyWhenAccepted) {
  SpotPair::Write(content);
  auto server = Start();
  httplib::Client client = server->Client();
  auto audit = [&](const json& places) {
    auto res = client.Post("/studio/audit", json{{"url1", "spot_a.png"}, {"url2", "spot_b.png"}, {"places", places}}.dump(),
                           "application/json");
    EXPECT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
    return res && res->status == 200 ? json::parse(res->body) : json::object();
  };

  const json fair = audit(SpotPair::Places());
  EXPECT_TRUE(fair["fair"]) << fair.dump();
  EXPECT_EQ(fair["faults"], json::array());
  ASSERT_EQ(fair["places"].size(), 6u);
  const json& first = fair["places"][0];
  EXPECT_NEAR(first["sizeMm"].get<double>(), 56 / 6.96, 0.05);
  // The 30 pixel square and its rim of one pixel that the light smoothing spreads it by.
  EXPECT_NEAR(first["changedMm2"].get<double>(), 32 * 32 / (6.96 * 6.96), 0.5);
  EXPECT_GT(first["contrast"].get<double>(), 40);
  EXPECT_FALSE(first["overlaps"]);
  EXPECT_NEAR(first["share"].get<double>(), 3.14159 * 28 * 28 / 120000, 0.001);
  EXPECT_EQ(fair["outside"]["pixels"], 0);
  EXPECT_EQ(fair["count"], (json{{"places", 6}, {"fewest", 5}, {"most", 12}, {"fault", ""}}));
  // Numbers are rounded to what is worth reading.
  for (const char* key : {"sizeMm", "changedMm2"}) {
    const double v = first[key].get<double>();
    EXPECT_EQ(v, std::round(v * 100) / 100) << key;
  }

  json tiny = SpotPair::Places();
  tiny[0] = SpotPair::Circle(0, 2.9 * 6.96 / 400);  // 2.9 mm across
  json overlapping = SpotPair::Places();
  overlapping.push_back(SpotPair::Circle(5));
  overlapping[6]["x"] = overlapping[6]["x"].get<double>() + 0.05;
  json deleted = SpotPair::Places();
  deleted.erase(3);
  json giant = SpotPair::Places();
  giant[5] = {{"type", 1}, {"x", 0.25}, {"y", -0.15}, {"w", 0.45}, {"h", 0.6}};
  const struct {
    const char* what;
    json places;
    std::vector<std::string> faults;
  } unfair[] = {
      {"a 2.9 mm circle", tiny, {"place 1: smaller than 7.0 mm", "change(s) outside every place"}},
      {"two overlapping circles", overlapping, {"place 6: overlaps another place", "place 7: overlaps another place"}},
      {"three places", SpotPair::Places(3), {"3 places, fewer than 5 (a level holds 5 to 12)", "3 change(s) outside"}},
      {"a real difference deleted", deleted, {"1 change(s) outside every place", "the largest at x 0.375, y 0.333"}},
      {"a place over a tenth", giant, {"place 6: covers 27.0% of the picture, more than 10%"}},
  };
  for (const auto& c : unfair) {
    const json found = audit(c.places);
    EXPECT_FALSE(found["fair"]) << c.what;
    const std::string faults = found["faults"].dump();
    for (const std::string& f : c.faults) EXPECT_NE(faults.find(f), std::string::npos) << c.what << ": " << faults;
  }
  const json deletedAudit = audit(deleted);
  ASSERT_EQ(deletedAudit["outside"]["boxes"].size(), 1u);
  EXPECT_EQ(deletedAudit["outside"]["boxes"][0]["x0"].get<int>() / 10, 33);  // the square at 335..364

  // A save of an unfair level: refused with the findings and nothing written, saved once accepted.
  json level = Level({{"url1", "spot_a.png"}, {"url2", "spot_b.png"}, {"places", tiny}});
  level.erase("accept_unfair");
  const std::vector<std::string> before = Files();
  auto refused = Save(client, level.dump());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 409) << refused->body;
  EXPECT_EQ(refused->body.find(R"({"error":"not saved: the level is unfair (1 change(s) outside every place)"), 0u)
      << refused->body;
  EXPECT_NE(refused->body.find("; place 1: smaller than 7.0 mm)"), std::string::npos) << refused->body;
  EXPECT_FALSE(json::parse(refused->body)["audit"]["fair"]);
  EXPECT_EQ(Files(), before);
  level["accept_unfair"] = "yes";
  EXPECT_EQ(Save(client, level.dump())->status, 400);
  level["accept_unfair"] = true;
  auto kept = Save(client, level.dump());
  ASSERT_EQ(kept->status, 200) << kept->body;
  EXPECT_FALSE(json::parse(kept->body)["fair"]);
  level["places"] = SpotPair::Places();
  level.erase("accept_unfair");
  auto saved = Save(client, level.dump());
  ASSERT_EQ(saved->status, 200) << saved->body;
  EXPECT_TRUE(json::parse(saved->body)["fair"]);

  // The audit reads only pictures of the content folder and takes only what a save takes.
  const struct {
    std::string body, type;
    int status;
    const char* says;
  } bad[] = {
      {R"({"url1":"../secret.png","url2":"spot_b.png","places":[]})", "application/json", 400, "no picture called"},
      {R"({"url1":"spot_a.png","url2":"small.png","places":[]})", "application/json", 400, "not the same size"},
      {R"({"url1":"spot_a.png","url2":"spot_b.png","places":[{"type":2,"x":2,"y":0,"w":0.1}]})", "application/json",
       400, "x and y"},
      {"[]", "application/json", 400, "one JSON object"},
      {R"({"url1":"spot_a.png","url2":"spot_b.png","places":[]})", "text/plain", 403, "application/json"},
  };
  for (const auto& c : bad) {
    auto res = client.Post("/studio/audit", c.body, c.type.c_str());
    ASSERT_TRUE(res) << c.body;
    EXPECT_EQ(res->status, c.status) << c.body << " -> " << res->body;
    EXPECT_NE(res->body.find(c.says), std::string::npos) << c.body << " -> " << res->body;
  }
  const std::string big =
      RawExchange(server->port(), "POST /studio/audit HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                                      "\r\nContent-Type: application/json\r\nContent-Length: 71680\r\n\r\n");
  EXPECT_EQ(big.rfind("HTTP/1.1 413", 0), 0u) << big;

  // The difference view: picture a dimmed, the changed squares red over it.
  EXPECT_EQ(client.Get("/studio/change?a=../secret.png&b=spot_b.png")->status, 404);
  EXPECT_EQ(client.Get("/studio/change?a=spot_a.png&b=small.png")->status, 400);
  auto view = client.Get("/studio/change?a=spot_a.png&b=spot_b.png");
  ASSERT_TRUE(view);
  ASSERT_EQ(view->status, 200) << view->body;
  EXPECT_EQ(view->get_header_value("Content-Type"), "image/png");
  const platform::TexturePtr shown = platform::DecodeImage(std::vector<uint8_t>(view->body.begin(), view->body.end()));
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->width, 400);
  auto pixel = [&](int x, int y) { return &shown->rgba[(size_t(y) * 400 + x) * 4]; };
  EXPECT_GT(pixel(50, 50)[0], 200);  // changed: red
  EXPECT_LT(pixel(50, 50)[1], 80);
  EXPECT_LT(pixel(200, 120)[0], 80);  // unchanged: dim grey
  EXPECT_EQ(pixel(200, 120)[0], pixel(200, 120)[1]);
}

// Detect tells a pair of two identical pictures, so the page can warn that nothing differs.
TEST_F(StudioTest, DetectSaysWhenBothPicturesAreTheSameAndRoundsItsNumbers) {
  SpotPair::Write(content);
  auto server = Start();
  httplib::Client client = server->Client();
  auto same = client.Get("/studio/detect?a=park_a.png&b=park_b.png");
  ASSERT_EQ(same->status, 200) << same->body;
  EXPECT_TRUE(json::parse(same->body)["identical"]);
  auto spots = client.Get("/studio/detect?a=spot_a.png&b=spot_b.png");
  ASSERT_EQ(spots->status, 200) << spots->body;
  const json found = json::parse(spots->body);
  EXPECT_FALSE(found["identical"]);
  EXPECT_EQ(found["places"].size(), 6u);
  // One decimal as written: never a float's 2.700000047683716.
  for (const char* key : {"noise", "threshold"}) {
    const std::string text = found[key].dump();
    EXPECT_LE(text.size() - text.find('.'), 2u) << key << " " << text;
  }
}

// Two copies of the server on one content folder, as docs/server.md runs several: saves of
// one level sent to both at once are each written whole, none fails, and the file left is
// exactly one of the lines they acknowledged. (The saves of a round differ in length, so a
// file written over by another save shows as a mixture or as JSON cut short.)
TEST_F(StudioTest, TwoServersSavingOneLevelAtOnceLeaveOneAcknowledgedSaveWhole) {
  for (const char* dir : {"one", "two"}) fs::create_directories(tmp.path / dir);
  DevServerProcess one(content.string(), (tmp.path / "one.db").string(), (tmp.path / "one").string());
  DevServerProcess two(content.string(), (tmp.path / "two.db").string(), (tmp.path / "two").string());
  constexpr int kRounds = 100, kSaves = 8;
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    std::vector<int> status(kSaves, 0);
    std::vector<std::string> answers(kSaves), lines(kSaves);
    std::latch ready(kSaves);
    std::vector<std::thread> savers;
    for (int k = 0; k < kSaves; ++k) {
      savers.emplace_back([&, k] {
        json places = json::array();
        for (int i = 0; i <= k; ++i) places.push_back({{"type", 2}, {"x", -0.4 + 0.1 * i}, {"y", 0.0}, {"w", 0.05}});
        const std::string body = Level({{"id", round * kSaves + k + 1}, {"places", places}}).dump();
        httplib::Client client("127.0.0.1", (k % 2 ? two : one).port());
        client.set_read_timeout(30, 0);
        ShowStudioToken(client);
        ready.arrive_and_wait();
        auto res = Save(client, body);
        status[k] = res ? res->status : -1;
        answers[k] = res ? res->body : "no answer";
        if (res && res->status == 200) lines[k] = json::parse(res->body).value("line", "");
      });
    }
    for (std::thread& saver : savers) saver.join();
    for (int k = 0; k < kSaves; ++k)
      EXPECT_EQ(status[k], 200) << "round " << round << ", save " << k << ": " << answers[k];
    const std::string text = ReadText(content / "park.level.txt");
    EXPECT_TRUE(json::accept(text)) << "round " << round << ": " << text;
    EXPECT_NE(std::find(lines.begin(), lines.end(), text), lines.end())
        << "round " << round << ": the file is none of the acknowledged saves: " << text;
  }
  // No temporary file stays behind.
  for (const auto& entry : fs::directory_iterator(content))
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

// The saves of one level take turns through the lock file beside it: while another process
// holds it, a save waits and writes nothing; once it is let go the save goes through.
TEST_F(StudioTest, ASaveWaitsWhileAnotherProcessHoldsTheLevelsLock) {
  auto server = Start();
  const int lock = open((content / ".park.level.txt.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  std::atomic<int> status{0};
  std::thread saver([&] {
    httplib::Client client = server->Client();
    auto res = Save(client, Level().dump());
    status = res ? res->status : -1;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(status, 0);  // still waiting
  EXPECT_FALSE(fs::exists(content / "park.level.txt"));
  flock(lock, LOCK_UN);
  close(lock);
  saver.join();
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(fs::exists(content / "park.level.txt"));
}

TEST_F(DevServerTest, BringsAnOlderSqliteFileUpToDateAndRefusesANewerOne) {
  auto make = [&](const std::string& name, const char* sql) {
    std::string path = (tmp.path / name).string();
    sqlite3* file = nullptr;
    sqlite3_open(path.c_str(), &file);
    EXPECT_EQ(sqlite3_exec(file, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(file);
    sqlite3_close(file);
    return path;
  };
  // The tables as the first servers made them, with no schema version, and a session in them.
  db = make("old.db",
            "CREATE TABLE sessions(id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT,"
            " level_id INTEGER NOT NULL, started TEXT NOT NULL);"
            "CREATE TABLE updates(id INTEGER PRIMARY KEY AUTOINCREMENT,"
            " session_id INTEGER REFERENCES sessions(id), sent_session_id TEXT, hints TEXT,"
            " finished TEXT, time TEXT, timingfound TEXT, received TEXT NOT NULL);"
            "INSERT INTO sessions VALUES (5, 'old', 3, '2026-01-02 03:04:05');");
  {
    auto server = Start();
    httplib::Client client = server->Client();
    EXPECT_EQ(PostForm(client, kStart, "userId=new&levelId=4")->body, "6");
    json sessions = json::parse(client.Get("/sessions")->body);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0]["userId"], "old");
    EXPECT_EQ(sessions[0]["started"], "2026-01-02 03:04:05");
  }
  sqlite3* file = nullptr;
  sqlite3_open(db.c_str(), &file);
  sqlite3_stmt* version = nullptr;
  sqlite3_prepare_v2(file, "PRAGMA user_version", -1, &version, nullptr);
  ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(version, 0), 4);
  sqlite3_finalize(version);
  sqlite3_close(file);

  // A file from a newer server is left alone rather than written by one that does not know it.
  ServerProcess newer(tmp.path, {"--content", content.string(), "--db", make("newer.db", "PRAGMA user_version = 99;")});
  EXPECT_FALSE(newer.WaitListening());
  EXPECT_NE(newer.Stderr().find("newer server"), std::string::npos) << newer.Stderr();
}

TEST_F(DevServerTest, FailStatusAnswersEveryGameRequestAndRecordsNothing) {
  auto server = Start({"--fail-status", "503"});
  httplib::Client client = server->Client();
  client.set_keep_alive(true);  // unread bodies must not spoil the following requests
  EXPECT_EQ(Control(client), json({{"delay_ms", 0}, {"fail_status", 503}, {"bad_body", 0}}));
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(PostForm(client, "/json", "")->status, 503);
    EXPECT_EQ(client.Get("/Tavrins/Level/level1_a.png")->status, 503);
    EXPECT_EQ(PostForm(client, kStart, "userId=u&levelId=1")->status, 503);
    EXPECT_EQ(PostForm(client, kUpdate, "sessionId=0&hints=0&finished=0&time=0.0")->status, 503);
    EXPECT_EQ(client.Get("/anything/else")->status, 503);
  }
  auto sessions = client.Get("/sessions");
  EXPECT_EQ(sessions->status, 200);
  EXPECT_EQ(json::parse(sessions->body), json::array());

  auto off = PostForm(client, "/control", "fail_status=0");
  EXPECT_EQ(json::parse(off->body), kSwitchesOff);
  EXPECT_EQ(PostForm(client, kStart, "userId=u&levelId=1")->body, "1");
}

TEST_F(DevServerTest, BadBodyGivesAnswersTheGameCannotUse) {
  auto server = Start({"--bad-body"});
  httplib::Client client = server->Client();
  EXPECT_EQ(PostForm(client, "/json", "")->body, "<html>not json</html>");
  EXPECT_EQ(PostForm(client, kStart, "userId=u&levelId=3")->body, "not-a-number");
  auto pic = client.Get("/Tavrins/Level/level1_a.png");
  EXPECT_EQ(pic->status, 200);
  EXPECT_NE(pic->body.substr(0, 4), "\x89PNG");
  EXPECT_NE(pic->body.substr(0, 2), "\xff\xd8");
  EXPECT_EQ(PostForm(client, kUpdate, "sessionId=0")->body, "OK");

  // Switched off at run time: the real answers come back.
  EXPECT_EQ(json::parse(PostForm(client, "/control", "bad_body=0")->body), kSwitchesOff);
  EXPECT_EQ(client.Get("/Tavrins/Level/level1_a.png")->body, picture);
  EXPECT_EQ(PostForm(client, kStart, "userId=u&levelId=3")->body, "2");
  EXPECT_EQ(json::parse(PostForm(client, "/json", "")->body)["status"], "success");

  // And on again, together with a failing status, which wins.
  PostForm(client, "/control", "bad_body=1&fail_status=500");
  EXPECT_EQ(Control(client), json({{"delay_ms", 0}, {"fail_status", 500}, {"bad_body", 1}}));
  EXPECT_EQ(PostForm(client, "/json", "")->status, 500);
}

TEST_F(DevServerTest, DelayHoldsAnswersButNotControlOrAStop) {
  auto server = Start({"--delay-ms", "60000"});
  httplib::Client client = server->Client();
  EXPECT_EQ(Control(client)["delay_ms"], 60000);
  httplib::Client impatient = server->Client();
  impatient.set_read_timeout(1, 0);
  auto held = impatient.Get("/json");
  EXPECT_FALSE(held);
  EXPECT_EQ(held.error(), httplib::Error::Read);

  PostForm(client, "/control", "delay_ms=0");
  EXPECT_EQ(client.Get("/json")->status, 200);
  // The held answer is still waiting; stopping must not wait for it.
  EXPECT_EQ(server->Stop(SIGTERM), 0);
}

TEST_F(DevServerTest, ControlRefusesBadValuesAndChangesNothing) {
  auto server = Start();
  httplib::Client client = server->Client();
  for (const char* body : {"delay_ms=-1", "delay_ms=abc", "delay_ms=600001", "fail_status=99", "fail_status=600",
                           "bad_body=2", "bad_body=", "fail_status=503&bad_body=7", "delay=5"}) {
    auto res = PostForm(client, "/control", body);
    ASSERT_TRUE(res) << body;
    EXPECT_EQ(res->status, 400) << body;
    EXPECT_FALSE(res->body.empty()) << body;
  }
  EXPECT_EQ(Control(client), kSwitchesOff);
}

TEST_F(DevServerTest, NoControlLeavesTheSwitchesAsStartedAndServesNoEditor) {
  auto server = Start({"--no-control", "--bad-body"});
  httplib::Client client = server->Client();
  EXPECT_EQ(client.Get("/control")->status, 404);
  EXPECT_EQ(PostForm(client, "/control", "bad_body=0&fail_status=503")->status, 404);
  EXPECT_EQ(PostForm(client, "/json", "")->body, "<html>not json</html>");
  // The editor writes into the content folder: not on a server others reach.
  EXPECT_EQ(client.Get("/studio")->status, 404);
  EXPECT_EQ(client.Post("/studio/upload?name=x&side=a", picture, "image/png")->status, 404);
  EXPECT_FALSE(fs::exists(content / "xa.png"));
}

TEST_F(DevServerTest, NoStudioTurnsOnlyTheEditorOff) {
  auto server = Start({"--no-studio"});
  httplib::Client client = server->Client();
  EXPECT_EQ(client.Get("/studio")->status, 404);
  EXPECT_EQ(client.Get("/studio/list")->status, 404);
  EXPECT_EQ(client.Get("/control")->status, 200);
  EXPECT_EQ(client.Get("/dashboard")->status, 200);
}

// The studio's pages ask for the studio's token: tools show it as a bearer token, a browser
// once in the login form, which sets a cookie that is not the token. Without a token set they
// are refused; the game's routes never ask.
TEST_F(DevServerTest, StudioPagesNeedTheStudiosToken) {
  // The wrong tokens come from an address of their own (through a trusted proxy), so that they
  // do not lock the other clients out (below).
  auto server = Start({"--trusted-proxy", "127.0.0.1"});
  const std::string port = std::to_string(server->port());
  httplib::Client bare("127.0.0.1", server->port()), wrong("127.0.0.1", server->port());
  wrong.set_bearer_token_auth(StudioToken() + "x");
  wrong.set_default_headers({{"X-Forwarded-For", "192.0.2.99"}});
  httplib::Client right = server->Client();
  for (const char* path : {"/studio", "/studio/list", "/dashboard", "/sessions", "/control"}) {
    for (auto [client, status] : {std::pair{&bare, 401}, {&wrong, 401}, {&right, 200}}) {
      auto res = client->Get(path);
      ASSERT_TRUE(res) << path;
      EXPECT_EQ(res->status, status) << path;
    }
  }
  // A browser opening a page is shown the login form; a switch changed without the token is not.
  EXPECT_NE(bare.Get("/dashboard")->body.find("name=\"token\""), std::string::npos);
  EXPECT_EQ(PostForm(bare, "/control", "fail_status=503")->status, 401);
  EXPECT_EQ(Control(right), kSwitchesOff);
  EXPECT_EQ(PostForm(bare, kStart, "userId=u&levelId=3")->status, 200);

  const httplib::Headers own = {{"Origin", "http://127.0.0.1:" + port}};
  const std::string form = "application/x-www-form-urlencoded";
  auto refused = bare.Post("/login", own, "token=not-the-token&next=/dashboard", form);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_FALSE(refused->has_header("Set-Cookie"));
  auto login = bare.Post("/login", own, "token=" + StudioToken() + "&next=/dashboard", form);
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 303);
  EXPECT_EQ(login->get_header_value("Location"), "/dashboard");
  const std::string cookie = login->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos) << cookie;
  EXPECT_EQ(cookie.find(StudioToken()), std::string::npos) << "the cookie holds the token";
  const std::string value = cookie.substr(0, cookie.find(';'));
  EXPECT_EQ(bare.Get("/dashboard", {{"Cookie", value}})->status, 200);
  EXPECT_EQ(bare.Get("/dashboard", {{"Cookie", value + "0"}})->status, 401);
  // Sent on to another site after logging in: never.
  EXPECT_EQ(
      bare.Post("/login", own, "token=" + StudioToken() + "&next=//example.test/", form)->get_header_value("Location"),
      "/studio");
  // A login posted by another site's page is refused before the token is looked at.
  EXPECT_EQ(bare.Post("/login", {{"Origin", "http://example.test"}}, "token=" + StudioToken(), form)->status, 403);
  EXPECT_EQ(server->Stop(SIGTERM), 0);
  EXPECT_EQ(server->Stderr().find(StudioToken()), std::string::npos) << "the token was logged";

  // No token set: every studio page is refused, and the server says how to set one.
  unsetenv("TAVRIN_STUDIO_TOKEN");
  auto none = Start();
  setenv("TAVRIN_STUDIO_TOKEN", StudioToken().c_str(), 1);
  httplib::Client any = none->Client();
  for (const char* path : {"/studio", "/dashboard", "/sessions", "/control"}) {
    auto res = any.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << path;
    EXPECT_NE(res->body.find("TAVRIN_STUDIO_TOKEN"), std::string::npos) << res->body;
  }
  EXPECT_EQ(PostForm(any, kStart, "userId=u&levelId=3")->status, 200);

  // From a file instead; one too short to be a secret is refused at start.
  WriteText(tmp.path / "token", "from-a-file-0123456789\n");
  auto filed = Start({"--studio-token-file", (tmp.path / "token").string()});
  httplib::Client fromFile("127.0.0.1", filed->port());
  fromFile.set_bearer_token_auth("from-a-file-0123456789");
  EXPECT_EQ(fromFile.Get("/sessions")->status, 200);
}

// Five wrong tokens in a minute from one address (a login or a bearer token) lock it out: 429
// with Retry-After, even for the right token, and one log line; other addresses and a browser
// already logged in go on. X-Forwarded-For names the address only when a trusted proxy sent it.
TEST_F(DevServerTest, WrongStudioTokensLockTheirAddressOut) {
  auto server = Start({"--trusted-proxy", "127.0.0.1"});
  const std::string port = std::to_string(server->port());
  const std::string form = "application/x-www-form-urlencoded";
  httplib::Client client("127.0.0.1", server->port());
  auto from = [&](const std::string& forwardedFor) {
    return httplib::Headers{{"Origin", "http://127.0.0.1:" + port}, {"X-Forwarded-For", forwardedFor}};
  };
  auto login = [&](const std::string& forwardedFor, const std::string& token) {
    auto res = client.Post("/login", from(forwardedFor), "token=" + token + "&next=/dashboard", form);
    return res ? res->status : -1;
  };
  auto bearer = [&](const std::string& forwardedFor, const std::string& token) {
    httplib::Headers headers = from(forwardedFor);
    headers.emplace("Authorization", "Bearer " + token);
    auto res = client.Get("/sessions", headers);
    return res ? res->status : -1;
  };
  auto cookie = client.Post("/login", from("198.51.100.1"), "token=" + StudioToken(), form);
  ASSERT_TRUE(cookie && cookie->status == 303);
  const std::string loggedIn =
      cookie->get_header_value("Set-Cookie").substr(0, cookie->get_header_value("Set-Cookie").find(';'));

  // The client's hop is the last one a trusted proxy added: what it wrote left of that is not read.
  const std::string attacker = "203.0.113.66, 198.51.100.1";
  for (int i = 0; i < 2; ++i) EXPECT_EQ(login(attacker, "wrong-token-" + std::to_string(i)), 401);
  // The same list on two lines.
  httplib::Headers twoLines = {{"Origin", "http://127.0.0.1:" + port},
                               {"X-Forwarded-For", "203.0.113.66"},
                               {"X-Forwarded-For", "198.51.100.1"}};
  EXPECT_EQ(client.Post("/login", twoLines, "token=wrong-token-2", form)->status, 401);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(bearer(attacker, "wrong-token-" + std::to_string(i)), 401);
  auto locked = client.Post("/login", from(attacker), "token=" + StudioToken(), form);
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->status, 429) << "the right token, after five wrong ones";
  const long long retry = std::atoll(locked->get_header_value("Retry-After").c_str());
  EXPECT_TRUE(retry >= 1 && retry <= 60) << locked->get_header_value("Retry-After");
  EXPECT_EQ(bearer("198.51.100.1", StudioToken()), 429);
  EXPECT_EQ(login("198.51.100.1", "wrong-token-again"), 429);
  httplib::Headers withCookie = from("198.51.100.1");
  withCookie.emplace("Cookie", loggedIn);
  EXPECT_EQ(client.Get("/dashboard", withCookie)->status, 200) << "a browser logged in before";
  // Another address, and the proxy's own requests, are not held up.
  EXPECT_EQ(login("198.51.100.2", StudioToken()), 303);
  EXPECT_EQ(bearer("2001:DB8::7", StudioToken()), 200);
  EXPECT_EQ(server->Client().Get("/sessions")->status, 200);
  EXPECT_EQ(PostForm(client, kStart, "userId=u&levelId=3")->status, 200);
  EXPECT_EQ(server->Stop(SIGTERM), 0);
  const std::string log = server->Stderr();
  EXPECT_EQ(log.find(StudioToken()), std::string::npos) << "the token was logged";
  EXPECT_EQ(log.find("wrong-token"), std::string::npos) << "a wrong token was logged";
  size_t lockouts = 0;
  for (size_t at = log.find("are refused for"); at != std::string::npos; at = log.find("are refused for", at + 1))
    ++lockouts;
  EXPECT_EQ(lockouts, 1u) << log;
  EXPECT_NE(log.find("studio logins from 198.51.100.1 are refused for 60 s after 5 wrong tokens"), std::string::npos)
      << log;

  // Without a trusted proxy the header is anyone's to write: the peer's address counts.
  auto direct = Start();
  httplib::Client other("127.0.0.1", direct->port());
  const httplib::Headers own = {{"Origin", "http://127.0.0.1:" + std::to_string(direct->port())}};
  for (int i = 0; i < 5; ++i) {
    httplib::Headers forged = own;
    forged.emplace("X-Forwarded-For", "192.0.2." + std::to_string(i));
    EXPECT_EQ(other.Post("/login", forged, "token=wrong-token", form)->status, 401);
  }
  EXPECT_EQ(other.Post("/login", own, "token=" + StudioToken(), form)->status, 429);
}

// The count itself, on a clock of the test's own: the minute of an address begins at its first
// wrong token and ends its lock-out; the table forgets the oldest address when full.
TEST(LoginThrottle, AnAddressIsLockedOutForTheRestOfItsMinuteAndTheTableStaysBounded) {
  using devserver::LoginThrottle;
  using std::chrono::seconds;
  LoginThrottle throttle(3);
  const auto t0 = LoginThrottle::Clock::now();
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(throttle.Wrong("192.0.2.1", t0 + seconds(i)));
  EXPECT_EQ(throttle.LockedFor("192.0.2.1", t0 + seconds(10)), 0);
  EXPECT_TRUE(throttle.Wrong("192.0.2.1", t0 + seconds(20)));
  EXPECT_EQ(throttle.LockedFor("192.0.2.1", t0 + seconds(20)), 41);  // its minute began at 1 s
  EXPECT_EQ(throttle.LockedFor("192.0.2.1", t0 + seconds(60) + std::chrono::milliseconds(500)), 1);
  EXPECT_EQ(throttle.LockedFor("192.0.2.1", t0 + seconds(61)), 0);
  // Four wrong ones, a pause past the minute, four more: never locked.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(throttle.Wrong("192.0.2.2", t0 + seconds(100 + i)));
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(throttle.Wrong("192.0.2.2", t0 + seconds(170 + i)));
  EXPECT_EQ(throttle.LockedFor("192.0.2.2", t0 + seconds(175)), 0);
  // Full: a fourth address pushes out the one whose minute began first.
  for (int i = 0; i < 5; ++i) throttle.Wrong("192.0.2.3", t0 + seconds(180));
  throttle.Wrong("192.0.2.4", t0 + seconds(181));
  EXPECT_EQ(throttle.Size(), 3u);
  throttle.Wrong("192.0.2.5", t0 + seconds(182));
  EXPECT_EQ(throttle.Size(), 3u);
  EXPECT_GT(throttle.LockedFor("192.0.2.3", t0 + seconds(182)), 0) << "a younger entry was dropped";
  for (int i = 0; i < 10000; ++i)
    throttle.Wrong("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), t0 + seconds(183));
  EXPECT_EQ(throttle.Size(), 3u);
  EXPECT_EQ(throttle.LockedFor("192.0.2.3", t0 + seconds(183)), 0) << "forgotten once pushed out";
}

TEST(LoginThrottle, TheClientAddressComesFromXForwardedForOnlyThroughTrustedProxies) {
  const std::vector<std::string> none, local = {"127.0.0.1"}, chain = {"127.0.0.1", "10.0.0.5"};
  const struct {
    const char* peer;
    const char* forwardedFor;
    const std::vector<std::string>& trusted;
    const char* client;
  } cases[] = {
      {"127.0.0.1", "203.0.113.9", none, "127.0.0.1"},
      {"192.0.2.8", "203.0.113.9", local, "192.0.2.8"},
      {"127.0.0.1", "", local, "127.0.0.1"},
      {"127.0.0.1", "203.0.113.9", local, "203.0.113.9"},
      {"127.0.0.1", "1.1.1.1, 203.0.113.9", local, "203.0.113.9"},
      {"127.0.0.1", "198.51.100.7 , 10.0.0.5", chain, "198.51.100.7"},
      {"127.0.0.1", "198.51.100.7, 10.0.0.5", local, "10.0.0.5"},
      {"127.0.0.1", "2001:DB8:0::1", local, "2001:db8::1"},
      {"127.0.0.1", "198.51.100.7, not-an-address", local, "127.0.0.1"},
      {"127.0.0.1", "x\r\n, ,", local, "127.0.0.1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(devserver::ClientAddress(c.peer, c.forwardedFor, c.trusted), c.client)
        << c.peer << " / " << c.forwardedFor;
}

TEST_F(DevServerTest, StopsCleanlyOnInterruptAndTerminate) {
  for (int signal : {SIGINT, SIGTERM}) {
    auto server = Start();
    httplib::Client client = server->Client();
    client.set_keep_alive(true);  // an open connection must not hold the stop up
    EXPECT_EQ(client.Get("/json")->status, 200);
    EXPECT_EQ(server->Stop(signal), 0) << signal;
    EXPECT_NE(server->Stderr().find("tavrin-devserver: stopped"), std::string::npos);
  }
}

}  // namespace
