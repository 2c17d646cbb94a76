// Cost of one committed preference write (an integer and a text) on a file in a temporary
// folder, as the game pays it on every change of a stock or a list.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "services/portable/prefs_sqlite.h"
#include "services/prefs.h"

namespace {
namespace fs = std::filesystem;

class TempPrefs {
 public:
  TempPrefs() {
    std::string pattern = (fs::temp_directory_path() / "tavrin-prefs-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    dir_ = pattern;
    prefs = platform::OpenSqlitePrefs((dir_ / "prefs.db").string());
  }
  ~TempPrefs() {
    prefs.reset();
    fs::remove_all(dir_);
  }
  std::unique_ptr<platform::Prefs> prefs;

 private:
  fs::path dir_;
};

void BM_PrefsSetInt(benchmark::State& state) {
  TempPrefs temp;
  int i = 0;
  for (auto _ : state) temp.prefs->SetInt("Key_Amount", i++);
}
BENCHMARK(BM_PrefsSetInt);

void BM_PrefsSetString(benchmark::State& state) {
  TempPrefs temp;
  const std::string finished = "1/2/3/5/8/13/21/34/55/89/144/233/377/610/987";
  int i = 0;
  for (auto _ : state) temp.prefs->SetString("Finished_level", finished + "/" + std::to_string(i++));
}
BENCHMARK(BM_PrefsSetString);

}  // namespace

BENCHMARK_MAIN();
