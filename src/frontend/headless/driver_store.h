// The driver's "store" command: reads and steers the in-app purchase service (how the next
// purchase ends, resolving deferred purchases).
#pragma once
#include "frontend/headless/driver.h"
#include "services/context.h"

namespace frontend {

// {"cmd":"store"}                                              the service's state
// {"cmd":"store","next":"dialog"|"complete"|"fail:<reason>"|"defer"}   how the next purchase ends
// {"cmd":"store","resolve":ID,"as":"complete"|"fail:<reason>"}  ends a deferred purchase (by
//                                                              transaction id or product id)
// Every answer carries the state after the command.
void AddStoreCommands(Driver& driver, platform::Context& context);

}  // namespace frontend
