// Headless frame loop: 60 frames a second of game time, as fast as the commands ask.
#include "frontend/headless/frame_loop.h"

#include <atomic>
#include <csignal>
#include <string>

#include "engine/engine.h"
#include "frontend/headless/driver.h"

namespace frontend {

namespace {
std::atomic<bool> g_stop{false};
// Only sets the flag; RunHeadless reads it between frames, so a frame under way is finished first.
void OnSignal(int) { g_stop = true; }
}  // namespace

int RunHeadlessDriver(platform::Context& context, std::FILE* in, std::FILE* out) {
  context.engine->SetFixedStep(1.0 / 60);
  Driver driver(context);
  std::string line;
  // An int, so that EOF stays distinct from a byte of value 255.
  int c;
  while (!driver.quitRequested()) {
    line.clear();
    while ((c = std::fgetc(in)) != EOF && c != '\n') line.push_back(char(c));
    // A last line without a newline is still answered; the check after the flush then ends the
    // loop.
    if (c == EOF && line.empty()) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) {
      if (c == EOF) break;
      continue;
    }
    std::string answer = driver.Handle(line);
    std::fputs(answer.c_str(), out);
    std::fputc('\n', out);
    // A caller on a pipe may wait for this answer before sending its next command.
    std::fflush(out);
    if (c == EOF) break;
  }
  return 0;
}

int RunHeadless(platform::Context& context, double seconds) {
  context.engine->SetFixedStep(1.0 / 60);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // 2.5 seconds give 150 frames; zero or less gives -1, which runs until a signal.
  long frames = seconds > 0 ? long(seconds * 60) : -1;
  for (long i = 0; (frames < 0 || i < frames) && !g_stop; ++i) context.engine->RunFrame(1.0 / 60);
  return 0;
}

}  // namespace frontend
