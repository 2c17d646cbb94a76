// The driver's commands for messages and feedback: the push service (state, opened
// notifications, in-app message clicks, the permission answer), analytics events, addresses
// opened, and typing into text fields.
#pragma once
#include "frontend/headless/driver.h"
#include "services/context.h"

namespace frontend {

// {"cmd":"push"}                                    tags, triggers, outcomes, permission, in-app
// {"cmd":"push","open":{"body":TEXT,"additionalData":{...}}}  delivers an opened notification
// {"cmd":"push","click":NAME}                       delivers an in-app message click
// {"cmd":"push","permission":BOOL}                  answers the permission prompt (now and later)
// {"cmd":"push","show":ID}                          puts an in-app message on screen now
// {"cmd":"analytics"}                               the events recorded, oldest first
// {"cmd":"opened"}                                  the addresses the game asked to open
// {"cmd":"type","path":P,"text":T,"backspace":N}    focuses the input field at P, removes N
//                                                   characters, then types T
void AddPushCommands(Driver& driver, platform::Context& context);

}  // namespace frontend
