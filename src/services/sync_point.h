// Named points of the game where QA can make it die as a phone killing the app would
// (SIGKILL: no clean-up, no flushed buffers), to prove that what the game stores survives a
// kill anywhere. Off unless both settings are given: "qa_faults=1" and "qa_kill_at=<name>".
// The points a purchase passes, in order, are listed in docs/store.md.
#pragma once

namespace platform {

// Kills the process here when "qa_kill_at" names this point and "qa_faults" is "1"; does
// nothing otherwise (and always when there is no context).
void SyncPoint(const char* name);

}  // namespace platform
