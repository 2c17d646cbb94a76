// Finding or starting the tests' PostgreSQL server, and making a database on it.
#include "support/pg_cluster.h"

#include <libpq-fe.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "support/temp_dir.h"

namespace {

// Gives tests PostgreSQL in two ways. NewPostgresDatabase asks ServerUrl for the one server this
// process uses, named by TAVRIN_POSTGRES_STATE or started by the fixture script, and creates a
// uniquely named database on it. OwnPostgres runs a separate cluster through pg-cluster.sh in its
// own folder and freezes it by signalling the processes it finds in /proc. A server that does not
// start is reported as a reason in `why`.
std::string Field(const std::string& text, const std::string& key) {
  size_t at = text.find(key + "=");
  if (at == std::string::npos) return "";
  size_t end = text.find('\n', at);
  // For key "url" and text "url=abc\n", at is 0 and end is 7, so the length is 7 - 0 - 3 - 1 = 3,
  // "abc". Without a newline the rest of the text is taken.
  return text.substr(at + key.size() + 1, end == std::string::npos ? end : end - at - key.size() - 1);
}

std::string Fixture() { return std::string(TAVRIN_SOURCE_DIR) + "/tests/postgres_fixture.sh"; }

// A cluster this process started itself, stopped when the process ends.
struct OwnServer {
  std::string state;
  ~OwnServer() {
    std::string command = "bash '" + Fixture() + "' stop '" + state + "' >/dev/null";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not stop PostgreSQL\n");
  }
};

// The server's address, or "" with `why`.
std::string ServerUrl(std::string& why) {
  static std::mutex mutex;
  // A static, so its destructor stops the server at normal process exit.
  static std::unique_ptr<OwnServer> own;
  static std::string url, reason;
  std::lock_guard lock(mutex);
  // Either string being set means an earlier call has decided. A failure is remembered too, so the
  // script is not run again.
  if (!url.empty() || !reason.empty()) {
    why = reason;
    return url;
  }
  std::string state;
  if (const char* shared = std::getenv("TAVRIN_POSTGRES_STATE"); shared && *shared) {
    state = ReadFile(shared);
    if (state.empty()) reason = std::string("the PostgreSQL fixture wrote nothing to ") + shared;
  } else {
    own = std::make_unique<OwnServer>();
    // The process id keeps test programs that run side by side from sharing a state file.
    own->state = (std::filesystem::temp_directory_path() / ("tavrin-pg-state-" + std::to_string(getpid()))).string();
    std::string command = "bash '" + Fixture() + "' start '" + own->state + "' >/dev/null";
    if (std::system(command.c_str()) != 0) reason = "the PostgreSQL fixture script failed";
    state = ReadFile(own->state);
  }
  url = Field(state, "url");
  // A reason found above wins; otherwise the script's "skip" text explains the missing address.
  if (url.empty() && reason.empty()) reason = "PostgreSQL cannot start: " + Field(state, "skip");
  why = reason;
  return url;
}

}  // namespace

std::optional<std::string> NewPostgresDatabase(std::string& why) {
  std::string url = ServerUrl(why);
  if (url.empty()) return std::nullopt;
  // Atomic, so threads calling at once get different names; the process id separates programs that
  // share a server.
  static std::atomic<int> counter{0};
  // Digits only: the name is safe to put in the statement as it is.
  std::string name = "test_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
  PGconn* conn = PQconnectdb(url.c_str());
  bool ok = PQstatus(conn) == CONNECTION_OK;
  if (ok) {
    PGresult* res = PQexec(conn, ("CREATE DATABASE " + name).c_str());
    ok = PQresultStatus(res) == PGRES_COMMAND_OK;
    PQclear(res);
  }
  // The message belongs to the connection, so it is copied before PQfinish frees it.
  if (!ok) why = std::string("cannot make a test database: ") + PQerrorMessage(conn);
  PQfinish(conn);
  if (!ok) return std::nullopt;
  return url.substr(0, url.rfind('/') + 1) + name;
}

namespace {

std::string Script() { return std::string(TAVRIN_SOURCE_DIR) + "/scripts/pg-cluster.sh"; }

// Returns the status from pclose, 0 when the script succeeded, or -1 without a pipe. Error output
// is merged into `out`, so a failure carries its message.
int RunScript(const std::string& action, const std::string& dir, std::string* out = nullptr) {
  std::string command = "bash '" + Script() + "' " + action + " '" + dir + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  int status = pclose(pipe);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (out) *out = text;
  return status;
}

}  // namespace

OwnPostgres::OwnPostgres() {
  char pattern[] = "/tmp/tavrin-own-pg-XXXXXX";
  if (!mkdtemp(pattern)) {
    why = "cannot make a folder for PostgreSQL";
    return;
  }
  // Set only once the folder exists: an empty dir_ tells the destructor there is nothing to stop
  // or remove.
  dir_ = pattern;
  // Nothing here kills the database server itself: its syncing would only slow the test.
  setenv("PG_CLUSTER_OPTIONS", "-c fsync=off -c full_page_writes=off", 1);
  std::string text;
  if (RunScript("start", dir_, &text) == 0 && text.rfind("postgresql://", 0) == 0)
    url = text;
  else
    why = "PostgreSQL cannot start: " + text;
  unsetenv("PG_CLUSTER_OPTIONS");
}

OwnPostgres::~OwnPostgres() {
  if (dir_.empty()) return;
  // Stopped processes cannot act on a shutdown request until they are continued.
  Freeze(false);
  RunScript("stop", dir_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

bool OwnPostgres::Stop() { return RunScript("stop", dir_) == 0; }
bool OwnPostgres::Resume() { return RunScript("resume", dir_) == 0; }

void OwnPostgres::Freeze(bool frozen) {
  if (frozen == frozen_) return;
  const std::string pidFile = ReadFile(dir_ + "/data/postmaster.pid");
  // The file's first line is the process id, and atol stops at its end. A missing file reads as
  // empty and gives 0.
  const long postmaster = std::atol(pidFile.c_str());
  if (postmaster <= 0) return;
  const int signal = frozen ? SIGSTOP : SIGCONT;
  // The back ends are the postmaster's children.
  std::vector<long> pids = {postmaster};
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFile(entry.path().string() + "/stat");
    // The program name in parentheses may itself hold spaces or parentheses, so parsing starts
    // after the last one: "813 (postgres) S 812" gives state S and parent 812.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    long parent = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == postmaster)
      pids.push_back(std::atol(name.c_str()));
  }
  for (long pid : pids) kill(pid_t(pid), signal);
  frozen_ = frozen;
}
