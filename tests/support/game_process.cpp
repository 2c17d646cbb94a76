// Spawning and driving the game binary for process-level tests.
#include "support/game_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

GameProcess::GameProcess(std::vector<std::string> args) {
  std::string exe = std::string(TAVRIN_BINARY_DIR) + "/tavrin";
  signal(SIGPIPE, SIG_IGN);  // a line sent to a game that died gets "" instead of killing the test
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    close(in[1]);
    close(out[0]);
    // Signals keep their default actions: the game itself must live through a file-size limit.
    std::vector<char*> argv;
    argv.push_back(exe.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  toGame_ = fdopen(in[1], "w");
  fromGame_ = fdopen(out[0], "r");
}

GameProcess::~GameProcess() {
  Kill();
  if (toGame_) fclose(toGame_);
  if (fromGame_) fclose(fromGame_);
}

std::string GameProcess::Send(const std::string& line) {
  if (!toGame_) return "";
  fputs((line + "\n").c_str(), toGame_);
  fflush(toGame_);
  std::string answer;
  char buf[1 << 16];
  while (fgets(buf, sizeof buf, fromGame_)) {
    answer += buf;
    if (answer.back() == '\n') break;
  }
  if (!answer.empty() && answer.back() == '\n') answer.pop_back();
  return answer;
}

nlohmann::json GameProcess::Cmd(const nlohmann::json& command) {
  return nlohmann::json::parse(Send(command.dump()), nullptr, false);
}

int GameProcess::CloseAndWait() {
  if (toGame_) fclose(toGame_);
  toGame_ = nullptr;
  if (pid_ <= 0) return -1;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void GameProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}
