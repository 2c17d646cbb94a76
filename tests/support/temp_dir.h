// A temporary folder removed when the test is done.
#pragma once
#include <filesystem>
#include <string>

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "tavrin-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Copies the repository's assets into `dir` (for tests that change a copy).
void CopyAssets(const std::string& dir);
// The repository's assets folder.
std::string RepoAssets();
void WriteFile(const std::string& path, const std::string& text);
std::string ReadFile(const std::string& path);
