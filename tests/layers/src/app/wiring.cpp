// The app wires the adapters and their simulators: allowed.
#include "services/local/ads_sim.h"
#include "services/portable/prefs_sqlite.h"
