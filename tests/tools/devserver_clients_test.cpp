// tavrin-devserver against clients that are not the game: the studio's routes refuse another
// site's page and a name rebound to the loopback address.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/devserver_process.h"
#include "support/temp_dir.h"

using nlohmann::json;

namespace {

const char* kStart = "/Tavrin/plomvex/startsession.php";
const std::string kPicture = std::string("\x89PNG\r\n\x1a\n", 8) + "not really a picture";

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
    return client;
  }
  TempDir dir{"devserver-clients"};
  std::string db = dir / "sessions.db";
  std::unique_ptr<DevServerProcess> server;
};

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
