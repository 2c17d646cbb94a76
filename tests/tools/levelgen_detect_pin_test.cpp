// The change map and the places found stay bit for bit what they were when the finder was
// tuned: real photographs (tests/tools/photos/SOURCES.md), edited and saved again as JPEG,
// one also enlarged to 2048 x 1536 for the wider smoothing and a power-of-two row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "change.h"
#include "detect.h"
#include "picture.h"

namespace {

namespace fs = std::filesystem;
using namespace levelgen;

// Edits photographs from the source tree in a fixed way, sends the untouched and the edited copy
// through JPEG in memory, and compares what MeasureChange and Detect return with recorded numbers.
// Cases builds the pairs and the test walks them in step with Recorded by index, so a case and its
// row must be added or moved together. Floats must match exactly, and the Delta E map is checked
// through one hash. Row prints results in the form Recorded is written in, so a failure message
// doubles as a replacement row. The record depends on the edits, JPEG qualities and enlargement
// too.
const fs::path kPhotos = fs::path(TAVRIN_SOURCE_DIR) / "tests/tools/photos";

// Field order is the order Row prints, since the rows are positional initialisers. Sizes and
// positions are fractions of the picture, with the position measured from its centre and y
// pointing up.
struct PinnedPlace {
  int type;
  float sizeX, sizeY, posX, posY, rotZ;
  size_t pixels;
  float contrast;
};

// The smoothing, shift and hash come from MeasureChange; the noise, threshold, specks, leftOut and
// places come from Detect. Reordering fields here means changing Row and each recorded row as
// well.
struct Pinned {
  const char* name;
  int smoothing;
  float shift[3];
  uint64_t mapHash;  // FNV-1a of the Delta E map's bytes
  float noise, threshold;
  int specks, leftOut;
  std::vector<PinnedPlace> places;
};

// The change maps as recorded when the finder was tuned (the plain single-threaded code);
// the places as recorded when the search moved to a reduced copy of the pictures with its
// noise measured by texture (the map is still the audit's, bit for bit).
const std::vector<Pinned>& Recorded() {
  // The four places in each row can be checked against Edited. Its first disc is centred at 0.2
  // and 0.25 of the picture, which gives posX 0.2 - 0.5 = -0.3 and posY 0.5 - 0.25 = 0.25; the
  // copied strip has its centre at 0.85 and 0.2, so 0.35 and 0.3. Found positions differ from
  // these slightly.
  static const std::vector<Pinned> recorded = {
      {"chelsea",
       1,
       {0.00917816162f, 0.0385789871f, 0.0100727081f},
       0x4d32250048ff6827ull,
       1.64972496f,
       10.0f,
       0,
       0,
       {
           {2, 0.123750001f, 0.0f, -0.300440013f, 0.25f, 0.0f, 1168, 59.9790993f},
           {1, 0.137950003f, 0.257389992f, 0.349220008f, 0.298330009f, 0.0f, 2907, 29.4919834f},
           {1, 0.135959998f, 0.162330002f, -0.0498900004f, -0.0483300015f, 0.0f, 1504, 35.9657173f},
           {2, 0.107979998f, 0.0f, 0.200670004f, -0.246669993f, 0.0f, 580, 84.1185989f},
       }},
      {"coffee",
       1,
       {0.716464996f, -0.0305938721f, -0.0363960266f},
       0xd846b24acc431a33ull,
       1.65190005f,
       10.0f,
       0,
       0,
       {
           {1, 0.134729996f, 0.252090007f, 0.349999994f, 0.300000012f, 0.0f, 5077, 41.7878265f},
           {2, 0.116489999f, 0.0f, -0.300000012f, 0.25f, 0.0f, 1976, 35.2918701f},
           {1, 0.132730007f, 0.162330002f, -0.0500000007f, -0.0500000007f, 0.0f, 2601, 31.0426636f},
           {2, 0.108220004f, 0.0f, 0.200829998f, -0.252499998f, 0.0f, 993, 101.733315f},
       }},
      {"rocket",
       1,
       {0.0f, 0.0f, -0.00304794312f},
       0xc81dcfb02b34db78ull,
       2.4836874f,
       10.0f,
       0,
       0,
       {
           {1, 0.134780005f, 0.258210003f, 0.349999994f, 0.303279996f, 0.0f, 5720, 28.8879642f},
           {2, 0.1197f, 0.0f, -0.300000012f, 0.249410003f, 0.0f, 2307, 93.3559494f},
           {1, 0.132530004f, 0.162330002f, -0.0500000007f, -0.049180001f, 0.0f, 2966, 41.3721466f},
           {2, 0.108309999f, 0.0f, 0.200780004f, -0.250589997f, 0.0f, 1050, 65.9752274f},
       }},
      {"rocket_2048",
       2,
       {0.0f, 0.00361680984f, 0.0f},
       0x330cffd3e331318full,
       2.51384997f,
       10.0f,
       0,
       0,
       {
           {2, 0.130649999f, 0.0f, -0.300779998f, 0.25f, 0.0f, 28176, 98.9665375f},
           {1, 0.136800006f, 0.250099987f, 0.349610001f, 0.299479991f, 0.0f, 64144, 30.1170483f},
           {0, 0.131679997f, 0.0f, -0.0498000011f, -0.0507799983f, 0.0f, 31296, 44.1938858f},
           {2, 0.121749997f, 0.0f, 0.199220002f, -0.25f, 0.0f, 12464, 72.0372467f},
       }},
      {"coffee_2040",
       2,
       {1.094625f, -0.0465183258f, -0.0969696045f},
       0x6fb96298c3eb430cull,
       1.64972496f,
       10.2673368f,
       0,
       0,
       {
           {1, 0.130419999f, 0.248510003f, 0.349999994f, 0.300379992f, 0.0f, 53235, 44.3128624f},
           {2, 0.107600003f, 0.0f, -0.300000012f, 0.249620005f, 0.0f, 19584, 37.8616905f},
           {1, 0.128749996f, 0.166559994f, -0.0500000007f, -0.0492299981f, 0.0f, 26928, 33.5136261f},
           {2, 0.106140003f, 0.0f, 0.200000003f, -0.25f, 0.0f, 9036, 116.581467f},
       }},
  };
  return recorded;
}

Picture Load(const char* file) {
  std::string error;
  Picture p = LoadPicture(kPhotos / file, error);
  // A fatal assertion needs a function returning void, so this records the failure and the empty
  // picture still goes back to the caller.
  EXPECT_FALSE(p.Empty()) << error;
  return p;
}

// Bilinear enlargement in fixed point, so the same bytes come out everywhere.
Picture Enlarged(const Picture& in, int width, int height) {
  Picture out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    // Source position in 1/256 pixel. Dividing by height - 1 puts the first and last rows exactly
    // on the source's first and last, and needs an output at least 2 pixels each way. Going from 5
    // rows to 9, y = 3 gives 3 * 4 * 256 / 8 = 384: row 1 with weight 128, halfway to row 2.
    const int64_t fy = static_cast<int64_t>(y) * (in.height - 1) * 256 / (height - 1);
    // The last output row lands on the last source row, so its lower neighbour is held inside the
    // picture.
    const int y0 = static_cast<int>(fy >> 8), y1 = std::min(in.height - 1, y0 + 1), wy = static_cast<int>(fy & 255);
    for (int x = 0; x < width; ++x) {
      const int64_t fx = static_cast<int64_t>(x) * (in.width - 1) * 256 / (width - 1);
      const int x0 = static_cast<int>(fx >> 8), x1 = std::min(in.width - 1, x0 + 1), wx = static_cast<int>(fx & 255);
      for (int c = 0; c < 3; ++c) {
        const int top = in.At(x0, y0)[c] * (256 - wx) + in.At(x1, y0)[c] * wx;
        const int bottom = in.At(x0, y1)[c] * (256 - wx) + in.At(x1, y1)[c] * wx;
        // The weights sum to 256 in each direction, 65536 together, so adding 32768 before the
        // shift rounds to nearest. Full white gives 255.5 before truncation and stays 255.
        out.At(x, y)[c] = static_cast<uint8_t>((top * (256 - wy) + bottom * wy + 32768) >> 16);
      }
    }
  }
  return out;
}

