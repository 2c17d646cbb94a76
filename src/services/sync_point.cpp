// The QA kill points: a line on stderr naming the point, then SIGKILL.
#include "services/sync_point.h"

#include <signal.h>

#include <cstdio>

#include "services/context.h"

namespace platform {

void SyncPoint(const char* name) {
  if (!Context::Exists()) return;
  const Settings& settings = Context::Current().settings;
  if (settings.Get("qa_faults") != "1" || settings.Get("qa_kill_at") != name) return;
  std::fprintf(stderr, "QA: killed at sync point %s\n", name);
  std::fflush(stderr);
  raise(SIGKILL);
}

}  // namespace platform
