// Screenshot files: written whole through a temporary file, or refused with a reason.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "frontend/sdl/screenshot.h"

namespace {

namespace fs = std::filesystem;

// Runs frontend::SavePng against real files, each test in a temporary folder of its own. SetUp
// makes the folder, the test body saves into it and inspects what is there, and TearDown deletes
// it with its contents, even after a failed ASSERT. One test decodes the saved file again; the
// other checks refusals.
class ScreenshotFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps test processes running at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() / ("tavrin-shot-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::vector<uint8_t> Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path dir_;
};

TEST_F(ScreenshotFiles, WritesAPngThatReadsBackAndReplacesAnOldOne) {
  // Alpha is 0x40, so lost or premultiplied transparency would show in the comparison.
  auto picture = platform::SolidTexture(3, 2, 0x10203040);
  // Red goes from 16 to 200 in the first pixel only, so a flipped or mirrored picture cannot pass.
  picture->rgba[0] = 200;
  fs::path file = dir_ / "shot.PNG";
  std::ofstream(file) << "an older file";
  std::string error;
  ASSERT_TRUE(frontend::SavePng(*picture, file.string(), &error)) << error;
  auto back = platform::DecodeImage(Read(file), &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->width, 3);
  EXPECT_EQ(back->height, 2);
  EXPECT_EQ(back->rgba, picture->rgba);
  // Counts directory entries: shot.PNG alone gives 1, a leftover would give 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "no temporary file left";
}

TEST_F(ScreenshotFiles, RefusesPathsItShouldNotWrite) {
  auto picture = platform::SolidTexture(2, 2, 0xFFFFFFFF);
  fs::create_directories(dir_ / "folder.png");
  struct Case {
    // `reason` is a fragment the error must contain, not the whole message.
    std::string path, reason;
  } cases[] = {
      {(dir_ / "notes.txt").string(), ".png"},
      {(dir_ / ".png").string(), ".png"},
      {(dir_ / "missing" / "shot.png").string(), "no folder"},
      {(dir_ / "folder.png").string(), "folder"},
  };
  for (auto& c : cases) {
    std::string error;
    EXPECT_FALSE(frontend::SavePng(*picture, c.path, &error)) << c.path;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
  }
  // A refusal must not create the parent folder either.
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_FALSE(fs::exists(dir_ / "notes.txt"));

  platform::Texture empty;
  std::string error;
  EXPECT_FALSE(frontend::SavePng(empty, (dir_ / "empty.png").string(), &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
