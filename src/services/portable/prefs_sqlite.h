// The preferences in one SQLite file: the adapter behind Prefs on every build.
#pragma once
#include <memory>
#include <string>

#include "services/prefs.h"

namespace platform {

// Opens (creating when needed) the preferences file at `path`. A file that is damaged or not a
// preferences database (or a damaged write-ahead log) is renamed with ".bad", an error logged,
// and a fresh file used; values of an SQL type never written are moved to key + ".unreadable".
// Throws std::runtime_error with a clear message when the file cannot be opened at all.
std::unique_ptr<Prefs> OpenSqlitePrefs(const std::string& path);

}  // namespace platform
