// The driver's "ads" command: reads and steers the advertising service (readiness per
// placement, ending the advert on screen).
#pragma once
#include "frontend/headless/driver.h"
#include "services/context.h"

namespace frontend {

// {"cmd":"ads"}                                   the service's state
// {"cmd":"ads","ready":BOOL,"placement":ID}       sets a placement's readiness
// {"cmd":"ads","finish":"finished"|"skipped"|"failed"}  ends the advert on screen
// Every answer carries the state after the command.
void AddAdsCommands(Driver& driver, platform::Context& context);

}  // namespace frontend
