// What the driver and tests read back of the analytics service: every event recorded. The
// local service implements it beside AnalyticsService.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "services/analytics.h"
#include "services/local/simulated.h"

namespace platform {

struct AnalyticsEvent {
  std::string name;
  std::map<std::string, std::string> parameters;
  std::string time;  // local date and time, "yyyy-MM-dd HH:mm:ss"
};

class AnalyticsSimulator {
 public:
  virtual ~AnalyticsSimulator() = default;
  // Every event recorded in the file so far, oldest first, earlier runs included.
  virtual std::vector<AnalyticsEvent> Events() const = 0;
};

// The local service, appending one JSON line per event to `filePath` (created with the first
// event). `now` gives the local date and time text for each event.
Simulated<AnalyticsService, AnalyticsSimulator> MakeLocalAnalytics(const std::string& filePath,
                                                                   std::function<std::string()> now);

}  // namespace platform
