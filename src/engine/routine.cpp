// Routine stepping: waits, resumption, stopping and the routines that wait on others.
#include "engine/routine.h"

#include <stdexcept>

#include "engine/engine.h"
#include "foundation/log.h"

namespace engine {

using Awaiter = Task::promise_type::Awaiter;

Awaiter Task::promise_type::await_transform(NextFrame) {
  // Stores the current frame, and ReadyToResume asks for a greater one: a wait begun in frame 120
  // ends in 121 at the earliest.
  routine->wait_ = Wait{WaitKind::Frame, routine->engine_->frameCount(), 0, {}, {}};
  return Awaiter{false};
}

Awaiter Task::promise_type::await_transform(Seconds s) {
  routine->wait_ = Wait{WaitKind::Seconds, 0, routine->engine_->time() + s.seconds, {}, {}};
  return Awaiter{false};
}

Awaiter Task::promise_type::await_transform(WaitUntil w) {
  // A condition that already holds costs no suspension. An empty one does suspend, but
  // ReadyToResume then counts it as met.
  if (w.ready && w.ready()) return Awaiter{true};
  routine->wait_ =
      Wait{w.kind == WaitKind::Request ? WaitKind::Request : WaitKind::Predicate, 0, 0, std::move(w.ready), {}};
  return Awaiter{false};
}

Awaiter Task::promise_type::await_transform(const RoutinePtr& other) {
  if (!other || other->done()) return Awaiter{true};
  routine->wait_ = Wait{WaitKind::Routine, 0, 0, {}, other};
  // The waiting routine holds the other strongly through wait_, so the way back is weak and the
  // two do not keep each other alive.
  other->waiters_.push_back(routine->weak_from_this());
  return Awaiter{false};
}

Routine::Routine(Engine* engine, Component* owner, Task::Handle handle)
    : engine_(engine), owner_(owner), handle_(handle) {
  handle_.promise().routine = this;
}

Routine::~Routine() {
  if (handle_) handle_.destroy();
}

bool Routine::ReadyToResume() const {
  if (state_ != RoutineState::Running || inside_) return false;
  switch (wait_.kind) {
    case WaitKind::None: return true;
    case WaitKind::Frame: return engine_->frameCount() > wait_.frame;
    // The small tolerance keeps rounding in the summed time from delaying the resumption by
    // another frame.
    case WaitKind::Seconds: return engine_->time() + 1e-9 >= wait_.until;
    case WaitKind::Predicate:
    case WaitKind::Request: return !wait_.ready || wait_.ready();
    case WaitKind::Routine: return !wait_.other || wait_.other->done();
  }
  return false;
}

void Routine::Resume() {
  if (state_ != RoutineState::Running || inside_ || !handle_) return;
  // The routine may remove its own object: that object stays in memory until it returns.
  Engine::CodeScope running(*engine_);
  inside_ = true;
  // Cleared before resuming, since the body writes its next wait during resume(); clearing
  // afterwards would wipe it.
  wait_ = Wait{};
  handle_.resume();
  inside_ = false;
  if (handle_.done()) {
    // An exception is logged and goes no further, and the routine still ends as Finished. So does
    // one that was asked to stop but ran to its end.
    if (auto error = handle_.promise().error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        platform::LogError(std::string("A routine ended on an error: ") + e.what());
      } catch (...) {
        platform::LogError("A routine ended on an unknown error");
      }
    }
    Finish(RoutineState::Finished);
  } else if (stopAsked_) {
    Finish(RoutineState::Stopped);
  }
}

void Routine::Stop() {
  if (state_ != RoutineState::Running) return;
  if (inside_) {
    stopAsked_ = true;  // it is running right now: end it when it next suspends
    return;
  }
  Finish(RoutineState::Stopped);
}

void Routine::Finish(RoutineState state) {
  // The state changes and handle_ is emptied before the frame is destroyed, so a local's
  // destructor that calls Stop returns at once and the frame is not destroyed twice.
  state_ = state;
  wait_ = Wait{};
  if (handle_) {
    auto h = handle_;
    handle_ = {};
    h.destroy();  // runs the destructors of the routine's locals (a request is released)
  }
  engine_->RoutineEnded(*this);
}

}  // namespace engine
