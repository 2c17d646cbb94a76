// Command line of tavrin-devserver and the fault switches it shares with POST /control:
// one place that says which values are accepted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devserver {

// Ways the server can be told to misbehave, so the game's failure paths can be exercised.
struct FaultSwitches {
  int delayMs = 0;       // wait this long before every answer
  int failStatus = 0;    // answer with this HTTP status instead; 0 = off
  bool badBody = false;  // answer a body the game cannot use
};

inline constexpr int kMaxDelayMs = 600000;  // ten minutes is more than any client waits

// Sets the switch called `name` ("delay_ms", "fail_status" or "bad_body") from its text.
// Returns an error message, or nothing when the value was taken.
std::optional<std::string> SetFaultSwitch(FaultSwitches& switches, std::string_view name, std::string_view value);

// Strict decimal integer: optional '-', digits, nothing else, within int64.
std::optional<long long> ParseDecimal(std::string_view text);

struct Options {
  int port = -1;
  std::string contentDir;
  std::string dbFile;        // a SQLite file, or a postgresql:// address
  int dbPool = 16;           // connections to PostgreSQL
  int dbTimeoutMs = 5000;    // one PostgreSQL statement
  int dbConnectSeconds = 3;  // opening a PostgreSQL connection
  int dbWaitMs = 1000;       // for a free connection of the pool
  std::string spoolFile;     // posts PostgreSQL cannot take now; empty = none (answered 503)
  int spoolMaxMb = 256;
  int idReserve = 10000;        // session ids kept at hand for starts spooled
  std::string studioTokenFile;  // empty: the token comes from TAVRIN_STUDIO_TOKEN, if set
  int workers = 32;             // threads in each pool: the database's routes, and the others
  std::string catalogueDir;     // categories.txt and levels.txt; empty = the content folder
  std::string geoFile;          // empty = the built-in answer
  std::string portFile;         // empty = not written
  std::string playDir;          // the web build's page (build/web/play), served at /play; empty = none
  FaultSwitches faults;
  bool control = true;  // serve /control and /studio; off where anyone but the studio may reach it
  bool studio = true;   // serve the level editor /studio
  // Peers whose X-Forwarded-For names the client (for the count of wrong studio tokens); none
  // by default, so a forged header counts for nothing.
  std::vector<std::string> trustedProxies;
};

// Reads argv into `out`. Returns an error message for the user, or nothing on success.
std::optional<std::string> ParseOptions(int argc, char** argv, Options& out);

inline constexpr const char* kUsage =
    "usage: tavrin-devserver --port N --content DIR --db FILE|postgresql://... [--db-pool N]\n"
    "                        [--db-timeout-ms N] [--db-connect-timeout S] [--db-wait-ms N]\n"
    "                        [--spool FILE] [--spool-max-mb N] [--id-reserve N]\n"
    "                        [--workers N] [--catalogue DIR] [--geo FILE] [--port-file FILE]\n"
    "                        [--play DIR] [--studio-token-file FILE] [--trusted-proxy ADDR]...\n"
    "                        [--no-studio]\n"
    "                        [--delay-ms N] [--fail-status N] [--bad-body] [--no-control]\n"
    "The studio's pages (/studio, /dashboard, /sessions, /control) need a token of at least 12\n"
    "characters, from --studio-token-file or the environment variable TAVRIN_STUDIO_TOKEN.\n";

}  // namespace devserver
