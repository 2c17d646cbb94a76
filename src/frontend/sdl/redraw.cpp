// Draw-list comparison for skipping unchanged frames.
#include "frontend/sdl/redraw.h"

#include <algorithm>

namespace frontend {

namespace {

// With both clips off their rectangles are ignored, so leftover coordinates in a disabled clip do
// not force a redraw.
bool Same(const engine::ClipRect& a, const engine::ClipRect& b) {
  return a.enabled == b.enabled && (!a.enabled || (a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h));
}

// Only the fields read for the command's kind are compared. A field the renderer starts to use
// must be added here, or a change in it alone would count as an unchanged frame.
bool Same(const engine::DrawCommand& a, const engine::DrawCommand& b) {
  if (a.kind != b.kind || !Same(a.clip, b.clip)) return false;
  if (a.kind == engine::DrawCommand::Kind::Triangles) {
    // The same picture object: a texture whose pixels change is a new picture.
    return a.texture == b.texture && a.indices == b.indices &&
           std::equal(a.vertices.begin(), a.vertices.end(), b.vertices.begin(), b.vertices.end(),
                      [](const engine::DrawVertex& p, const engine::DrawVertex& q) {
                        return p.position == q.position && p.uv == q.uv && p.color == q.color;
                      });
  }
  // Every kind but Triangles is compared as text, ignoring texture, indices and vertices.
  return a.text == b.text && a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.fontPixels == b.fontPixels &&
         a.color == b.color && a.hAlign == b.hAlign && a.vAlign == b.vAlign && a.wrap == b.wrap && a.bold == b.bold &&
         a.rotationDegrees == b.rotationDegrees;
}

}  // namespace

bool SameDrawList(const engine::DrawList& a, const engine::DrawList& b) {
  // Order counts, and lists of 3 and 4 commands differ even if the first 3 match. The lambda is
  // needed because std::equal cannot deduce which overload of Same is meant.
  return a.screenWidth == b.screenWidth && a.screenHeight == b.screenHeight && a.clearColor == b.clearColor &&
         std::equal(a.commands.begin(), a.commands.end(), b.commands.begin(), b.commands.end(),
                    [](const engine::DrawCommand& p, const engine::DrawCommand& q) { return Same(p, q); });
}

}  // namespace frontend
