// Routines: C++20 coroutines owned by a component and resumed by the frame loop.
//   co_await NextFrame{};            the next frame
//   co_await Seconds{1.0};           game time
//   co_await request;                a shared_ptr to anything with isDone() (HTTP requests)
//   co_await StartRoutine(other());  another routine, until it ends
//   co_await WaitUntil{pred};        a condition checked each frame
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>
#include "engine/coroutine.h"

namespace engine {

class Component;
class Engine;
class Routine;
using RoutinePtr = std::shared_ptr<Routine>;

struct NextFrame {};
struct Seconds {
  double seconds = 0;
};
enum class WaitKind { None, Frame, Seconds, Predicate, Request, Routine };
struct WaitUntil {
  std::function<bool()> ready;
  WaitKind kind = WaitKind::Predicate;
};

struct Wait {
  WaitKind kind = WaitKind::None;
  int64_t frame = 0;  // Frame: resume on a frame after this one
  double until = 0;   // Seconds: resume once game time reaches it
  std::function<bool()> ready;
  RoutinePtr other;  // Routine
};

class Task {
 public:
  struct promise_type {
    Routine* routine = nullptr;
    std::exception_ptr error;

    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }

    struct Awaiter {
      bool ready;
      bool await_ready() const noexcept { return ready; }
      void await_suspend(std::coroutine_handle<>) const noexcept {}
      void await_resume() const noexcept {}
    };
    Awaiter await_transform(NextFrame);
    Awaiter await_transform(Seconds s);
    Awaiter await_transform(WaitUntil w);
    Awaiter await_transform(const RoutinePtr& other);
    template <class T>
    requires requires(const T& t) {
      { t.isDone() } -> std::convertible_to<bool>;
    }
    Awaiter await_transform(const std::shared_ptr<T>& thing) {
      if (!thing || thing->isDone()) return Awaiter{true};
      std::shared_ptr<T> keep = thing;
      return await_transform(WaitUntil{[keep] { return keep->isDone(); }, WaitKind::Request});
    }
  };
  using Handle = std::coroutine_handle<promise_type>;

  explicit Task(Handle h) : handle_(h) {}
  Task(Task&& o) noexcept : handle_(o.handle_) { o.handle_ = {}; }
  Task& operator=(Task&&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }
  Handle Release() {
    Handle h = handle_;
    handle_ = {};
    return h;
  }

 private:
  Handle handle_;
};

enum class RoutineState { Running, Finished, Stopped };

class Routine : public std::enable_shared_from_this<Routine> {
 public:
  Routine(Engine* engine, Component* owner, Task::Handle handle);
  ~Routine();
  RoutineState state() const { return state_; }
  bool done() const { return state_ != RoutineState::Running; }
  Component* owner() const { return owner_; }
  const Wait& wait() const { return wait_; }

  // Runs the coroutine until its next wait or its end.
  void Resume();
  // Ends it; a routine that is running right now (it stops itself, or removes its own
  // object) ends once it next suspends. Routines waiting on it go on in the next routine pass.
  void Stop();
  bool ReadyToResume() const;

 private:
  friend struct Task::promise_type;
  friend class Engine;
  void Finish(RoutineState state);

  Engine* engine_;
  Component* owner_;
  Task::Handle handle_;
  Wait wait_;
  RoutineState state_ = RoutineState::Running;
  bool inside_ = false;
  bool stopAsked_ = false;
  std::vector<std::weak_ptr<Routine>> waiters_;  // routines that co_await this one
};

}  // namespace engine
