// The current context: one explicit pointer, set by whoever builds a context, and the log
// sink that follows it.
#include "services/context.h"

#include <cstdio>
#include <cstdlib>

#include "engine/engine.h"

namespace platform {

namespace {
Context* g_current = nullptr;
}

Context::Context() : previous_(g_current) {
  g_current = this;
  SetLogSink(&log);
}

Context::~Context() {
  ads.reset();
  purchasing.reset();
  engine.reset();  // components may still log or write preferences while they are destroyed
  ClearSlots();    // after the engine: components use the game's state until they go
  if (g_current == this) {
    g_current = previous_;
  } else {
    // A context made after this one is still alive: its owner tears down in the wrong order.
    std::fprintf(stderr, "context: destroyed before the context made after it (tear-down in the wrong order)\n");
#ifndef NDEBUG
    std::abort();
#endif
    for (Context* c = g_current; c; c = c->previous_)
      if (c->previous_ == this) {
        c->previous_ = previous_;
        break;
      }
  }
  SetLogSink(g_current ? &g_current->log : nullptr);
}

Context& Context::Current() {
  if (!g_current) {
    std::fprintf(stderr, "fatal: no platform context\n");
    std::abort();
  }
  return *g_current;
}

bool Context::Exists() { return g_current != nullptr; }

void Context::ClearSlots() {
  // Taken out first: a slot's destructor may use the game's state again.
  std::vector<SlotEntry> gone;
  gone.swap(slots_);
  while (!gone.empty()) gone.pop_back();
}

double Context::GameTime() const { return engine ? engine->time() : 0; }

}  // namespace platform
