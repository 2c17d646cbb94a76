// Outlines, thumbnails, a small pixel font for labels, and the two layouts.
#include "review.h"

#include <algorithm>
#include <cmath>

namespace levelgen {

namespace {

// Outline and label colours, picked by place index modulo 8, so a ninth place takes the first
// colour again. ReviewPicture and ContactSheet both write that 8 out, so it must change with the
// number of rows here.
const uint8_t kPalette[][3] = {{255, 40, 40},  {40, 220, 60}, {40, 120, 255}, {255, 200, 0},
                               {255, 60, 220}, {0, 220, 220}, {255, 130, 0},  {150, 80, 255}};
const uint8_t kBackground[3] = {24, 28, 44};

// Covers x0 up to but not including x1, and the same for y. The loop bounds are clamped to the
// picture, so callers may pass boxes that hang over an edge; a box wholly outside draws nothing.
void Fill(Picture& p, int x0, int y0, int x1, int y1, const uint8_t c[3]) {
  for (int y = std::max(0, y0); y < std::min(p.height, y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(p.width, x1); ++x) std::copy(c, c + 3, p.At(x, y));
  }
}

void Blit(Picture& to, const Picture& from, int ox, int oy) {
  for (int y = 0; y < from.height; ++y) {
    for (int x = 0; x < from.width; ++x) {
      if (ox + x < 0 || oy + y < 0 || ox + x >= to.width || oy + y >= to.height) continue;
      std::copy(from.At(x, y), from.At(x, y) + 3, to.At(ox + x, oy + y));
    }
  }
}

// Area-averaged shrink to the given width, keeping the aspect.
Picture Shrink(const Picture& in, int width) {
  Picture out;
  out.width = width;
  // Wide, flat pictures still get one row. A 1024 x 768 picture shrunk to width 300 becomes 225
  // high.
  out.height = std::max(1, static_cast<int>(std::lround(static_cast<double>(in.height) * width / in.width)));
  out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
  const double fx = static_cast<double>(in.width) / out.width, fy = static_cast<double>(in.height) / out.height;
  for (int y = 0; y < out.height; ++y) {
    // Source rows y0 to y1 - 1 feed this output row. With 768 rows going to 225, fy is about 3.41,
    // so row 1 averages source rows 3 to 5 and row 2 averages 6 to 9. The y0 + 1 keeps at least
    // one row in the range when the picture is enlarged instead.
    const int y0 = static_cast<int>(y * fy), y1 = std::max(y0 + 1, static_cast<int>((y + 1) * fy));
    for (int x = 0; x < out.width; ++x) {
      const int x0 = static_cast<int>(x * fx), x1 = std::max(x0 + 1, static_cast<int>((x + 1) * fx));
      unsigned sum[3] = {0, 0, 0}, count = 0;
      for (int sy = y0; sy < std::min(y1, in.height); ++sy) {
        for (int sx = x0; sx < std::min(x1, in.width); ++sx) {
          const uint8_t* p = in.At(sx, sy);
          for (int c = 0; c < 3; ++c) sum[c] += p[c];
          ++count;
        }
      }
      for (int c = 0; c < 3; ++c) out.At(x, y)[c] = static_cast<uint8_t>(sum[c] / std::max(1u, count));
    }
  }
  return out;
}

// A 3 x 5 pixel font: digits, lower-case letters, '_' and '-', one row of three bits each.
uint16_t Glyph(char c) {
  static const uint16_t kDigits[10] = {0x7B6F, 0x2C97, 0x73E7, 0x72CF, 0x5BC9, 0x79CF, 0x79EF, 0x7292, 0x7BEF, 0x7BCF};
  static const uint16_t kLetters[26] = {0x2BED, 0x6BAE, 0x3923, 0x6B6E, 0x79A7, 0x79A4, 0x396B, 0x5BED, 0x7497,
                                        0x126A, 0x5BAD, 0x4927, 0x5FED, 0x6B6D, 0x2B6A, 0x6BA4, 0x2B59, 0x6BAD,
                                        0x388E, 0x7492, 0x5B6F, 0x5B6A, 0x5BFD, 0x5AAD, 0x5A92, 0x72A7};
  if (c >= '0' && c <= '9') return kDigits[c - '0'];
  if (c >= 'a' && c <= 'z') return kLetters[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kLetters[c - 'A'];
  if (c == '_') return 0x0007;
  if (c == '-') return 0x01C0;
  if (c == '.') return 0x0002;
  // Any other character is blank, but Text still moves on by a full cell for it.
  return 0;
}

void Text(Picture& p, int x, int y, const std::string& text, int scale, const uint8_t c[3]) {
  for (char ch : text) {
    const uint16_t g = Glyph(ch);
    for (int row = 0; row < 5; ++row) {
      for (int col = 0; col < 3; ++col) {
        // Bit 14 is the top left pixel and bit 0 the bottom right, row by row. The '-' value
        // 0x01C0 has bits 8, 7 and 6 set, which is the whole of row 2, the middle one.
        if (g & (1u << (14 - row * 3 - col)))
          Fill(p, x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale, c);
      }
    }
    x += 4 * scale;
  }
}

}  // namespace

// The outline is every pixel inside the place but outside the same place shrunk by the thickness.
// It therefore lies wholly within the place and follows its shape and rotation without separate
// code for each type.
void DrawPlace(Picture& picture, const Place& place, const uint8_t colour[3], int thickness) {
  const int w = picture.width, h = picture.height;
  const Place inner = Grown(place, -static_cast<float>(thickness), w, h);
  const PlaceBox b = BoxOf(place, w, h);
  for (int y = std::max(0, static_cast<int>(b.y0) - 1); y <= std::min(h - 1, static_cast<int>(b.y1) + 1); ++y) {
    for (int x = std::max(0, static_cast<int>(b.x0) - 1); x <= std::min(w - 1, static_cast<int>(b.x1) + 1); ++x) {
      if (Contains(place, x, y, w, h) && !Contains(inner, x, y, w, h)) std::copy(colour, colour + 3, picture.At(x, y));
    }
  }
}

Picture ReviewPicture(const Picture& a, const Picture& b, const std::vector<Place>& places) {
  const int gap = std::max(8, a.width / 64);
  const int thickness = std::max(2, a.width / 300);
  Picture out;
  out.width = a.width * 2 + gap;
  out.height = a.height;
  out.rgb.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
  Fill(out, 0, 0, out.width, out.height, kBackground);
  // The places are drawn on copies, so the caller's pictures stay as they were. Only the left copy
  // gets numbers.
  Picture da = a, db = b;
  const int scale = std::max(2, a.width / 300);
  for (size_t k = 0; k < places.size(); ++k) {
    DrawPlace(da, places[k], kPalette[k % 8], thickness);
    DrawPlace(db, places[k], kPalette[k % 8], thickness);
    // The place's number (as the notes and the audit count them) above its top left corner,
    // or inside when that is off the picture.
    const PlaceBox box = BoxOf(places[k], a.width, a.height);
    const int x = std::max(0, static_cast<int>(box.x0));
    // Five rows of digits and one of space fit above the box. At scale 3 the text starts 18 pixels
    // above it and the backing ends just at its top edge.
    int y = static_cast<int>(box.y0) - 6 * scale;
    if (y < 0) y = std::max(0, static_cast<int>(box.y0)) + thickness + 2;
    const std::string number = std::to_string(k + 1);
    // Four columns a digit, the last one blank, plus one column of margin on the left: 15 pixels
    // for one digit at scale 3.
    const int tw = static_cast<int>(number.size()) * 4 * scale + scale;
    Fill(da, x, y - scale, x + tw, y + 6 * scale, kBackground);
    Text(da, x + scale, y, number, scale, kPalette[k % 8]);
  }
  Blit(out, da, 0, 0);
  Blit(out, db, a.width + gap, 0);
  return out;
}

Picture ContactSheet(const std::vector<SheetEntry>& entries, int thumbWidth, int columns) {
  const int gap = 6, scale = 2, label = 5 * scale + 6, margin = 12;
  int thumbHeight = thumbWidth * 3 / 4;
  // The first entry's proportions set the cell height for the whole sheet, so the entries are
  // expected to share one shape. Without a first picture the cells are 4:3.
  if (!entries.empty() && !entries.front().a.Empty()) {
    thumbHeight = static_cast<int>(
        std::lround(static_cast<double>(entries.front().a.height) * thumbWidth / entries.front().a.width));
  }
  const int cellW = thumbWidth * 2 + gap, cellH = label + thumbHeight;
  // Rounds up, so 7 entries in 3 columns take 3 rows. `columns` must be at least 1, since it
  // divides here and below.
  const int rows = (static_cast<int>(entries.size()) + columns - 1) / columns;
  Picture out;
  out.width = margin + columns * (cellW + margin);
  out.height = margin + rows * (cellH + margin);
  out.rgb.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
  Fill(out, 0, 0, out.width, out.height, kBackground);
  const uint8_t white[3] = {230, 234, 250}, red[3] = {255, 60, 60};
  for (size_t i = 0; i < entries.size(); ++i) {
    const SheetEntry& e = entries[i];
    const int x = margin + static_cast<int>(i % columns) * (cellW + margin);
    const int y = margin + static_cast<int>(i / columns) * (cellH + margin);
    Text(out, x, y, e.label, scale, e.fair ? white : red);
    // Must come before the thumbnails: it fills the whole picture area, and they then cover all
    // but a 3 pixel border and the gap between them.
    if (!e.fair) Fill(out, x - 3, y + label - 3, x + cellW + 3, y + cellH + 3, red);
    for (int side = 0; side < 2; ++side) {
      const Picture& source = side == 0 ? e.a : e.b;
      if (source.Empty()) continue;
      Picture thumb = Shrink(source, thumbWidth);
      // Places are fractions of the picture, so they fit the thumbnail unchanged. Drawing after
      // the shrink keeps the outline a crisp 2 pixels instead of averaging it away.
      for (size_t k = 0; k < e.places.size(); ++k) DrawPlace(thumb, e.places[k], kPalette[k % 8], 2);
      Blit(out, thumb, x + side * (thumbWidth + gap), y + label);
    }
  }
  return out;
}

}  // namespace levelgen
