// The loopback test server.
#include "support/loopback_server.h"

#include <chrono>
#include <stdexcept>

// Binds the port on the caller's thread, so port() is known when Start returns, then serves on a
// second thread, which the destructor stops before joining.
LoopbackServer::LoopbackServer() = default;

void LoopbackServer::Start() {
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!server_.is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
  server_.stop();
  // Not joinable when Start was never called or could not bind.
  if (thread_.joinable()) thread_.join();
}
