// Running tavrin-levelgen from a test: without a shell, its output and errors kept.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

inline const std::string kLevelgenTool = TAVRIN_BINARY_DIR "/tavrin-levelgen";

// Binary mode keeps every byte as written; a file that cannot be opened reads as an empty string.
inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ToolRun {
  // Stays -1 when the tool could not be started or was ended by a signal; a normal exit gives 0 to
  // 255.
  int exitCode = -1;
  std::string output;
  std::string errors;
};

// Starts the tool and waits for it; its output goes through files in `logDir`. `env` adds
// NAME=VALUE entries to the tool's environment.
inline ToolRun RunTool(const std::vector<std::string>& args, const std::filesystem::path& logDir,
                       const std::vector<std::string>& env = {}) {
  std::vector<std::string> all{kLevelgenTool};
  all.insert(all.end(), args.begin(), args.end());
  // These pointers lead into the strings of `all`, so that vector must not change from here until
  // the spawn; the same holds for `envp` and `extra`.
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> extra = env;
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  for (std::string& e : extra) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The names are fixed and O_TRUNC empties the files, so runs sharing a `logDir` must follow one
  // another.
  const std::string out = (logDir / "stdout.txt").string();
  const std::string err = (logDir / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  ToolRun run;
  if (posix_spawn(&pid, kLevelgenTool.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  // Read after waitpid, when the tool has finished writing.
  run.output = ReadAll(out);
  run.errors = ReadAll(err);
  return run;
}
