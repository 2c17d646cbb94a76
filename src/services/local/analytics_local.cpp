// The local analytics service: one JSON line per event ({"event","time","parameters"}),
// appended with a single write so a killed process leaves whole lines behind.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "foundation/json.h"
#include "foundation/log.h"
#include "services/local/analytics_sim.h"

namespace platform {

namespace {

// Turns game events into lines of a JSON file and reads them back. CustomEvent builds the whole
// line first and only then takes the mutex to append it, so lines from several threads don't mix.
// Events takes the same mutex and parses the file from the top, which brings in earlier runs too.
// Nothing is cached between calls: the file is the only record both methods share.
class LocalAnalytics : public AnalyticsService, public AnalyticsSimulator {
 public:
  LocalAnalytics(std::string path, std::function<std::string()> now) : path_(std::move(path)), now_(std::move(now)) {}

  bool CustomEvent(const std::string& name, const std::map<std::string, std::string>& parameters) override {
    Json params = Json::Object();
    for (const auto& [key, value] : parameters) params.Set(key, Json::String(value));
    Json line = Json::Object();
    line.Set("event", Json::String(name));
    line.Set("time", Json::String(now_ ? now_() : std::string()));
    line.Set("parameters", params);
    std::string text = line.Dump() + "\n";

    std::lock_guard<std::mutex> lock(mutex_);
    // Opened afresh for each event, so the file appears with the first one; O_APPEND puts every
    // write at the current end.
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
      LogError("Analytics: cannot open " + path_ + ": " + std::strerror(errno));
      return false;
    }
    bool ok = true;
    size_t written = 0;
    while (written < text.size()) {
      ssize_t n = ::write(fd, text.data() + written, text.size() - written);
      // A signal that interrupts the write before any byte is taken is not a failure, so the same
      // bytes are tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        break;
      }
      written += size_t(n);
    }
    if (!ok) LogError("Analytics: cannot write to " + path_ + ": " + std::strerror(errno));
    ::close(fd);
    return ok;
  }

  std::vector<AnalyticsEvent> Events() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<AnalyticsEvent> events;
    std::ifstream in(path_, std::ios::binary);
    std::string text;
    int lineNumber = 0;
    while (std::getline(in, text)) {
      ++lineNumber;
      if (text.empty()) continue;
      Json j;
      AnalyticsEvent e;
      // Only "event" is required to be a string. A line without "time" or "parameters" still
      // counts, with those fields left empty.
      bool ok = Json::Parse(text, j) && j.IsObject() && j.Get("event").IsString();
      if (ok) {
        e.name = j.Get("event").AsString();
        if (j.Get("time").IsString()) e.time = j.Get("time").AsString();
        Json params = j.Get("parameters");
        for (const auto& key : params.IsObject() ? params.Keys() : std::vector<std::string>{}) {
          // One parameter that is not a string rejects the whole line, so a caller doesn't get an
          // event with some parameters silently missing.
          if (!params.Get(key).IsString()) {
            ok = false;
            break;
          }
          e.parameters[key] = params.Get(key).AsString();
        }
      }
      if (ok)
        events.push_back(std::move(e));
      else
        LogWarning("Analytics: line " + std::to_string(lineNumber) + " of " + path_ + " is not an event; skipped");
    }
    return events;
  }

 private:
  std::string path_;
  std::function<std::string()> now_;
  mutable std::mutex mutex_;  // the driver may read from its own thread
};

}  // namespace

Simulated<AnalyticsService, AnalyticsSimulator> MakeLocalAnalytics(const std::string& filePath,
                                                                   std::function<std::string()> now) {
  return MakeSimulated<AnalyticsService, AnalyticsSimulator, LocalAnalytics>(filePath, std::move(now));
}

}  // namespace platform
