// Command line of tavrin-devserver and the fault switches it shares with POST /control:
// one place that says which values are accepted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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
  int dbPool = 4;            // connections to PostgreSQL
  int workers = 32;          // threads in each pool: the database's routes, and the others
  std::string catalogueDir;  // categories.txt and levels.txt; empty = the content folder
  std::string geoFile;       // empty = the built-in answer
  std::string portFile;      // empty = not written
  std::string playDir;       // the web build's page (build/web/play), served at /play; empty = none
  FaultSwitches faults;
  bool control = true;  // serve /control; off where anyone but the studio may reach it
};

// Reads argv into `out`. Returns an error message for the user, or nothing on success.
std::optional<std::string> ParseOptions(int argc, char** argv, Options& out);

inline constexpr const char* kUsage =
    "usage: tavrin-devserver --port N --content DIR --db FILE|postgresql://... [--db-pool N]\n"
    "                        [--workers N] [--catalogue DIR] [--geo FILE] [--port-file FILE]\n"
    "                        [--play DIR]\n"
    "                        [--delay-ms N] [--fail-status N] [--bad-body] [--no-control]\n";

}  // namespace devserver
