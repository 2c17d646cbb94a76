// The automation driver: one JSON command per line in, one JSON answer per line out. The
// headless front end reads it from stdin; the window serves it on a loopback port.
#pragma once
#include <functional>
#include <map>
#include <string>

#include "services/context.h"

namespace frontend {

class Driver {
 public:
  explicit Driver(platform::Context& context);
  // Answers one command line; never throws. A malformed line gets {"ok":false,"error":...}.
  std::string Handle(const std::string& line);
  bool quitRequested() const { return quit_; }

  // Runs one frame of the game (the front end decides how: fixed step or the window's loop).
  std::function<void()> runFrame;
  // Gives the screen a new size in pixels, as a window resized or a phone turned (the "screen"
  // command). Headless it sets the engine's screen; the window resizes itself.
  std::function<void(int width, int height)> resizeScreen;
  // Front ends add commands of their own ("screenshot" in the window). The handler gets the
  // command's JSON text and answers the JSON text of the reply's extra fields, or throws
  // std::runtime_error with the error message.
  using Extension = std::function<std::string(const std::string& commandJson)>;
  void AddCommand(const std::string& name, Extension handler) { extensions_[name] = std::move(handler); }

 private:
  platform::Context& ctx_;
  bool quit_ = false;
  std::map<std::string, Extension> extensions_;
};

}  // namespace frontend
