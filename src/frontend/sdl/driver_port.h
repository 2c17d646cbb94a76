// The driver on a loopback TCP port while the window runs: a thread of its own accepts one
// client after another and reads JSON lines; the main loop answers them between frames.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace frontend {

class DriverPort {
 public:
  // The longest command line taken; a client sending more is answered with an error and
  // disconnected.
  static constexpr size_t kMaxLineBytes = 1 << 20;

  DriverPort() = default;
  ~DriverPort();
  DriverPort(const DriverPort&) = delete;
  DriverPort& operator=(const DriverPort&) = delete;

  // Listens on 127.0.0.1:port (0: any free port, see port()). False with `error` when the
  // port cannot be opened.
  bool Start(int port, std::string* error);
  int port() const { return port_; }

  // Main thread: answers every line waiting now with `handle`, in arrival order. Returns how
  // many were answered.
  int ServePending(const std::function<std::string(const std::string&)>& handle);

  // Lines that wait for the main loop now.
  int waiting();

  // Stops listening, answers what still waits with an error, and joins the thread.
  void Stop();

 private:
  struct Request {
    std::string line;
    std::string answer;
    bool answered = false;
  };

  void Run();
  void ServeClient(int fd);
  void Drain(int fd);
  // Hands a line to the main thread and waits for its answer (empty when stopping).
  bool Ask(const std::string& line, std::string& answer);

  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};  // a pipe that wakes the thread when stopping
  int port_ = 0;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable answered_;
  std::deque<std::shared_ptr<Request>> queue_;
  bool stopping_ = false;
};

}  // namespace frontend
