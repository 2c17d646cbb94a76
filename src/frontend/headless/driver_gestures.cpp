// The drag, pinch and wheel driver commands.
#include "frontend/headless/driver_gestures.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace frontend {

using nlohmann::json;

namespace {

// Plays a whole gesture within one command: the pointer goes down, moves or pinches in equal steps
// with a frame after each, and lifts, so the game sees it spread over time. RunGesture picks the
// gesture by name and leaves the answer untouched for other names, which lets Driver::Handle try
// its next branch. Malformed fields are thrown as std::runtime_error before any input reaches the
// engine.
engine::Vector2 PairField(const json& cmd, const char* key) {
  if (!cmd.contains(key)) throw std::runtime_error(std::string("give \"") + key + "\" as [x, y]");
  const json& v = cmd[key];
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
    throw std::runtime_error(std::string("\"") + key + "\" must be [x, y] in screen pixels");
  return {v[0].get<float>(), v[1].get<float>()};
}

double Number(const json& cmd, const char* key, double fallback) {
  if (!cmd.contains(key)) return fallback;
  if (!cmd[key].is_number()) throw std::runtime_error(std::string("\"") + key + "\" must be a number");
  return cmd[key].get<double>();
}

// The lower limit of 1 matters, as both the drag and the pinch divide by this count.
int Frames(const json& cmd) {
  double frames = Number(cmd, "frames", 10);
  if (frames < 1 || frames > 600 || frames != std::floor(frames))
    throw std::runtime_error("\"frames\" must be a whole number from 1 to 600");
  return int(frames);
}

// The centre of the object at "path" as drawn (origin top left).
engine::Vector2 CentreOf(engine::Engine& e, const json& path) {
  if (!path.is_string()) throw std::runtime_error("\"path\" must be a text");
  engine::GameObject* o = e.FindPath(path.get<std::string>());
  if (!o || !o->activeInHierarchy()) throw std::runtime_error("no visible object at " + path.get<std::string>());
  engine::ScreenRect r = o->rect.ScreenBounds();
  return {r.x + r.w / 2, r.y + r.h / 2};
}

}  // namespace

bool RunGesture(const json& cmd, engine::Engine& e, const std::function<void()>& runFrame, json& answer) {
  const std::string name = cmd["cmd"];
  if (name == "drag") {
    engine::Vector2 from = cmd.contains("path") ? CentreOf(e, cmd["path"]) : PairField(cmd, "from");
    engine::Vector2 to = PairField(cmd, "to");
    // Every field is read before PointerDown, so a malformed drag cannot leave the pointer held
    // down.
    int frames = Frames(cmd);
    e.PointerDown(from);
    runFrame();
    for (int i = 1; i <= frames; ++i) {
      // Runs from 1/frames to 1, so the last move arrives at the target before the release. From x
      // 100 to 200 in 10 frames the moves go to 110, 120 and on to 200; with the press and the
      // release that makes 12 frames.
      float t = float(i) / float(frames);
      e.PointerMove({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
      runFrame();
    }
    e.PointerUp(to);
    runFrame();
    answer["from"] = json::array({from.x, from.y});
    answer["to"] = json::array({to.x, to.y});
  } else if (name == "pinch") {
    engine::Vector2 centre = PairField(cmd, "center");
    double scale = Number(cmd, "scale", 1);
    if (!(scale >= 0.05 && scale <= 20)) throw std::runtime_error("\"scale\" must be from 0.05 to 20");
    int frames = Frames(cmd);
    // The first finger goes down, the second joins it, they spread by equal steps, both lift.
    float step = float(std::pow(scale, 1.0 / frames));
    e.PointerDown(centre);
    runFrame();
    // The steps multiply, which is why the step is a root of the scale: a scale of 8 over 3 frames
    // pinches by 2 each time, and 2 * 2 * 2 is 8.
    for (int i = 0; i < frames; ++i) {
      e.Pinch(centre, step);
      runFrame();
    }
    e.PointerUp(centre);
    runFrame();
  } else if (name == "wheel") {
    if (!cmd.contains("x") || !cmd.contains("y") || !cmd["x"].is_number() || !cmd["y"].is_number())
      throw std::runtime_error("wheel needs numbers \"x\" and \"y\"");
    double delta = Number(cmd, "delta", 0);
    // A missing "delta" falls back to 0 and is refused here too.
    if (delta == 0 || std::abs(delta) > 100)
      throw std::runtime_error("\"delta\" must be non-zero, within 100 either way");
    e.Wheel({cmd["x"].get<float>(), cmd["y"].get<float>()}, float(delta));
    runFrame();
  } else {
    return false;
  }
  answer["time"] = e.time();
  answer["frame"] = e.frameCount();
  return true;
}

}  // namespace frontend
