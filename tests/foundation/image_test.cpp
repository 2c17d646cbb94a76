// Picture decoding and encoding with the real codecs, files in a temporary data folder, and
// picture resources found by path without extension.
#include <gtest/gtest.h>
#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "foundation/files.h"
#include "foundation/image.h"
#include "foundation/resources.h"
#include "services/context.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::DecodeImage;

// RGB pixels of a picture whose left part is red and right part blue.
std::vector<uint8_t> SplitRgb(int width, int height, int split) {
  // Rows are packed without padding, three bytes a pixel, top row first. A split equal to the
  // width gives a picture that is red all over.
  std::vector<uint8_t> rgb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool left = x < split;
      rgb.insert(rgb.end(), {uint8_t(left ? 255 : 0), 0, uint8_t(left ? 0 : 255)});
    }
  }
  return rgb;
}

// Compresses packed RGB rows with TurboJPEG. A failure gives an empty vector, which a caller can
// assert on.
std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& rgb, int width, int height) {
  tjhandle handle = tjInitCompress();
  // A null buffer lets tjCompress2 allocate the output itself, so it has to be released with
  // tjFree and not with free or delete.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // The pitch of 0 stands for packed rows of width * 3 bytes. Full colour resolution (4:4:4) and
  // quality 95 keep the decoded colours close enough for the small tolerances of the tests.
  const int rc = tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &buffer, &size, TJSAMP_444, 95, 0);
  std::vector<uint8_t> out;
  // Copied out before the buffer is released below.
  if (rc == 0) out.assign(buffer, buffer + size);
  tjFree(buffer);
  tjDestroy(handle);
  return out;
}

// Writes 8-bit grey samples, one byte a pixel, as a PNG held in memory. The result stays empty
// when encoding fails.
std::vector<uint8_t> EncodeGreyPng(const std::vector<uint8_t>& grey, int width, int height) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  // Zeroing the header also sets the fields not named below, among them the interlace method,
  // which is then none.
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  spng_set_ihdr(ctx, &ihdr);
  std::vector<uint8_t> out;
  // SPNG_FMT_PNG takes the samples in the layout the header describes, so the input must be
  // exactly width * height bytes, such as {10, 200} for 2 by 1. The finalize flag also writes the
  // closing chunk.
  if (spng_encode_image(ctx, grey.data(), grey.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
    size_t length = 0;
    int error = 0;
    // This call hands the buffer over to the caller; freeing the context no longer releases it,
    // hence the free below.
    auto* buffer = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &length, &error));
    if (buffer) out.assign(buffer, buffer + length);
    std::free(buffer);
  }
  spng_ctx_free(ctx);
  return out;
}

// Four bytes a pixel, row by row: in a picture 37 wide, pixel (3, 2) starts at (2 * 37 + 3) * 4 =
// 308. The cast makes the product a size_t. There is no range check, so the caller must stay
// inside the picture.
std::vector<uint8_t> Pixel(const platform::Texture& t, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * t.width + x) * 4;
  return {t.rgba[at], t.rgba[at + 1], t.rgba[at + 2], t.rgba[at + 3]};
}

void ExpectNear(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int tolerance) {
  // A failed ASSERT leaves only this helper, before the loop could index past the shorter vector;
  // the calling test goes on.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "channel " << i;
}

// A texture whose pixels all differ, so a stride or channel mix-up shows.
platform::Texture Pattern(int width, int height) {
  platform::Texture t;
  t.width = width;
  t.height = height;
  // The fixed seed makes every run and every call give the same bytes, so a failure can be
  // repeated.
  std::mt19937 random(7);
  for (int i = 0; i < width * height * 4; ++i) t.rgba.push_back(static_cast<uint8_t>(random()));
  return t;
}

TEST(ImageTest, DecodesJpegIntoRgba) {
  // An odd width shows a row-stride mistake.
  const std::vector<uint8_t> jpeg = EncodeJpeg(SplitRgb(37, 23, 18), 37, 23);
  ASSERT_FALSE(jpeg.empty());
  std::string error;
  platform::TexturePtr t = DecodeImage(jpeg, &error);
  ASSERT_NE(t, nullptr) << error;
  EXPECT_EQ(t->width, 37);
  EXPECT_EQ(t->height, 23);
  ASSERT_EQ(t->rgba.size(), 37u * 23u * 4u);
  // The colours change at column 18, inside the 8-pixel block of columns 16 to 23. The four
  // samples lie in other blocks, where JPEG leaves no ringing from that edge, and the last one is
  // the very last pixel, where a stride mistake has added up the most.
  ExpectNear(Pixel(*t, 3, 2), {255, 0, 0, 255}, 12);
  ExpectNear(Pixel(*t, 10, 20), {255, 0, 0, 255}, 12);
  ExpectNear(Pixel(*t, 30, 3), {0, 0, 255, 255}, 12);
  ExpectNear(Pixel(*t, 36, 22), {0, 0, 255, 255}, 12);
  EXPECT_NE(t->id, 0u);
}

