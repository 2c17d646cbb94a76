// A game file that opens the SQLite preferences itself instead of using the interface.
#include "services/portable/prefs_sqlite.h"
#include "services/prefs.h"
