// Starting and stopping the dev server for scenario tests.
#include "support/devserver_process.h"

#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/studio_token.h"
#include "support/temp_dir.h"

// Runs the dev server as a child process and talks to it over loopback HTTP. The constructor
// spawns it with port 0 and polls the port file until the server has reported its port, which Get
// and Post then use. A positive pid_ means a child that still has to be ended and waited for; Kill
// and the destructor both go by it.
extern char** environ;

DevServerProcess::DevServerProcess(const std::string& contentDir, const std::string& dbPath, const std::string& workDir,
                                   const std::vector<std::string>& extraArgs) {
  // Must come before the spawn, which passes environ to the child.
  StudioToken();  // in the environment the server inherits
  std::string exe = std::string(TAVRIN_BINARY_DIR) + "/tavrin-devserver";
  std::string portFile = workDir + "/devserver.port", log = workDir + "/devserver.log";
  std::vector<std::string> args = {exe,         "--port",   "0",    "--port-file", portFile,
                                   "--content", contentDir, "--db", dbPath};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::remove(portFile.c_str());  // one left by an earlier server in the same folder
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change from here until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output and errors share one log. Only this first open truncates it, and appending on both
  // keeps them from overwriting each other.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  int rc = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + exe);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string text = ReadFile(portFile);
    // The closing line break shows that the number is complete; without it, a half-written port
    // could be read.
    if (!text.empty() && text.back() == '\n') {
      port_ = std::stoi(text);
      return;
    }
    // A server that has already exited ends the wait early, and its log goes into the exception.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  throw std::runtime_error("the dev server did not start: " + ReadFile(log));
}

DevServerProcess::~DevServerProcess() {
  if (pid_ <= 0) return;
  // SIGTERM gives the server up to five seconds to finish before SIGKILL; either way it is waited
  // for, so no zombie remains.
  kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

void DevServerProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // Clearing the pid keeps the destructor from signalling a process that is already gone.
  pid_ = 0;
}

std::string DevServerProcess::Get(const std::string& path) const {
  httplib::Client client("127.0.0.1", port_);
  ShowStudioToken(client);
  auto res = client.Get(path.c_str());
  // Only a failed request gives "": an HTTP error status still returns its body.
  return res ? res->body : "";
}

std::string DevServerProcess::Post(const std::string& path, const std::string& formBody) const {
  httplib::Client client("127.0.0.1", port_);
  ShowStudioToken(client);
  auto res = client.Post(path.c_str(), formBody, "application/x-www-form-urlencoded");
  return res ? res->body : "";
}
