// PostgreSQL for tests: the server that ctest starts for the whole run (see
// tests/postgres_fixture.sh), or, when a test program runs on its own, one it starts itself
// for the length of the process. Each caller gets a fresh, empty database.
#pragma once
#include <optional>
#include <string>

// The address of a new empty database, or nothing with the reason in `why` (no PostgreSQL
// server programs, a server that did not start...).
std::optional<std::string> NewPostgresDatabase(std::string& why);

// A PostgreSQL server of one test's own, which it may stop, start again on the same port and
// freeze (SIGSTOP to every process of it), made with scripts/pg-cluster.sh in a fresh /tmp
// folder and removed with the object. `url` is empty, with `why`, when it could not start.
class OwnPostgres {
 public:
  OwnPostgres();
  ~OwnPostgres();
  OwnPostgres(const OwnPostgres&) = delete;
  OwnPostgres& operator=(const OwnPostgres&) = delete;

  bool Stop();
  bool Resume();
  // Stops (true) or continues (false) the server and each of its back ends.
  void Freeze(bool frozen);

  std::string url, why;

 private:
  std::string dir_;
  bool frozen_ = false;
};
