// Parsing of the command line and of the fault switch values.
#include "options.h"

#include <charconv>

#include "login_throttle.h"

namespace devserver {

// Turns argv into an Options in one pass from left to right, then checks the combination once
// every flag has been read. Numbers go through ParseDecimal, which gives nothing for empty text,
// for trailing characters and for a value too large for long long, so callers test the optional
// before its range. The delay and status flags go through SetFaultSwitch, which holds them to the
// same limits as a switch set by name. The first problem ends the parse with its message, and by
// then earlier flags have already been written to the result.
std::optional<long long> ParseDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  long long value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Both tests are needed: "12ms" parses as 12 without an error, and only the pointer, left at the
  // "m", shows that text remains.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  // from_chars accepts "-" only as a sign; "+" and spaces are already refused.
  return value;
}

std::optional<std::string> SetFaultSwitch(FaultSwitches& switches, std::string_view name, std::string_view value) {
  std::optional<long long> number = ParseDecimal(value);
  if (name == "delay_ms") {
    // The range is checked before the cast to int, so the narrowing cannot change the number, and
    // a refused value leaves the switch as it was.
    if (!number || *number < 0 || *number > kMaxDelayMs)
      return "delay_ms must be a whole number of milliseconds from 0 to " + std::to_string(kMaxDelayMs);
    switches.delayMs = int(*number);
  } else if (name == "fail_status") {
    // 0 has to pass beside the range because it turns the switch off: 0 and 200 are taken, 199 is
    // not.
    if (!number || (*number != 0 && (*number < 200 || *number > 599)))
      return "fail_status must be 0 (off) or an HTTP status from 200 to 599";
    switches.failStatus = int(*number);
  } else if (name == "bad_body") {
    if (!number || (*number != 0 && *number != 1)) return "bad_body must be 0 or 1";
    switches.badBody = *number == 1;
  } else {
    return "unknown switch " + std::string(name);
  }
  return std::nullopt;
}

std::optional<std::string> ParseOptions(int argc, char** argv, Options& out) {
  for (int i = 1; i < argc; ++i) {
    std::string_view flag = argv[i];
    // Flags without a value are handled before the test for a following argument, so they may
    // stand last on the command line.
    if (flag == "--bad-body") {
      out.faults.badBody = true;
      continue;
    }
    if (flag == "--no-control") {
      out.control = false;
      continue;
    }
    if (flag == "--no-studio") {
      out.studio = false;
      continue;
    }
    if (i + 1 >= argc) return std::string(flag) + " needs a value";
    // Steps over the value here, so that the loop's own increment lands on the next flag: for
    // "--port 8080 --db x", i goes from 1 to 2, then to 3.
    std::string_view value = argv[++i];
    if (flag == "--port") {
      std::optional<long long> port = ParseDecimal(value);
      // 0 is allowed and makes main bind to any free port. Negative numbers are refused, which
      // keeps the default of -1 as the sign that no port was given.
      if (!port || *port < 0 || *port > 65535) return "--port must be from 0 to 65535";
      out.port = int(*port);
    } else if (flag == "--content") {
      out.contentDir = value;
    } else if (flag == "--db") {
      out.dbFile = value;
    } else if (flag == "--db-pool") {
      std::optional<long long> pool = ParseDecimal(value);
      if (!pool || *pool < 1 || *pool > 64) return "--db-pool must be from 1 to 64";
      out.dbPool = int(*pool);
    } else if (flag == "--db-timeout-ms" || flag == "--db-wait-ms") {
      std::optional<long long> ms = ParseDecimal(value);
      if (!ms || *ms < 100 || *ms > 600000) return std::string(flag) + " must be from 100 to 600000";
      (flag == "--db-timeout-ms" ? out.dbTimeoutMs : out.dbWaitMs) = int(*ms);
    } else if (flag == "--db-connect-timeout") {
      std::optional<long long> s = ParseDecimal(value);
      // The floor of 2 is also the least time-out that Connect in postgres_store.cpp passes on.
      if (!s || *s < 2 || *s > 600) return std::string("--db-connect-timeout must be from 2 to 600 seconds");
      out.dbConnectSeconds = int(*s);
    } else if (flag == "--spool") {
      out.spoolFile = value;
    } else if (flag == "--spool-max-mb") {
      std::optional<long long> mb = ParseDecimal(value);
      // main shifts this left by 20 to get bytes; the largest value, 2^20, becomes 2^40, which
      // needs the long long it is widened to there.
      if (!mb || *mb < 1 || *mb > 1048576) return std::string("--spool-max-mb must be from 1 to 1048576");
      out.spoolMaxMb = int(*mb);
    } else if (flag == "--id-reserve") {
      std::optional<long long> n = ParseDecimal(value);
      if (!n || *n < 1 || *n > 10000000) return std::string("--id-reserve must be from 1 to 10000000");
      out.idReserve = int(*n);
    } else if (flag == "--studio-token-file") {
      out.studioTokenFile = value;
    } else if (flag == "--trusted-proxy") {
      const std::string address = CanonicalAddress(std::string(value));
      if (address.empty()) return "--trusted-proxy must be an IPv4 or IPv6 address, not " + std::string(value);
      // Unlike the other flags, where a later value replaces an earlier one, each use of this one
      // adds an address.
      out.trustedProxies.push_back(address);
    } else if (flag == "--workers") {
      std::optional<long long> workers = ParseDecimal(value);
      if (!workers || *workers < 1 || *workers > 1024) return "--workers must be from 1 to 1024";
      out.workers = int(*workers);
    } else if (flag == "--catalogue") {
      out.catalogueDir = value;
    } else if (flag == "--geo") {
      out.geoFile = value;
    } else if (flag == "--port-file") {
      out.portFile = value;
    } else if (flag == "--play") {
      out.playDir = value;
    } else if (flag == "--delay-ms" || flag == "--fail-status") {
      std::string name = flag == "--delay-ms" ? "delay_ms" : "fail_status";
      if (auto error = SetFaultSwitch(out.faults, name, value)) return error;
    } else {
      return "unknown option " + std::string(flag);
    }
  }
  // Checked after the loop so that the flags may come in any order; a port still at -1 was never
  // given.
  if (out.port < 0) return std::string("--port is required");
  if (out.contentDir.empty()) return std::string("--content is required");
  if (out.dbFile.empty()) return std::string("--db is required");
  // rfind with position 0 can match only at the start, so this is a prefix test for the two
  // PostgreSQL schemes.
  if (!out.spoolFile.empty() && !(out.dbFile.rfind("postgresql://", 0) == 0 || out.dbFile.rfind("postgres://", 0) == 0))
    return std::string("--spool is for a PostgreSQL database (a SQLite file is local already)");
  // The editor writes into the content folder: never on a server others can reach.
  if (!out.control) out.studio = false;
  return std::nullopt;
}

}  // namespace devserver