// Two discs, a tinted box and a copied strip, in fractions of the picture; then a slight
// brightening all over when asked.
Picture Edited(const Picture& in, int brighten) {
  Picture out = in;
  const int w = in.width, h = in.height;
  auto disc = [&](double fx, double fy, double fr, uint8_t r, uint8_t g, uint8_t b) {
    // The radius is a fraction of the height on both axes, which keeps the disc round in a picture
    // of any proportions.
    const double cx = fx * w, cy = fy * h, rad = fr * h;
    // The loops cover just the disc's bounding box, cut to the picture; the distance test then
    // uses pixel centres.
    for (int y = std::max(0, static_cast<int>(cy - rad)); y < std::min(h, static_cast<int>(cy + rad) + 1); ++y)
      for (int x = std::max(0, static_cast<int>(cx - rad)); x < std::min(w, static_cast<int>(cx + rad) + 1); ++x)
        if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= rad) {
          uint8_t* p = out.At(x, y);
          p[0] = r, p[1] = g, p[2] = b;
        }
  };
  disc(0.2, 0.25, 0.06, 240, 30, 40);
  disc(0.7, 0.75, 0.04, 20, 60, 200);
  // Multiplying before dividing matters in whole numbers: 5 / 10 alone would be 0.
  for (int y = h * 5 / 10; y < h * 6 / 10; ++y)
    for (int x = w * 4 / 10; x < w * 5 / 10; ++x) {
      uint8_t* p = out.At(x, y);
      // The sum is made as an int and limited before the cast: 240 + 70 becomes 255, where a plain
      // byte would wrap to 54.
      p[0] = static_cast<uint8_t>(std::min(255, p[0] + 70));
      p[2] = static_cast<uint8_t>(std::max(0, p[2] - 50));
    }
  // The strip is read from the untouched input, three tenths of the width to the left and half the
  // height lower, so no earlier edit is carried along. Source rows end at eight tenths of the
  // height, inside the picture.
  for (int y = h / 10; y < h * 3 / 10; ++y)
    for (int x = w * 8 / 10; x < w * 9 / 10; ++x) std::memcpy(out.At(x, y), in.At(x - w * 3 / 10, y + h / 2), 3);
  // Runs last so that the edited areas are brightened with the rest. The two brightened cases show
  // it in their first recorded shift: 0.716 for +2 and 1.095 for +3, against less than 0.01 in the
  // others.
  if (brighten)
    for (uint8_t& v : out.rgb) v = static_cast<uint8_t>(std::min(255, v + brighten));
  return out;
}

