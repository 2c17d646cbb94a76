// The real game binary as a child process, driven through its stdin and stdout one JSON line
// at a time. Killed when destroyed unless it was waited for.
#pragma once
#include <sys/types.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

class GameProcess {
 public:
  // `args` follow the binary's name (for example "--headless", "--driver", ...).
  explicit GameProcess(std::vector<std::string> args);
  ~GameProcess();
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;

  // Sends one line and returns the answer line ("" when the game is gone).
  std::string Send(const std::string& line);
  nlohmann::json Cmd(const nlohmann::json& command);
  // Closes the game's input and waits; its exit code, or -1 when it did not exit normally.
  int CloseAndWait();
  void Kill();                        // SIGKILL, as a phone killing the app would
  pid_t pid() const { return pid_; }  // -1 once it was waited for

 private:
  pid_t pid_ = -1;
  FILE* toGame_ = nullptr;
  FILE* fromGame_ = nullptr;
};
