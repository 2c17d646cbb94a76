// The driver on a loopback TCP port while the window runs, for QA tools only: a thread accepts
// connections and waits for their hello, and each client that said it gets a thread of its own
// that reads its JSON lines; the main loop answers them between frames. A client first says
// {"cmd":"hello","token":...} with the token that Start writes to a file only the player can
// read; anything else first, and any line that looks like HTTP (a web page reaching the port),
// closes the connection.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace frontend {

class DriverPort {
 public:
  // The longest command line taken; a client sending more is answered with an error and
  // disconnected.
  static constexpr size_t kMaxLineBytes = 1 << 20;
  // Clients served at once (those that said hello); one more is told so and closed.
  static constexpr int kMaxClients = 8;
  // Connections that may wait for their hello at once, taking no client's place; one more
  // closes the one that has waited longest.
  static constexpr int kMaxWaiting = 16;
  // A connection that has not said hello within this many seconds is closed.
  static constexpr int kHelloSeconds = 10;

  DriverPort() = default;
  ~DriverPort();
  DriverPort(const DriverPort&) = delete;
  DriverPort& operator=(const DriverPort&) = delete;

  // Makes a new random token, writes it to `tokenFile` (mode 0600) and listens on
  // 127.0.0.1:port (0: any free port, see port()). False with `error` when the token file or
  // the port cannot be made.
  bool Start(int port, const std::string& tokenFile, std::string* error);
  int port() const { return port_; }
  const std::string& token() const { return token_; }

  // Main thread: answers every line waiting now with `handle`, in arrival order. Returns how
  // many were answered.
  int ServePending(const std::function<std::string(const std::string&)>& handle);

  // Lines that wait for the main loop now.
  int waiting();

  // Stops listening, answers what still waits with an error, joins the threads and removes the
  // token file.
  void Stop();

 private:
  struct Request {
    std::string line;
    std::string answer;
    bool answered = false;
  };

  struct Client {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  // A connection that has not said hello yet, or that was refused and is being drained.
  struct Waiting {
    int fd = -1;
    std::string pending;  // received, not yet a whole line
    std::chrono::steady_clock::time_point deadline;
    bool refused = false;  // answered and shut for writing: its input is read and dropped
  };

  void Run();
  // Reads what `w` sent; false when it is done with (closed, or handed to a client thread).
  bool Receive(Waiting& w);
  // Sends `answer` and keeps the connection only to drop its input for a moment.
  static void Refuse(Waiting& w, const std::string& answer);
  // Live client threads, after joining those that ended.
  int LiveClients();
  void ServeClient(int fd, std::string pending);
  // Whether the first line is the hello with the right token.
  bool Hello(const std::string& line) const;
  void Drain(int fd);
  // Hands a line to the main thread and waits for its answer (empty when stopping).
  bool Ask(const std::string& line, std::string& answer);

  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};  // a pipe that wakes the thread when stopping
  int port_ = 0;
  std::string token_, tokenFile_;
  std::thread thread_;
  std::vector<Client> clients_;  // the accepting thread's, and Stop's once it has ended

  std::mutex mutex_;
  std::condition_variable answered_;
  std::deque<std::shared_ptr<Request>> queue_;
  bool stopping_ = false;
};

}  // namespace frontend
