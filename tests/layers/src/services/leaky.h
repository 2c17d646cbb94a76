// A service interface that lets its adapter's library into every file that includes it.
#include <sqlite3.h>