Picture ThroughJpeg(const Picture& p, int quality) {
  std::string error;
  Picture out = DecodePicture(EncodeJpeg(p.rgb, p.width, p.height, quality, error), error);
  EXPECT_FALSE(out.Empty()) << error;
  return out;
}

struct PinCase {
  const char* name;
  Picture a, b;
};

std::vector<PinCase> Cases() {
  std::vector<PinCase> cases;
  auto add = [&](const char* name, const Picture& photo, int brighten) {
    // Both sides start from the same decoded photo and are compressed separately, so JPEG
    // differences cover the whole picture, not just the edits.
    cases.push_back({name, ThroughJpeg(photo, 95), ThroughJpeg(Edited(photo, brighten), 75)});
  };
  add("chelsea", Load("chelsea.png"), 0);
  add("coffee", Load("coffee.jpg"), 2);
  add("rocket", Load("rocket.jpg"), 0);
  // The same photo as the case before at another size: its recorded smoothing is 2 instead of 1.
  add("rocket_2048", Enlarged(Load("rocket.jpg"), 2048, 1536), 0);
  add("coffee_2040", Enlarged(Load("coffee.jpg"), 2040, 1300), 3);
  return cases;
}

uint64_t Fnv(const std::vector<float>& values) {
  uint64_t hash = 1469598103934665603ull;
  for (float v : values) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    // Bytes are taken from the lowest up by shifting, so the result does not depend on the
    // machine's byte order. Changing the start value, multiplier or order invalidates every
    // recorded mapHash.
    for (int k = 0; k < 4; ++k) hash = (hash ^ ((bits >> (8 * k)) & 255)) * 1099511628211ull;
  }
  return hash;
}

// A float as a literal that reads back to the same bits.
std::string Literal(float v) {
  char buf[32];
  // Nine significant digits are enough to restore any finite float exactly.
  std::snprintf(buf, sizeof buf, "%.9g", v);
  std::string text = buf;
  // A whole number prints without a point, and 10f is not a valid literal, so 10 becomes 10.0f.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text + "f";
}

