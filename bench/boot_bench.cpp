// Boot to the menu of the real binary on catalogues of 100, 1,000, 10,000 and 100,000 levels:
// wall time from process start to the category screen shown, resident size at the menu and at
// its peak, and the growth per level between sizes. `--baseline PATH` runs a second binary (an
// earlier build) on the same catalogues in the same run.
//
//   build/release/bench/boot_bench [--binary PATH] [--baseline PATH] [--runs N] [--sizes 100,1000,...]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bench_catalogue.h"

namespace fs = std::filesystem;

namespace {

// The game's assets with a catalogue of `levels` levels in 100 categories (fewer for a small one).
void WriteAssets(const fs::path& dir, int levels) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy(std::string(TAVRIN_SOURCE_DIR) + "/assets", dir, fs::copy_options::recursive);
  const int categories = std::min(100, levels), perCategory = levels / categories;
  std::ofstream cats(dir / "catalogue/categories.txt", std::ios::binary);
  for (int c = 1; c <= categories; ++c)
    cats << (c > 1 ? "\n" : "") << "{\"id\":" << c << ",\"imageName\":\"city\",\"price\":" << (c % 2 ? 0 : 5) << "}";
  std::ofstream out(dir / "catalogue/levels.txt", std::ios::binary);
  for (int id = 1; id <= levels; ++id) out << (id > 1 ? "\n" : "") << LevelLine(id, (id - 1) / perCategory + 1);
}

// One line of /proc/PID/status, in KiB ("VmRSS", "VmHWM").
double StatusKb(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  while (status >> word) {
    if (word == key + ":") {
      double kb = 0;
      status >> kb;
      return kb;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0;
}

struct Boot {
  double seconds = 0, residentMb = 0, peakMb = 0;
  bool ok = false;
};

// Starts the binary with the driver and steps it until the category screen is on.
Boot BootOnce(const std::string& binary, const fs::path& assets, const fs::path& dataDir) {
  fs::remove_all(dataDir);
  fs::create_directories(dataDir);
  Boot boot;
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return boot;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    close(in[1]);
    close(out[0]);
    std::vector<std::string> args = {binary,
                                     "--headless",
                                     "--driver",
                                     "--assets",
                                     assets.string(),
                                     "--data-dir",
                                     dataDir.string(),
                                     "--set",
                                     "geo_base_url=http://127.0.0.1:9",
                                     "--set",
                                     "tracking_base_url=http://127.0.0.1:9"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  FILE* toGame = fdopen(in[1], "w");
  FILE* fromGame = fdopen(out[0], "r");
  auto send = [&](const std::string& line) {
    fputs((line + "\n").c_str(), toGame);
    fflush(toGame);
    std::string answer;
    char buf[1 << 16];
    while (fgets(buf, sizeof buf, fromGame)) {
      answer += buf;
      if (answer.back() == '\n') break;
    }
    return nlohmann::json::parse(answer, nullptr, false);
  };
  // The boot waits one second of game time before the hand-over; then frame by frame.
  send(R"({"cmd":"advance","seconds":1})");
  for (int frame = 0; frame < 120; ++frame) {
    nlohmann::json found = send(R"({"cmd":"find","path":"CategoryScreen"})");
    if (found.is_object() && found.value("active", false)) {
      boot.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      boot.residentMb = StatusKb(pid, "VmRSS") / 1024.0;
      boot.peakMb = StatusKb(pid, "VmHWM") / 1024.0;
      boot.ok = true;
      break;
    }
    send(R"({"cmd":"step","frames":1})");
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  fclose(toGame);
  fclose(fromGame);
  return boot;
}

// The median of `runs` boots (by time; the resident sizes of that same run).
Boot Median(const std::string& binary, const fs::path& assets, const fs::path& dataDir, int runs) {
  std::vector<Boot> boots;
  for (int i = 0; i < runs; ++i) boots.push_back(BootOnce(binary, assets, dataDir));
  std::sort(boots.begin(), boots.end(), [](const Boot& a, const Boot& b) { return a.seconds < b.seconds; });
  return boots[boots.size() / 2];
}

void Table(const std::string& title, const std::vector<int>& sizes, const std::vector<Boot>& boots) {
  std::printf("\n%s\n", title.c_str());
  std::printf("%9s %9s %12s %9s %16s %14s\n", "levels", "boot s", "resident MB", "peak MB", "boot us/level",
              "KB/level");
  for (size_t i = 0; i < sizes.size(); ++i) {
    const Boot& b = boots[i];
    if (!b.ok) {
      std::printf("%9d   the category screen did not come\n", sizes[i]);
      continue;
    }
    std::string slopeT = "-", slopeM = "-";
    if (i > 0 && boots[i - 1].ok) {
      const double n = double(sizes[i] - sizes[i - 1]);
      char t[32], m[32];
      std::snprintf(t, sizeof t, "%.2f", (b.seconds - boots[i - 1].seconds) * 1e6 / n);
      std::snprintf(m, sizeof m, "%.2f", (b.residentMb - boots[i - 1].residentMb) * 1024.0 / n);
      slopeT = t;
      slopeM = m;
    }
    std::printf("%9d %9.3f %12.1f %9.1f %16s %14s\n", sizes[i], b.seconds, b.residentMb, b.peakMb, slopeT.c_str(),
                slopeM.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string binary = std::string(TAVRIN_BINARY_DIR) + "/tavrin", baseline;
  std::vector<int> sizes = {100, 1000, 10000, 100000};
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    if (a == "--binary")
      binary = v;
    else if (a == "--baseline")
      baseline = v;
    else if (a == "--runs")
      runs = std::max(1, std::stoi(v));
    else if (a == "--sizes") {
      sizes.clear();
      std::stringstream list(v);
      for (std::string n; std::getline(list, n, ',');) sizes.push_back(std::stoi(n));
    }
  }
  signal(SIGPIPE, SIG_IGN);
  const fs::path dir = fs::temp_directory_path() / ("tavrin-boot-bench-" + std::to_string(::getpid()));
  std::vector<Boot> now, before;
  for (int levels : sizes) {
    WriteAssets(dir / "assets", levels);
    now.push_back(Median(binary, dir / "assets", dir / "data", runs));
    if (!baseline.empty()) before.push_back(Median(baseline, dir / "assets", dir / "data", runs));
  }
  fs::remove_all(dir);
  std::printf("Boot to the category screen, median of %d runs, a first start (no progress stored)\n", runs);
  if (!baseline.empty()) Table("baseline: " + baseline, sizes, before);
  Table("this build: " + binary, sizes, now);
  return 0;
}
