// The analytics service as the game sees it: custom events with named text parameters. The
// local service appends each event as one JSON line to a file in the data directory.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct AnalyticsEvent {
  std::string name;
  std::map<std::string, std::string> parameters;
  std::string time;  // local date and time, "yyyy-MM-dd HH:mm:ss"
};

class AnalyticsService {
 public:
  virtual ~AnalyticsService() = default;
  // Records the event; false when it could not be recorded (logged as an error too).
  virtual bool CustomEvent(const std::string& name, const std::map<std::string, std::string>& parameters) = 0;
  // Every event recorded in the file so far, oldest first, earlier runs included.
  virtual std::vector<AnalyticsEvent> Events() const = 0;
};

// The local service, appending to `filePath` (created with the first event). `now` gives the local
// date and time text for each event.
std::unique_ptr<AnalyticsService> MakeLocalAnalytics(const std::string& filePath, std::function<std::string()> now);

}  // namespace platform
