// An overlay that uses the store below it and the engine: allowed.
#include "data/classes.h"
#include "engine/all.h"
