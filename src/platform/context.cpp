// The current context: one explicit pointer, set by whoever builds a context.
#include "platform/context.h"

#include <cstdio>
#include <cstdlib>

#include "platform/engine/engine.h"

namespace platform {

namespace {
Context* g_current = nullptr;
}

Context::Context() : previous_(g_current) { g_current = this; }

Context::~Context() {
  ads.reset();
  purchasing.reset();
  engine.reset();  // components may still log or write preferences while they are destroyed
  if (g_current == this) g_current = previous_;
}

Context& Context::Current() {
  if (!g_current) {
    std::fprintf(stderr, "fatal: no platform context\n");
    std::abort();
  }
  return *g_current;
}

bool Context::Exists() { return g_current != nullptr; }

}  // namespace platform