TEST(ImageTest, PngRoundTripKeepsEveryPixel) {
  // PNG is lossless, so the bytes are compared exactly, alpha included.
  const platform::Texture original = Pattern(5, 3);
  const std::vector<uint8_t> png = platform::EncodePng(original);
  ASSERT_GE(png.size(), 8u);
  EXPECT_EQ(png[0], 0x89);
  platform::TexturePtr t = DecodeImage(png);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 5);
  EXPECT_EQ(t->height, 3);
  EXPECT_EQ(t->rgba, original.rgba);

  platform::Texture broken = Pattern(4, 4);
  // 63 bytes instead of the 64 that 4 by 4 pixels need: the encoder is to give nothing rather than
  // read past the end.
  broken.rgba.pop_back();
  EXPECT_TRUE(platform::EncodePng(broken).empty());
}

// Decoding with a pool: a picture let go gives its pixels to the next one of its size, whose
// pixels are all its own (nothing of the old picture shows through); a held one is never reused.
TEST(ImageTest, PoolReusesThePixelsOfPicturesLetGo) {
  auto pool = std::make_shared<platform::PixelPool>(2);
  // 6 * 4 * 4 and 4 * 6 * 4 are both 96 bytes, so the pictures can trade pixel memory although
  // their shapes differ.
  const platform::Texture first = Pattern(6, 4), second = Pattern(4, 6);  // same byte count
  platform::Texture third = Pattern(6, 4);
  // Pattern repeats its bytes for the same size, so the third picture is inverted: 255 - b differs
  // from b for every byte, and any byte left over from the first would show.
  for (auto& b : third.rgba) b = uint8_t(255 - b);
  platform::TexturePtr a = DecodeImage(platform::EncodePng(first), nullptr, pool);
  platform::TexturePtr held = DecodeImage(platform::EncodePng(second), nullptr, pool);
  ASSERT_TRUE(a && held);
  // Only the address is kept, to be compared later; it is not read through once the picture is let
  // go.
  const uint8_t* pixels = a->rgba.data();
  // This was the last reference, so the pixels go back to the pool and its count rises to 1.
  a.reset();
  EXPECT_EQ(pool->kept(), 1u);
  platform::TexturePtr b = DecodeImage(platform::EncodePng(third), nullptr, pool);
  ASSERT_NE(b, nullptr);
  // The same address proves the reuse, and the next check that the old content was fully
  // overwritten.
  EXPECT_EQ(b->rgba.data(), pixels);
  EXPECT_EQ(b->rgba, third.rgba);
  EXPECT_EQ(held->rgba, second.rgba);
  EXPECT_EQ(pool->kept(), 0u);
  EXPECT_EQ(DecodeImage({1, 2, 3}, nullptr, pool), nullptr);  // a failed decode takes nothing for good
  EXPECT_EQ(pool->kept(), 0u);
}

// Each grey sample is repeated in red, green and blue, and alpha becomes 255 since the file
// carries no transparency.
TEST(ImageTest, GreyPngIsExpandedToRgba) {
  platform::TexturePtr t = DecodeImage(EncodeGreyPng({10, 200}, 2, 1));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Pixel(*t, 0, 0), (std::vector<uint8_t>{10, 10, 10, 255}));
  EXPECT_EQ(Pixel(*t, 1, 0), (std::vector<uint8_t>{200, 200, 200, 255}));
}

