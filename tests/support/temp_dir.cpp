// Temporary folders and file helpers for tests.
#include "support/temp_dir.h"

#include <unistd.h>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

// Creates uniquely named folders that live as long as their TempDir, and offers whole-file helpers
// that work on plain paths.
TempDir::TempDir(const std::string& prefix) {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = fs::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::error_code ec;
    // Also false when the folder already exists, so a name clash leads to another try, not a
    // shared folder.
    if (fs::create_directory(p, ec)) {
      path_ = p.string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string RepoAssets() { return std::string(TAVRIN_SOURCE_DIR) + "/assets"; }

void CopyAssets(const std::string& dir) {
  fs::copy(RepoAssets(), dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void WriteFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened yields an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
