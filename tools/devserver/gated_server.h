// The dev server's connections: every request is read whole at one gate, under a deadline,
// before a worker takes it, and the workers are two pools, one for the routes that use the
// database and one for everything else, so that slow clients hold no worker and a stuck
// database holds only its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace devserver {

// cpp-httplib hands each accepted connection to a worker at once, and its read time-out is per
// read: a client that sends a byte every few seconds holds that worker as long as it likes, and
// a few dozen of them hold every worker there is. This server takes the connections over from
// cpp-httplib's accepting thread: one gate thread waits for each request's head (and a body of
// up to kGateBody bytes) without a worker, drops a request that is not whole within
// kRequestDeadline with 408, and only then gives it to a worker of its route's pool, which
// parses and answers it with cpp-httplib's own request handling. An idle kept-alive connection
// waits at the gate too.
//
// The server uses cpp-httplib's post-routing handler itself (to learn when an answer closes the
// connection); the routes must not set another.
class GatedServer : public httplib::Server {
 public:
  // From a new connection, or the first byte of a kept-alive one's next request, to the end of
  // the request's head and of a body the gate reads.
  static constexpr std::chrono::seconds kRequestDeadline{5};
  // Bodies up to this size (the game's posts and the switches) are read at the gate; larger
  // ones (the editor's) by the worker, and within kBodyDeadline.
  static constexpr size_t kGateBody = 8 * 1024;
  static constexpr std::chrono::seconds kBodyDeadline{60};
  // A longer head is answered 431.
  static constexpr size_t kMaxHead = 32 * 1024;

  // `workers` threads in each pool; `usesDatabase(path)` says which pool answers a path.
  GatedServer(int workers, std::function<bool(const std::string& path)> usesDatabase);
  ~GatedServer() override;

  // Once listening has ended: closes the connections at the gate, lets the workers finish what
  // they hold, and joins every thread. Called by the destructor too.
  void Shutdown();

 private:
  struct Connection;
  class Pool;

  // cpp-httplib's accepting thread calls this for each new connection (through a task queue
  // that runs it at once): the connection goes to the gate.
  bool process_and_close_socket(socket_t sock) override;

  void ToGate(std::unique_ptr<Connection> connection);
  void RunGate();
  // The gate's verdict on what a connection has sent so far.
  enum class Head { Partial, Whole, TooLong };
  static Head Examine(const Connection& connection);
  void Dispatch(std::unique_ptr<Connection> connection);
  // A worker: answers the one request that reached it, then sends the connection back to the
  // gate or closes it.
  void Serve(std::unique_ptr<Connection> connection);

  std::function<bool(const std::string&)> usesDatabase_;
  std::unique_ptr<Pool> database_, others_;
  int wakeFd_ = -1;  // an eventfd that wakes the gate

  std::mutex mutex_;  // guards arriving_ and stopping_
  std::vector<std::unique_ptr<Connection>> arriving_;
  bool stopping_ = false;
  std::thread gate_;
};

}  // namespace devserver