TEST(ImageTest, BadBytesFailWithAnError) {
  // Noise makes the compressed scan most of the file, so half of it ends inside the pixels.
  const platform::Texture noisy = Pattern(64, 64);
  std::vector<uint8_t> noisyRgb;
  // Dropping every fourth byte, the alpha, turns 16384 RGBA bytes into the 12288 RGB bytes the
  // JPEG helper takes.
  for (size_t i = 0; i < noisy.rgba.size(); ++i)
    if (i % 4 != 3) noisyRgb.push_back(noisy.rgba[i]);
  const std::vector<uint8_t> jpeg = EncodeJpeg(noisyRgb, 64, 64);
  const std::vector<uint8_t> png = platform::EncodePng(Pattern(64, 64));
  std::vector<uint8_t> noise(1000);
  std::mt19937 random(3);
  for (auto& b : noise) b = static_cast<uint8_t>(random());
  // Neither a JPEG nor a PNG starts with a zero byte, so the noise cannot pass for one by chance.
  noise[0] = 0x00;
  std::vector<uint8_t> jpegMagicThenNoise = {0xFF, 0xD8, 0xFF};
  jpegMagicThenNoise.insert(jpegMagicThenNoise.end(), noise.begin(), noise.end());
  // Only the first four of the eight signature bytes are right; the fifth is the zero set above.
  std::vector<uint8_t> pngMagicThenNoise = {0x89, 0x50, 0x4E, 0x47};
  pngMagicThenNoise.insert(pngMagicThenNoise.end(), noise.begin(), noise.end());
  // Wide but tiny files: the side limit must refuse them before any pixel memory is taken.
  const std::vector<uint8_t> wideJpeg = EncodeJpeg(SplitRgb(16385, 1, 5), 16385, 1);
  // Swapping the sides turns a tall picture into a wide one and keeps its 65540 bytes, the count
  // EncodePng needs to accept it. Both wide files rely on 16385 lying above the decoder's side
  // limit; raising that limit means widening them.
  platform::Texture wide = Pattern(1, 16385);
  std::swap(wide.width, wide.height);
  const std::vector<uint8_t> widePng = platform::EncodePng(wide);
  // Without these checks a failed encoding would only repeat the "empty" case, and the side limit
  // would go untested.
  ASSERT_FALSE(wideJpeg.empty());
  ASSERT_FALSE(widePng.empty());

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"random", noise},
      {"jpeg magic only", {0xFF, 0xD8, 0xFF}},
      {"jpeg magic then noise", jpegMagicThenNoise},
      {"png magic then noise", pngMagicThenNoise},
      {"truncated jpeg", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)},
      {"truncated png", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2)},
      {"too wide jpeg", wideJpeg},
      {"too wide png", widePng},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(DecodeImage(c.bytes, &error), nullptr) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_EQ(DecodeImage(c.bytes), nullptr) << c.name;  // no error text wanted: still safe
  }
}

TEST(ImageTest, SolidTextureIsOneColourWithItsOwnId) {
  // The colour is read from its highest byte down as red, green, blue and alpha, so 0x44 is the
  // alpha here.
  platform::TexturePtr a = platform::SolidTexture(3, 2, 0x11223344);
  platform::TexturePtr b = platform::SolidTexture(1, 1, 0xFFFFFFFF);
  ASSERT_EQ(a->rgba.size(), 3u * 2u * 4u);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Pixel(*a, x, y), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_NE(a->id, b->id);
}

// The stores of these tests work in a folder below top_, so that a test can put files beside that
// folder and see whether anything was written or removed outside it.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(top_ / "root"); }

  // Every entry below top_, folders included, as relative paths. They are sorted because directory
  // iteration has no fixed order. Comparing the whole list also reveals stray files.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(top_))
      names.push_back(fs::relative(entry.path(), top_).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must be declared before top_, which is initialised from its path.
  TempDir temp_{"tavrin-files"};
  fs::path top_{temp_.path()};
};

TEST_F(FilesTest, WriteReplacesAtomicallyAndLeavesNoTemporaryFile) {
  platform::FileStore store((top_ / "root").string());
  std::string error;
  ASSERT_TRUE(store.Write("level1a.jpg", {1, 2, 3}, &error)) << error;
  ASSERT_TRUE(store.Write("level1a.jpg", {9, 0, 8, 7}, &error)) << error;
  // The folder Banners does not exist yet; writing has to create it.
  ASSERT_TRUE(store.Write("Banners/city.png", {5}, &error)) << error;
  EXPECT_TRUE(store.Exists("level1a.jpg"));
  EXPECT_EQ(store.Read("level1a.jpg"), (std::vector<uint8_t>{9, 0, 8, 7}));
  EXPECT_EQ(store.ReadText("Banners/city.png"), std::string("\x05"));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"root", "root/Banners", "root/Banners/city.png", "root/level1a.jpg"}));

  EXPECT_TRUE(store.Remove("level1a.jpg"));
  EXPECT_FALSE(store.Exists("level1a.jpg"));
  EXPECT_FALSE(store.Read("level1a.jpg").has_value());
  EXPECT_FALSE(store.Remove("level1a.jpg"));
  EXPECT_FALSE(store.Exists("Banners"));  // a folder is not a file
}

TEST_F(FilesTest, NamesThatLeaveTheFolderAreRefused) {
  // A real file at the target of "../outside", so that refusing to read it cannot be mistaken for
  // a missing file.
  std::ofstream(top_ / "outside") << "secret";
  platform::FileStore store((top_ / "root").string());
  // The names climb out with slashes or backslashes, start at the file system's root or are empty.
  // The last one is given with its length of 16 because a plain literal would end at the zero
  // byte, leaving just "x".
  for (const std::string& name : std::vector<std::string>{"../outside", "../x", "/etc/passwd", "", "a/../../b", "..",
                                                          "a\\..\\b", std::string("x\0/../../outside", 16)}) {
    std::string error;
    EXPECT_FALSE(store.Write(name, {1}, &error)) << name;
    EXPECT_FALSE(error.empty()) << name;
    EXPECT_FALSE(store.Exists(name)) << name;
    EXPECT_FALSE(store.Read(name).has_value()) << name;
    EXPECT_FALSE(store.Remove(name)) << name;
  }
  // The file outside survived the Remove calls, and no Write left anything behind.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"outside", "root"}));
  // Dots inside a name are ordinary characters.
  EXPECT_TRUE(store.Write("a..b/..c", {1}));
  EXPECT_TRUE(store.Exists("a..b/..c"));
}

