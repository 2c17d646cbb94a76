// Finding or starting the tests' PostgreSQL server, and making a database on it.
#include "support/pg_cluster.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

#include "support/temp_dir.h"

namespace {

std::string Field(const std::string& text, const std::string& key) {
  size_t at = text.find(key + "=");
  if (at == std::string::npos) return "";
  size_t end = text.find('\n', at);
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
  static std::unique_ptr<OwnServer> own;
  static std::string url, reason;
  std::lock_guard lock(mutex);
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
    own->state = (std::filesystem::temp_directory_path() / ("tavrin-pg-state-" + std::to_string(getpid()))).string();
    std::string command = "bash '" + Fixture() + "' start '" + own->state + "' >/dev/null";
    if (std::system(command.c_str()) != 0) reason = "the PostgreSQL fixture script failed";
    state = ReadFile(own->state);
  }
  url = Field(state, "url");
  if (url.empty() && reason.empty()) reason = "PostgreSQL cannot start: " + Field(state, "skip");
  why = reason;
  return url;
}

}  // namespace

std::optional<std::string> NewPostgresDatabase(std::string& why) {
  std::string url = ServerUrl(why);
  if (url.empty()) return std::nullopt;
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
  if (!ok) why = std::string("cannot make a test database: ") + PQerrorMessage(conn);
  PQfinish(conn);
  if (!ok) return std::nullopt;
  return url.substr(0, url.rfind('/') + 1) + name;
}
