// Runs tavrin-artgen into a temporary folder and checks the sprites and sounds it writes:
// they decode to the stated sizes, slice cleanly, repeat byte for byte, and the clips are
// well-formed WAV that never clip.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <spng.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const char* kArtgen = TAVRIN_BINARY_DIR "/tavrin-artgen";

// A fresh folder under the system temporary folder, removed with the object.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "artgen_test_XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

// Runs the tool with `args` (no shell) and returns its exit status, or -1 if it did not run.
int RunArtgen(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(kArtgen)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, kArtgen, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Decoded {
  spng_ihdr ihdr{};
  std::vector<uint8_t> rgba;
};

bool DecodePng(const std::vector<uint8_t>& bytes, Decoded* out) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
  size_t size = 0;
  if (!ctx || spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()) != 0 ||
      spng_get_ihdr(ctx.get(), &out->ihdr) != 0 || spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0)
    return false;
  out->rgba.resize(size);
  return spng_decode_image(ctx.get(), out->rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0;
}

// Generates once for all tests that only read the output.
class ArtgenOutput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    status_ = RunArtgen({"--out", dir_->path.string()});
  }
  static void TearDownTestSuite() { delete dir_; }
  void SetUp() override {
    ASSERT_FALSE(dir_->path.empty());
    ASSERT_EQ(status_, 0) << "could not run " << kArtgen;
  }
  static fs::path Root() { return dir_->path; }

 private:
  static inline TempDir* dir_ = nullptr;
  static inline int status_ = -1;
};

struct SpriteCase {
  int width, height;
  std::array<int, 4> border;  // left, bottom, right, top
};

// The sprites the game's layouts name, with the size and slicing they are drawn with.
const std::map<std::string, SpriteCase> kSprites = {
    {"panel", {96, 96, {40, 40, 40, 40}}}, {"panel_small", {64, 64, {24, 24, 24, 24}}},
    {"circle", {256, 256, {0, 0, 0, 0}}},  {"ring", {256, 256, {0, 0, 0, 0}}},
    {"square", {64, 64, {0, 0, 0, 0}}},    {"frame", {96, 96, {16, 16, 16, 16}}},
    {"cross", {128, 128, {0, 0, 0, 0}}},   {"key", {128, 128, {0, 0, 0, 0}}},
    {"hint", {128, 128, {0, 0, 0, 0}}},    {"lock", {128, 128, {0, 0, 0, 0}}},
    {"check", {128, 128, {0, 0, 0, 0}}},   {"star", {128, 128, {0, 0, 0, 0}}},
    {"spinner", {128, 128, {0, 0, 0, 0}}}, {"shadow", {96, 96, {40, 40, 40, 40}}},
    {"gradient", {4, 256, {0, 0, 0, 0}}},  {"play", {128, 128, {0, 0, 0, 0}}},
    {"gear", {128, 128, {0, 0, 0, 0}}},    {"cart", {128, 128, {0, 0, 0, 0}}},
    {"close", {128, 128, {0, 0, 0, 0}}},   {"ad", {128, 128, {0, 0, 0, 0}}},
};

TEST_F(ArtgenOutput, EverySpriteDecodesWhiteAtItsSizeAndSlicesCleanly) {
  auto sheet = nlohmann::json::parse(ReadBytes(Root() / "ui" / "sprites.json"), nullptr, false);
  ASSERT_TRUE(sheet.is_object());
  EXPECT_EQ(sheet.size(), kSprites.size());

  for (const auto& [name, want] : kSprites) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(sheet.contains(name));
    const auto& entry = sheet[name];
    EXPECT_EQ(entry.value("file", ""), "ui/" + name + ".png");
    EXPECT_EQ(entry.value("size", std::vector<int>{}), (std::vector<int>{want.width, want.height}));
    EXPECT_EQ(entry.value("border", std::vector<int>{}), std::vector<int>(want.border.begin(), want.border.end()));

    Decoded png;
    ASSERT_TRUE(DecodePng(ReadBytes(Root() / entry.value("file", "")), &png));
    EXPECT_EQ(png.ihdr.color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
    ASSERT_EQ(int(png.ihdr.width), want.width);
    ASSERT_EQ(int(png.ihdr.height), want.height);

    const int w = want.width, h = want.height;
    auto alpha = [&](int x, int y) { return png.rgba[(size_t(y) * w + x) * 4 + 3]; };
    bool allWhite = true, anyOpaque = false, anyPartial = false;
    for (size_t i = 0; i < png.rgba.size(); i += 4) {
      allWhite = allWhite && png.rgba[i] == 255 && png.rgba[i + 1] == 255 && png.rgba[i + 2] == 255;
      anyOpaque = anyOpaque || png.rgba[i + 3] == 255;
      anyPartial = anyPartial || (png.rgba[i + 3] > 0 && png.rgba[i + 3] < 255);
    }
    EXPECT_TRUE(allWhite) << "tinting needs white pixels, transparent ones included";
    EXPECT_TRUE(anyOpaque);
    if (name != "square") {
      EXPECT_TRUE(anyPartial) << "edges should be anti-aliased";
    }

    // What 9-slicing stretches must be uniform: rows across the middle columns, columns
    // down the middle rows. A corner that spills past its border breaks this.
    const auto [left, bottom, right, top] = want.border;
    if (left + right + top + bottom == 0) continue;
    bool uniform = true;
    for (int y = 0; y < h; ++y)
      for (int x = left + 1; x < w - right; ++x) uniform = uniform && alpha(x, y) == alpha(left, y);
    for (int x = 0; x < w; ++x)
      for (int y = top + 1; y < h - bottom; ++y) uniform = uniform && alpha(x, y) == alpha(x, top);
    EXPECT_TRUE(uniform);
  }
}

