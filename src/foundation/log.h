// The game's log: information, warning and error lines, kept in memory (for the driver and
// tests) and written to stderr. The log calls write to an injected sink (the running game's
// logger, which the context installs), so this foundation file knows nothing above it.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

enum class LogLevel { Info, Warning, Error };
const char* LogLevelName(LogLevel level);

struct LogLine {
  int64_t number = 0;  // 0-based, in the order written
  LogLevel level = LogLevel::Info;
  std::string text;
};

class Logger {
 public:
  void Write(LogLevel level, const std::string& text);
  // Lines numbered `since` and later (of the latest kKeptLines).
  std::vector<LogLine> Since(int64_t since) const;
  int64_t Count() const;                         // lines written so far (the next line's number)
  bool Contains(const std::string& text) const;  // an exact line
  void SetEcho(bool echo) { echo_ = echo; }      // stderr on or off
  void Clear();

 private:
  mutable std::mutex mutex_;  // the HTTP worker and the driver port may read from other threads
  static constexpr size_t kKeptLines = 20000;
  std::vector<LogLine> lines_;
  int64_t first_ = 0;  // number of lines_[0]
  bool echo_ = true;
};

// Where the log calls below write: the running game's logger, installed by its owner (the
// context) and taken away before it goes. With none installed, lines go to stderr only.
// Returns the sink it replaces.
Logger* SetLogSink(Logger* sink);
Logger* CurrentLogSink();

// The log calls of the engine and the game; they write to the installed sink.
void LogInfo(const std::string& text);
void LogWarning(const std::string& text);
void LogError(const std::string& text);

}  // namespace platform
