// Driver commands: time (step, advance, settle), looking (find, tree, prefs, log, requests),
// touching (tap, press, release; drag, pinch and wheel in driver_gestures), the device clock, quit.
#include "frontend/headless/driver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "engine/all.h"
#include "frontend/headless/driver_ads.h"
#include "frontend/headless/driver_gestures.h"
#include "frontend/headless/driver_push.h"
#include "frontend/headless/driver_store.h"
#include "services/local/ads_sim.h"
#include "services/local/push_sim.h"
#include "services/local/store_sim.h"

namespace frontend {

using nlohmann::json;

namespace {

// Turns one line of JSON into one line of JSON. Handle parses the line, picks a branch by the text
// in "cmd", and each branch adds its own fields to an answer that starts as {"ok":true}. The
// built-in names are tried first, with the gestures of RunGesture among them, and the extensions
// last, so an extension cannot take over a built-in name. Game time moves only through runFrame,
// which a front end may replace. A CommandError, like any other std::exception thrown on the way,
// ends in Handle's catch and becomes the error answer.
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Call this after the frames have run: the values are read at the moment of the call and merged
// into the answer.
json TimeFields(engine::Engine& e) { return {{"time", e.time()}, {"frame", e.frameCount()}}; }

// The object's rectangle as drawn: [x, y, w, h] in screen pixels, origin top left.
json ScreenRect(engine::GameObject* o) {
  engine::ScreenRect r = o->rect.ScreenBounds();
  return json::array({r.x, r.y, r.w, r.h});
}

// Null means the object has no Text component, which a caller can tell apart from a Text whose
// content is empty.
json TextOf(engine::GameObject* o) {
  if (auto* t = o->GetComponent<engine::Text>()) return t->text;
  return nullptr;
}

// Recurses through the children, so the answer nests as the objects do. "active" is the object's
// own switch; a parent that is off does not show in it.
json Node(engine::GameObject* o) {
  json children = json::array();
  for (auto* c : o->Children()) children.push_back(Node(c));
  return {{"name", o->name}, {"active", o->activeSelf()}, {"text", TextOf(o)}, {"children", children}};
}

// "path" wins when both a path and coordinates are given, and a bad path is an error, not a reason
// to fall back on "x" and "y".
engine::Vector2 PointOf(const json& cmd, engine::Engine& e) {
  if (cmd.contains("path")) {
    if (!cmd["path"].is_string()) throw CommandError("\"path\" must be a text");
    engine::GameObject* o = e.FindPath(cmd["path"].get<std::string>());
    if (!o) throw CommandError("no object at " + cmd["path"].get<std::string>());
    if (!o->activeInHierarchy())
      throw CommandError("the object at " + cmd["path"].get<std::string>() + " is not visible");
    // The centre of the rectangle: [100, 40, 60, 20] gives the point (130, 50).
    json r = ScreenRect(o);
    return {r[0].get<float>() + r[2].get<float>() / 2, r[1].get<float>() + r[3].get<float>() / 2};
  }
  if (cmd.contains("x") && cmd.contains("y") && cmd["x"].is_number() && cmd["y"].is_number())
    return {cmd["x"].get<float>(), cmd["y"].get<float>()};
  throw CommandError("give \"path\" or numbers \"x\" and \"y\"");
}

// The fallback stands in for a missing key only. A key that is present with another type, null
// included, is refused.
double NumberField(const json& cmd, const char* key, double fallback) {
  if (!cmd.contains(key)) return fallback;
  if (!cmd[key].is_number()) throw CommandError(std::string("\"") + key + "\" must be a number");
  return cmd[key].get<double>();
}

// The device clock is kept within a century of the real one: further out, its time cannot be
// counted in the system clock's nanoseconds.
constexpr double kMaxClockOffsetSeconds = 100 * 365 * 86400.0;

// Scrolls a recycled list so that the row named by the path's last step is made: the path
// up to that row must lead to the list's content.
void Reveal(engine::Engine& e, const std::string& path) {
  // "List/Content/row7" splits into the content's path "List/Content" and the row name "row7". A
  // path without a slash, or one whose parent has no RecycledList, does nothing here; the lookup
  // that follows in Handle then reports whether the object exists.
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return;
  engine::GameObject* content = e.FindPath(path.substr(0, slash));
  auto* list = content ? content->GetComponent<engine::RecycledList>() : nullptr;
  if (list) list->Reveal(path.substr(slash + 1));
}

}  // namespace

Driver::Driver(platform::Context& context) : ctx_(context) {
  // The default frame, used until a front end sets its own. The engine's fixed step is read anew
  // for each frame, and 1/60 of a second is used when there is none.
  runFrame = [this] { ctx_.engine->RunFrame(ctx_.engine->fixedStep() > 0 ? ctx_.engine->fixedStep() : 1.0 / 60); };
  // These commands exist only for simulators the context already holds when the driver is made;
  // without one, the name ends as an unknown command. AddPushCommands also brings "analytics",
  // "opened" and "type", so those depend on the push simulator too.
  if (ctx_.adsSim) AddAdsCommands(*this, ctx_);
  if (ctx_.purchasingSim) AddStoreCommands(*this, ctx_);
  if (ctx_.pushSim) AddPushCommands(*this, ctx_);
}

// An error replaces the whole answer, so fields filled in before it are dropped, but frames
// already run and input already given are not undone.
std::string Driver::Handle(const std::string& line) {
  json answer;
  try {
    json cmd;
    try {
      // Caught separately so that the message says the line itself was not JSON; the outer catch
      // would pass on the parser's words alone.
      cmd = json::parse(line);
    } catch (const json::exception& ex) {
      throw CommandError(std::string("not a JSON line: ") + ex.what());
    }
    if (!cmd.is_object() || !cmd.contains("cmd") || !cmd["cmd"].is_string())
      throw CommandError("a command is a JSON object with a text \"cmd\"");
    std::string name = cmd["cmd"];
    engine::Engine& e = *ctx_.engine;
    answer = {{"ok", true}};

    if (name == "step") {
      double frames = NumberField(cmd, "frames", 1);
      // Checked while still a double, so the cast to int below cannot overflow. Zero is allowed
      // and just reports the time.
      if (frames < 0 || frames > 1e6 || frames != std::floor(frames))
        throw CommandError("\"frames\" must be a whole number from 0 to 1000000");
      for (int i = 0; i < int(frames); ++i) runFrame();
      answer.update(TimeFields(e));
    } else if (name == "advance") {
      double seconds = NumberField(cmd, "seconds", 0);
      if (seconds < 0 || seconds > 86400) throw CommandError("\"seconds\" must be from 0 to 86400");
      // Counted at 60 frames a second and rounded to the nearest frame: 0.5 gives 30 frames, 0.01
      // gives 1, and 0.008 gives none. The upper limit of 86400 seconds makes 5184000 frames,
      // which fits an int.
      int frames = int(std::llround(seconds * 60));
      for (int i = 0; i < frames; ++i) runFrame();
      answer.update(TimeFields(e));
    } else if (name == "settle") {
      double timeout = NumberField(cmd, "timeout", 10);
      auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
      // One frame runs before the first look at the requests, so those the game starts in it are
      // waited for, and even a timeout of 0 runs a frame.
      runFrame();
      // The deadline is real time, since the answers come from outside the game's clock. Frames go
      // on between the short sleeps so that the game can take in what arrived and start further
      // requests.
      while (ctx_.http->InFlight() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        runFrame();
      }
      answer["settled"] = ctx_.http->InFlight() == 0;
      answer.update(TimeFields(e));
    } else if (name == "find" || name == "reveal") {
      if (!cmd.contains("path") || !cmd["path"].is_string()) throw CommandError(name + " needs a text \"path\"");
      const std::string path = cmd["path"].get<std::string>();
      // Must come before FindPath: a recycled row may have no object until the list has been
      // scrolled to it.
      if (name == "reveal") Reveal(e, path);
      engine::GameObject* o = e.FindPath(path);
      answer["found"] = o != nullptr;
      if (!o) {
        for (const char* k : {"active", "visible", "text", "rect", "children", "interactable", "fill"})
          answer[k] = nullptr;
      } else {
        answer["active"] = o->activeSelf();
        answer["visible"] = o->activeInHierarchy();
        answer["text"] = TextOf(o);
        answer["rect"] = ScreenRect(o);
        json kids = json::array();
        for (auto* c : o->Children()) kids.push_back(c->name);
        answer["children"] = kids;
        auto* b = o->GetComponent<engine::Button>();
        // Null means there is no Button at all, while false means one that does not take input.
        answer["interactable"] = b ? json(b->interactable) : json(nullptr);
        auto* img = o->GetComponent<engine::Image>();
        answer["fill"] = img ? json(img->fillAmount) : json(nullptr);
        // Where the picture it shows came from ("Banners/city"), when it shows one.
        const bool named = img && img->sprite && img->sprite->texture && !img->sprite->texture->name.empty();
        answer["picture"] = named ? json(img->sprite->texture->name) : json(nullptr);
      }
    } else if (name == "tap" || name == "press" || name == "release") {
      engine::Vector2 p = PointOf(cmd, e);
      // A tap gives both the down and the up before its single frame. A press leaves the pointer
      // down over any commands that follow, until a release.
      if (name != "release") e.PointerDown(p);
      if (name != "press") e.PointerUp(p);
      runFrame();
      answer["x"] = p.x;
      answer["y"] = p.y;
      answer.update(TimeFields(e));
    } else if (RunGesture(cmd, e, runFrame, answer)) {
    } else if (name == "tree") {
      json roots = json::array();
      for (auto* r : e.Roots()) roots.push_back(Node(r));
      answer["roots"] = roots;
    } else if (name == "prefs") {
      json prefs = json::object();
      for (auto& [k, v] : ctx_.prefs->All()) {
        // Integers stay JSON numbers and the rest are texts, so a stored 5 and a stored "5" remain
        // distinct in the answer.
        if (std::holds_alternative<int>(v))
          prefs[k] = std::get<int>(v);
        else
          prefs[k] = std::get<std::string>(v);
      }
      answer["prefs"] = prefs;
    } else if (name == "log") {
      double since = NumberField(cmd, "since", 0);
      json lines = json::array();
      // Held within what an int64 holds; no log comes near either end.
      for (auto& l : ctx_.log.Since(int64_t(std::clamp(since, -9e15, 9e15))))
        lines.push_back({{"n", l.number}, {"level", platform::LogLevelName(l.level)}, {"text", l.text}});
      answer["lines"] = lines;
      // The number the next written line will get, to be given as "since" when asking for newer
      // lines.
      answer["next"] = ctx_.log.Count();
    } else if (name == "requests") {
      json list = json::array();
      for (auto& r : ctx_.http->History()) {
        json fields = json::array();
        for (auto& [k, v] : r->form.fields()) fields.push_back(json::array({k, v}));
        list.push_back({{"method", r->method == platform::HttpRequest::Method::Post ? "POST" : "GET"},
                        {"url", r->url},
                        {"form", fields},
                        {"outcome", r->Outcome()}});
      }
      answer["requests"] = list;
    } else if (name == "clock") {
      // Without "offset" the current one is set again, so the command then serves to read the
      // clock.
      double offset = NumberField(cmd, "offset", ctx_.device.ClockOffset());
      if (std::abs(offset) > kMaxClockOffsetSeconds)
        throw CommandError("\"offset\" must be within 100 years (3153600000 seconds) either way");
      ctx_.device.SetClockOffset(offset);
      answer["offset"] = offset;
      answer["now"] = ctx_.device.Now().Format();
    } else if (name == "background") {
      // The app goes to the background and comes back, as a phone app sent away and reopened.
      e.WentToBackground();
      if (runFrame) runFrame();
      answer["time"] = e.time();
      answer["frame"] = e.frameCount();
    } else if (name == "screen") {
      // A new screen size mid-run (a phone turned, a window resized), then one frame.
      if (cmd.contains("width") || cmd.contains("height")) {
        // A side left out keeps its present size: only "width":800 on a 1280 by 720 screen asks
        // for 800 by 720.
        double w = NumberField(cmd, "width", e.screenWidth()), h = NumberField(cmd, "height", e.screenHeight());
        if (w < 1 || h < 1 || w > 16384 || h > 16384 || w != std::floor(w) || h != std::floor(h))
          throw CommandError("\"width\" and \"height\" must be whole numbers of pixels from 1 to 16384");
        if (resizeScreen)
          resizeScreen(int(w), int(h));
        else
          e.SetScreenSize(int(w), int(h));
        if (runFrame) runFrame();
      }
      // Read back from the engine, not copied from the command, so this also answers a "screen"
      // command that gives no size.
      answer["width"] = e.screenWidth();
      answer["height"] = e.screenHeight();
      answer.update(TimeFields(e));
    } else if (name == "quit") {
      // Only raises the flag. The answer is still returned, and the front end learns of the wish
      // to stop through quitRequested.
      quit_ = true;
    } else if (auto it = extensions_.find(name); it != extensions_.end()) {
      engine::Engine::CodeScope running(e);  // what the command removes is freed once it returns
      // The handler gets the command as text again and parses it for itself; what it throws
      // becomes the error answer below.
      std::string extra = it->second(cmd.dump());
      json more = json::parse(extra.empty() ? "{}" : extra);
      // An empty reply adds nothing. Fields of the same name overwrite those already in the
      // answer, "ok" included.
      if (more.is_object()) answer.update(more);
    } else {
      throw CommandError("unknown command \"" + name + "\"");
    }
  } catch (const std::exception& ex) {
    answer = {{"ok", false}, {"error", ex.what()}};
  }
  // This stands outside the try, so it must not throw: bytes that are not valid UTF-8 are
  // replaced, where the default handler would raise an error. The indent of -1 keeps the answer on
  // one line, as the protocol needs.
  return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace frontend
