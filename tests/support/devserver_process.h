// The project's dev server as a child process on a free loopback port, for scenario tests
// that need the real content and tracking server. Stopped when destroyed.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

class DevServerProcess {
 public:
  // Serves pictures from `contentDir`, keeps sessions in `dbPath`; `workDir` holds its port
  // file and output (devserver.log); `extraArgs` go on its command line after those.
  DevServerProcess(const std::string& contentDir, const std::string& dbPath, const std::string& workDir,
                   const std::vector<std::string>& extraArgs = {});
  ~DevServerProcess();
  DevServerProcess(const DevServerProcess&) = delete;
  DevServerProcess& operator=(const DevServerProcess&) = delete;
  int port() const { return port_; }
  // Ends it with SIGKILL at once.
  void Kill();
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // GET path, the body ("" on failure); both show the studio token (support/studio_token.h).
  std::string Get(const std::string& path) const;
  std::string Post(const std::string& path, const std::string& formBody) const;

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};
