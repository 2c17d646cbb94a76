// An HTTP server on 127.0.0.1 in a thread of its own, for tests that need a real peer.
#pragma once
#include <httplib.h>

#include <string>
#include <thread>

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  httplib::Server& server() { return server_; }
  // Starts listening on a free port (call after adding the handlers).
  void Start();
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};