TEST_F(ArtgenOutput, SoundsAreMonoPcmAtTheirLengthWithoutClippingOrClicks) {
  // Rough lengths in seconds; the clips must sit near them to fit the moments they mark.
  const std::map<std::string, double> clips = {{"valid", 0.35}, {"fail", 0.3}, {"beep", 0.12}, {"tick", 0.03},
                                               {"win", 0.8},    {"tap", 0.06}, {"music", 64.0}};
  for (const auto& [name, seconds] : clips) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> b = ReadBytes(Root() / "sounds" / (name + ".wav"));
    ASSERT_GE(b.size(), 44u);
    auto u16 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    auto tag = [&](size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); };
    ASSERT_EQ(tag(0), "RIFF");
    EXPECT_EQ(u32(4), b.size() - 8);
    ASSERT_EQ(tag(8), "WAVE");

    // Walk the chunks for the format and the samples.
    size_t fmt = 0, data = 0, dataBytes = 0;
    for (size_t at = 12; at + 8 <= b.size(); at += 8 + u32(at + 4) + (u32(at + 4) & 1)) {
      if (tag(at) == "fmt ") fmt = at + 8;
      if (tag(at) == "data") data = at + 8, dataBytes = u32(at + 4);
    }
    ASSERT_NE(fmt, 0u);
    ASSERT_NE(data, 0u);
    ASSERT_LE(data + dataBytes, b.size());
    EXPECT_EQ(u16(fmt), 1u) << "PCM";
    EXPECT_EQ(u16(fmt + 2), 1u) << "mono";
    // The effects at 44100 Hz; the long tune at half that.
    const uint32_t rate = name == "music" ? 22050u : 44100u;
    EXPECT_EQ(u32(fmt + 4), rate);
    EXPECT_EQ(u32(fmt + 8), rate * 2);
    EXPECT_EQ(u16(fmt + 12), 2u);
    EXPECT_EQ(u16(fmt + 14), 16u);

    const size_t count = dataBytes / 2;
    EXPECT_NEAR(double(count) / rate, seconds, seconds * 0.25);
    if (name == "music") EXPECT_GE(double(count) / rate, 60.0) << "a loop of a minute at least";
    ASSERT_GT(count, 0u);
    auto sample = [&](size_t i) { return int16_t(u16(data + 2 * i)); };
    int peak = 0;
    for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(int(sample(i))));
    EXPECT_LT(peak, 32767) << "clipped";
    // The background tune sits well under the effects.
    EXPECT_NEAR(20 * std::log10(peak / 32768.0), name == "music" ? -18.0 : -3.0, 1.0) << "peak level in dBFS";
    EXPECT_LT(std::abs(sample(0)), 200) << "no fade in";
    EXPECT_LT(std::abs(sample(count - 1)), 200) << "no fade out";
  }
}

TEST(Artgen, SameBytesOnEveryRun) {
  TempDir first, second;
  ASSERT_EQ(RunArtgen({"--out", first.path.string()}), 0);
  ASSERT_EQ(RunArtgen({"--out", second.path.string()}), 0);
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(first.path)) {
    if (!entry.is_regular_file()) continue;
    fs::path rel = fs::relative(entry.path(), first.path);
    SCOPED_TRACE(rel.string());
    ASSERT_TRUE(fs::exists(second.path / rel));
    EXPECT_TRUE(ReadBytes(entry.path()) == ReadBytes(second.path / rel));
    ++files;
  }
  EXPECT_EQ(files, kSprites.size() + 1 + 7) << "sprites, sprites.json and sounds";
}

// The web page's icons: opaque squares of their size on the game's night blue, the artwork
// inside the middle 80% (a launcher's round mask cuts none of it), the same at both sizes.
TEST(Artgen, AppIconsAreOpaqueAndKeepInsideTheMaskableZone) {
  TempDir dir;
  ASSERT_EQ(RunArtgen({"--icons", dir.path.string()}), 0);
  for (int size : {192, 512}) {
    SCOPED_TRACE(size);
    Decoded icon;
    ASSERT_TRUE(DecodePng(ReadBytes(dir.path / ("icon-" + std::to_string(size) + ".png")), &icon));
    ASSERT_EQ(int(icon.ihdr.width), size);
    ASSERT_EQ(int(icon.ihdr.height), size);
    int outside = 0, art = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const uint8_t* px = &icon.rgba[(size_t(y) * size + x) * 4];
        ASSERT_EQ(px[3], 255);
        bool night = px[0] == 0x1B && px[1] == 0x23 && px[2] == 0x40;
        float dx = x + 0.5f - size / 2.0f, dy = y + 0.5f - size / 2.0f;
        bool inSafeCircle = dx * dx + dy * dy <= (0.4f * size) * (0.4f * size);
        if (!inSafeCircle && !night) ++outside;
        if (!night) ++art;
      }
    }
    EXPECT_EQ(outside, 0) << "artwork outside the middle 80%";
    EXPECT_GT(art, size * size / 5) << "the pictures are drawn";
  }
  EXPECT_NE(RunArtgen({"--icons"}), 0);
}

TEST(Artgen, FailsWithoutAUsableOutputFolder) {
  TempDir dir;
  std::ofstream(dir.path / "plain_file") << "x";
  EXPECT_NE(RunArtgen({}), 0);
  EXPECT_NE(RunArtgen({"--out"}), 0);
  EXPECT_NE(RunArtgen({"--bogus", dir.path.string()}), 0);
  EXPECT_NE(RunArtgen({"--out", (dir.path / "plain_file" / "assets").string()}), 0);
}

}  // namespace
