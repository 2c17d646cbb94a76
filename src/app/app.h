// Wiring of a running game: options from the command line, the context with every service,
// the game's components registered and the first scene loaded. Shared by main and the tests.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "services/context.h"

namespace app {

struct Options {
  bool headless = false;
  bool driver = false;
  int driverPort = 0;                           // window only: the driver on 127.0.0.1:port
  std::string assetsDir;                        // default: the assets folder beside the sources or the binary
  std::string dataDir;                          // default: $XDG_DATA_HOME/tavrin or ~/.local/share/tavrin
  int screenWidth = 1080, screenHeight = 1920;  // headless screen, or the window size
  bool screenGiven = false;
  std::vector<std::string> settings;  // "key=value", after assets/settings.json
  std::string scene = "Loader";
  bool help = false;
};

// Parses the command line; false with `error` on a bad argument.
bool ParseArguments(int argc, char** argv, Options& options, std::string& error);
std::string Usage();

// Builds the context: settings, logger, preferences, HTTP, push, localisation, resources and
// the engine with the game's components. Null with `error` when something needed is missing.
std::unique_ptr<platform::Context> BuildContext(const Options& options, std::string& error);

// The assets folder to use when none is given.
std::string DefaultAssetsDir();

}  // namespace app
