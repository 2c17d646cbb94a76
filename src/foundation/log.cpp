// The game's log: numbered lines kept in memory for the driver and tests, echoed to stderr.
#include "foundation/log.h"

#include <atomic>
#include <cstdio>

namespace platform {

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  return "info";
}

namespace {
void Echo(LogLevel level, const std::string& text) {
  std::fprintf(stderr, "[%s] %s\n", LogLevelName(level), text.c_str());
}

// Atomic: the HTTP worker may log while the main thread installs another sink.
std::atomic<Logger*> g_sink{nullptr};

void WriteToSink(LogLevel level, const std::string& text) {
  if (Logger* sink = g_sink.load())
    sink->Write(level, text);
  else
    Echo(level, text);
}
}  // namespace

void Logger::Write(LogLevel level, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the latest lines stay in memory (some screens log every frame); numbers go on.
  if (lines_.size() >= kKeptLines) {
    size_t drop = kKeptLines / 4;
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(drop));
    first_ += static_cast<int64_t>(drop);
  }
  lines_.push_back(LogLine{first_ + static_cast<int64_t>(lines_.size()), level, text});
  if (echo_) Echo(level, text);  // under the lock, so lines from two threads never interleave
}

std::vector<LogLine> Logger::Since(int64_t since) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Lines are numbered from first_ on; older ones are gone.
  size_t first = since <= first_ ? 0 : static_cast<size_t>(since - first_);
  if (first >= lines_.size()) return {};
  return std::vector<LogLine>(lines_.begin() + static_cast<std::ptrdiff_t>(first), lines_.end());
}

int64_t Logger::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return first_ + static_cast<int64_t>(lines_.size());
}

bool Logger::Contains(const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& line : lines_)
    if (line.text == text) return true;
  return false;
}

void Logger::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();  // numbering starts again at 0
  first_ = 0;
}

Logger* SetLogSink(Logger* sink) { return g_sink.exchange(sink); }
Logger* CurrentLogSink() { return g_sink.load(); }

void LogInfo(const std::string& text) { WriteToSink(LogLevel::Info, text); }
void LogWarning(const std::string& text) { WriteToSink(LogLevel::Warning, text); }
void LogError(const std::string& text) { WriteToSink(LogLevel::Error, text); }

}  // namespace platform
