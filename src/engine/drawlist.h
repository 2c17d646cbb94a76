// What a front end draws for one frame: textured quads and text boxes in screen pixels
// (origin top left, y down), in order, each with an optional clip rectangle.
#pragma once
#include <string>
#include <vector>

#include "engine/math.h"
#include "foundation/image.h"

namespace engine {

struct ClipRect {
  bool enabled = false;
  float x = 0, y = 0, w = 0, h = 0;  // top-left origin
};

struct DrawVertex {
  Vector2 position;  // screen pixels, top-left origin
  Vector2 uv;        // 0..1, v down
  Color color;
};

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };

struct DrawCommand {
  enum class Kind { Triangles, Text } kind = Kind::Triangles;
  ClipRect clip;
  // Triangles: vertices, indices in threes, texture (null: plain colour).
  std::vector<DrawVertex> vertices;
  std::vector<int> indices;
  platform::TexturePtr texture;
  // Text: the label's box (axis-aligned, top-left origin), size in pixels, colour, layout.
  std::string text;
  float x = 0, y = 0, w = 0, h = 0;
  float fontPixels = 0;
  Color color;
  HAlign hAlign = HAlign::Center;
  VAlign vAlign = VAlign::Middle;
  bool wrap = true;
  bool bold = false;
  float rotationDegrees = 0;  // around the box centre, screen clockwise
};

struct DrawList {
  int screenWidth = 0, screenHeight = 0;
  std::vector<DrawCommand> commands;
  Color clearColor{0.08f, 0.09f, 0.12f, 1};
};

class Engine;

// Handed to each graphic while the draw list is built.
struct DrawContext {
  DrawList* list;
  ClipRect clip;
  float screenHeight;
  Engine* engine;
  Color tint{1, 1, 1, 1};  // a button's disabled or pressed look
};

}  // namespace engine