TEST_F(FilesTest, ResourcesFindPicturesByPathAndKeepThem) {
  // Not handed to the resources, yet their reports are read from its log below, so it has to exist
  // before they load anything.
  platform::Context context;
  context.log.SetEcho(false);
  platform::FileStore assets((top_ / "root").string());
  ASSERT_TRUE(assets.Write("Banners/city.png", platform::EncodePng(*platform::SolidTexture(4, 2, 0x00FF00FF))));
  ASSERT_TRUE(assets.Write("Banners/sea.jpg", EncodeJpeg(SplitRgb(8, 8, 8), 8, 8)));
  ASSERT_TRUE(assets.Write("Banners/broken.png", {0x89, 0x50, 0x4E, 0x47, 1, 2, 3}));
  platform::Resources resources(assets.root());

  platform::TexturePtr city = resources.LoadPicture("Banners/city");
  ASSERT_NE(city, nullptr);
  EXPECT_EQ(city->width, 4);
  EXPECT_EQ(city->name, "Banners/city");
  // Compares pointers: the second call returns the very same texture, not a second decoding.
  EXPECT_EQ(resources.LoadPicture("Banners/city"), city);
  platform::TexturePtr sea = resources.LoadPicture("Banners/sea");
  ASSERT_NE(sea, nullptr);
  ExpectNear(Pixel(*sea, 7, 7), {255, 0, 0, 255}, 12);

  // Marks the place in the log from which the reports are counted.
  const int64_t before = context.log.Count();
  EXPECT_EQ(resources.LoadPicture("Banners/none"), nullptr);
  EXPECT_EQ(resources.LoadPicture("Banners/broken"), nullptr);
  // Asked a second time on purpose; this one must add no line to the log.
  EXPECT_EQ(resources.LoadPicture("Banners/none"), nullptr);
  auto lines = context.log.Since(before);
  ASSERT_EQ(lines.size(), 2u);  // each missing picture is reported once
  EXPECT_EQ(lines[0].level, platform::LogLevel::Warning);
  EXPECT_NE(lines[0].text.find("Banners/none"), std::string::npos);
  EXPECT_NE(lines[1].text.find("Banners/broken.png"), std::string::npos);
}

// The web page fetches some pictures once the game runs: one expected later is not reported
// nor remembered as missing, and is read once it has come; one that never comes is reported
// when it is given up.
TEST_F(FilesTest, ResourcesLookAgainForPicturesThatComeLater) {
  platform::Context context;
  context.log.SetEcho(false);
  platform::FileStore assets((top_ / "late").string());
  platform::Resources resources(assets.root());
  // Announced with the extension but loaded without it; the two forms are matched as the Names
  // checks at the end show.
  resources.ExpectLater("Banners/city.jpg");
  resources.ExpectLater("Banners/sea.jpg");
  const int64_t before = context.log.Count();
  EXPECT_EQ(resources.LoadPicture("Banners/city"), nullptr);
  EXPECT_EQ(resources.LoadPicture("Banners/sea"), nullptr);
  EXPECT_EQ(context.log.Count(), before);

  ASSERT_TRUE(assets.Write("Banners/city.jpg", EncodeJpeg(SplitRgb(8, 8, 8), 8, 8)));
  // Comes after the file is written: it ends the waiting, and the next load reads what is there.
  resources.Arrived("Banners/city.jpg");
  platform::TexturePtr city = resources.LoadPicture("Banners/city");
  ASSERT_NE(city, nullptr);
  EXPECT_EQ(city->width, 8);
  EXPECT_EQ(resources.LoadPicture("Banners/city"), city);

  // No file was written for this one, so ending the wait makes the next load report it as missing.
  resources.Arrived("Banners/sea.jpg");  // its fetch failed
  EXPECT_EQ(resources.LoadPicture("Banners/sea"), nullptr);
  auto lines = context.log.Since(before);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].text.find("Picture resource not found: Banners/sea"), std::string::npos);
  EXPECT_TRUE(platform::Resources::Names("Banners/sea", "Banners/sea.jpg"));
  // A shared beginning is not enough: after the path only an extension may follow.
  EXPECT_FALSE(platform::Resources::Names("Banners/sea", "Banners/seaside.jpg"));
}

}  // namespace
