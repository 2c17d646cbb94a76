// PostgreSQL for tests: the server that ctest starts for the whole run (see
// tests/postgres_fixture.sh), or, when a test program runs on its own, one it starts itself
// for the length of the process. Each caller gets a fresh, empty database.
#pragma once
#include <optional>
#include <string>

// The address of a new empty database, or nothing with the reason in `why` (no PostgreSQL
// server programs, a server that did not start...).
std::optional<std::string> NewPostgresDatabase(std::string& why);
