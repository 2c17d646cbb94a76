// Choosing the back end from the --db value, and what both back ends share.
#include "session_store.h"

#include <ctime>

namespace devserver {

bool IsPostgresUrl(const std::string& db) {
  return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

std::string RedactDbAddress(const std::string& db) {
  if (!IsPostgresUrl(db)) return db;
  // scheme://user:password@host... : the password is between the first ':' after the
  // scheme and the last '@' of the authority.
  size_t start = db.find("://") + 3;
  size_t end = db.find_first_of("/?", start);
  std::string authority = db.substr(start, end == std::string::npos ? end : end - start);
  size_t at = authority.rfind('@');
  if (at == std::string::npos) return db;
  size_t colon = authority.find(':');
  if (colon == std::string::npos || colon > at) return db;
  return db.substr(0, start) + authority.substr(0, colon) + ":***" + authority.substr(at) +
         (end == std::string::npos ? "" : db.substr(end));
}

std::unique_ptr<SessionStore> OpenSessionStore(const std::string& db, const Waits& waits, std::string& error) {
  if (IsPostgresUrl(db)) return OpenPostgresStore(db, waits, error);
  return OpenSqliteStore(db, error);
}

std::string LocalDateTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace devserver