// The case as a table row, to read what changed (or to record it again, on purpose).
std::string Row(const PinCase& c, const ChangeMap& map, const DetectResult& r) {
  char hash[32];
  std::snprintf(hash, sizeof hash, "0x%016" PRIx64 "ull", Fnv(map.delta));
  std::string row = std::string("{\"") + c.name + "\", " + std::to_string(map.smoothing) + ", {" +
                    Literal(map.shift[0]) + ", " + Literal(map.shift[1]) + ", " + Literal(map.shift[2]) + "}, " + hash +
                    ", " + Literal(r.noise) + ", " + Literal(r.threshold) + ", " + std::to_string(r.specks) + ", " +
                    std::to_string(r.leftOut) + ", {\n";
  for (const DetectedChange& d : r.changes) {
    row += "  {" + std::to_string(static_cast<int>(d.place.type)) + ", " + Literal(d.place.sizeX) + ", " +
           Literal(d.place.sizeY) + ", " + Literal(d.place.posX) + ", " + Literal(d.place.posY) + ", " +
           Literal(d.place.rotZ) + ", " + std::to_string(d.pixels) + ", " + Literal(d.contrast) + "},\n";
  }
  return row + "}},\n";
}

TEST(LevelgenDetectPinned, ChangeMapAndPlacesOnPhotographsAreUnchanged) {
  const std::vector<PinCase> cases = Cases();
  const std::vector<Pinned>& recorded = Recorded();
  // Emptying the table in Recorded, or adding a case without its row, leads here: all rows are
  // computed and printed for pasting. FAIL leaves the test, so the loop below cannot index past
  // the recorded rows.
  if (recorded.size() != cases.size()) {
    std::string rows;
    for (const PinCase& c : cases) {
      ChangeMap map;
      DetectResult result;
      std::string error;
      ASSERT_TRUE(MeasureChange(c.a, c.b, map, error) && Detect(c.a, c.b, DetectOptions{}, result, error)) << error;
      rows += Row(c, map, result);
    }
    FAIL() << "every case needs its recorded row:\n" << rows;
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const PinCase& c = cases[i];
    const Pinned& want = recorded[i];
    SCOPED_TRACE(c.name);
    ChangeMap map;
    DetectResult result;
    std::string error;
    ASSERT_TRUE(MeasureChange(c.a, c.b, map, error)) << error;
    ASSERT_TRUE(Detect(c.a, c.b, DetectOptions{}, result, error)) << error;
    const std::string row = Row(c, map, result);
    // Compares the text, as EXPECT_EQ on two char pointers would compare addresses. A mismatch
    // means the rows and cases are in different orders.
    EXPECT_STREQ(want.name, c.name);
    EXPECT_EQ(map.smoothing, want.smoothing) << row;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(map.shift[k], want.shift[k]) << row;
    EXPECT_EQ(Fnv(map.delta), want.mapHash) << row;
    EXPECT_EQ(result.noise, want.noise) << row;
    EXPECT_EQ(result.threshold, want.threshold) << row;
    EXPECT_EQ(result.specks, want.specks) << row;
    EXPECT_EQ(result.leftOut, want.leftOut) << row;
    // Fatal, because the loop below indexes the found changes by the recorded count. Places are
    // matched by position, so the same places in another order fail too.
    ASSERT_EQ(result.changes.size(), want.places.size()) << row;
    for (size_t k = 0; k < want.places.size(); ++k) {
      const DetectedChange& got = result.changes[k];
      const PinnedPlace& p = want.places[k];
      EXPECT_EQ(static_cast<int>(got.place.type), p.type) << row;
      EXPECT_EQ(got.place.sizeX, p.sizeX) << row;
      EXPECT_EQ(got.place.sizeY, p.sizeY) << row;
      EXPECT_EQ(got.place.posX, p.posX) << row;
      EXPECT_EQ(got.place.posY, p.posY) << row;
      EXPECT_EQ(got.place.rotZ, p.rotZ) << row;
      EXPECT_EQ(got.pixels, p.pixels) << row;
      EXPECT_EQ(got.contrast, p.contrast) << row;
    }
  }
}

}  // namespace
