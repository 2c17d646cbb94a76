// The analytics service as the game sees it: custom events with named text parameters. The
// local service appends each event as one JSON line to a file in the data directory; the
// driver reads them back through its other face, AnalyticsSimulator (local/).
#pragma once
#include <map>
#include <string>

namespace platform {

class AnalyticsService {
 public:
  virtual ~AnalyticsService() = default;
  // Records the event; false when it could not be recorded (logged as an error too).
  virtual bool CustomEvent(const std::string& name, const std::map<std::string, std::string>& parameters) = 0;
};

}  // namespace platform
