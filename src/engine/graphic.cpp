// Sprites, images (simple, sliced, filled) and text labels: what they draw.
#include "engine/graphic.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/layout.h"
#include "foundation/json.h"

namespace engine {

SpritePtr Sprite::Whole(platform::TexturePtr texture, Vector2 pivot) {
  auto s = std::make_shared<Sprite>();
  // A null texture is allowed and leaves the size and name at their defaults. The fields must be
  // read before the move below empties the pointer.
  if (texture) {
    s->width = float(texture->width);
    s->height = float(texture->height);
    s->name = texture->name;
  }
  s->texture = std::move(texture);
  s->pivot = pivot;
  return s;
}

SpritePtr Sprite::Create(platform::TexturePtr texture, float x, float y, float w, float h, Vector2 pivot) {
  auto s = std::make_shared<Sprite>();
  s->texture = std::move(texture);
  s->x = x;
  s->y = y;
  s->width = w;
  s->height = h;
  s->pivot = pivot;
  // Reads the name through s->texture because the parameter has already been moved from.
  if (s->texture) s->name = s->texture->name;
  return s;
}

void Graphic::ReadLayout(const platform::Json& f, LayoutReader& r) {
  ReadField(f, "color", color, &r);
  ReadField(f, "raycast", raycastTarget, &r);
}

namespace {

Vector2 ToScreen(const DrawContext& ctx, const Matrix4& world, float x, float y) {
  // World space has y up and draw commands have y down, so y is flipped here. On a screen 1080
  // high, y 1000 becomes 80.
  Vector2 p = world.TransformPoint(Vector2{x, y});
  return {p.x, ctx.screenHeight - p.y};
}

// One textured quad: local rectangle [x0,x1] x [y0,y1] and texture coordinates (v down).
void PushQuad(DrawCommand& cmd, const DrawContext& ctx, const Matrix4& world, float x0, float y0, float x1, float y1,
              float u0, float v0, float u1, float v1, Color c) {
  // Empty or inverted rectangles add nothing. Image::Emit relies on this for a fill of zero and
  // for border strips with no width.
  if (x1 <= x0 || y1 <= y0) return;
  int base = static_cast<int>(cmd.vertices.size());
  // The bottom edge y0 takes v1 and the top edge y1 takes v0, because v grows downwards while
  // local y grows upwards.
  cmd.vertices.push_back({ToScreen(ctx, world, x0, y0), {u0, v1}, c});
  cmd.vertices.push_back({ToScreen(ctx, world, x0, y1), {u0, v0}, c});
  cmd.vertices.push_back({ToScreen(ctx, world, x1, y1), {u1, v0}, c});
  cmd.vertices.push_back({ToScreen(ctx, world, x1, y0), {u1, v1}, c});
  // Two triangles share the diagonal from corner 0 to corner 2. Indices are offset by base, as one
  // command can hold several quads: the second quad uses 4, 5, 6 and 4, 6, 7.
  for (int i : {0, 1, 2, 0, 2, 3}) cmd.indices.push_back(base + i);
}

}  // namespace

void Image::Emit(DrawContext& ctx, const Matrix4& world) const {
  Color c = color * ctx.tint;
  if (c.a <= 0.001f) return;
  const RectTransform& rt = rect();
  Vector2 mn = rt.RectMin(), s = rt.size();
  float x0 = mn.x, y0 = mn.y, x1 = mn.x + s.x, y1 = mn.y + s.y;
  DrawCommand cmd;
  cmd.clip = ctx.clip;
  // These defaults stay when there is no usable texture, and the image is then a plain coloured
  // rectangle.
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;  // v0 is the top of the sprite
  float tw = 1, th = 1;
  if (sprite && sprite->texture && sprite->texture->width > 0 && sprite->texture->height > 0) {
    cmd.texture = sprite->texture;
    tw = float(sprite->texture->width);
    th = float(sprite->texture->height);
    // For a 256 by 128 texture and a sprite at x 64, y 32 sized 64 by 32, u runs from 0.25 to 0.5
    // and v from 0.5 at the top to 0.75 at the bottom.
    u0 = sprite->x / tw;
    u1 = (sprite->x + sprite->width) / tw;
    // Sprite rectangles count from the bottom; texture rows from the top.
    v0 = 1 - (sprite->y + sprite->height) / th;
    v1 = 1 - sprite->y / th;
  }
  if (preserveAspect && sprite && sprite->width > 0 && sprite->height > 0 && s.x > 0 && s.y > 0) {
    float want = sprite->width / sprite->height;
    // Shrinks the longer side and centres the result. A square sprite in a 200 by 100 rectangle
    // becomes 100 wide, with 50 free on each side. The zero checks above protect both divisions.
    if (s.x / s.y > want) {
      float w = s.y * want;
      x0 += (s.x - w) * 0.5f;
      x1 = x0 + w;
    } else {
      float h = s.x / want;
      y0 += (s.y - h) * 0.5f;
      y1 = y0 + h;
    }
  }
  bool bordered =
      cmd.texture && sprite && (sprite->border[0] + sprite->border[1] + sprite->border[2] + sprite->border[3]) > 0;
  // Nine quads: corners keep their size, edges and centre stretch.
  auto sliced = [&](float x0, float y0, float x1, float y1) {
    // The parameters hide the outer x0 to y1, so a partly filled shape can be passed in, while u0
    // to v1 are still those of the whole sprite.
    const float* b = sprite->border;  // left, bottom, right, top, in sprite pixels
    float k = sliceScale;
    float w = x1 - x0, h = y1 - y0;
    float l = b[0] * k, bo = b[1] * k, r = b[2] * k, t = b[3] * k;
    // When the borders do not fit, both shrink by the same factor. Borders of 20 and 20 in a width
    // of 30 are scaled by 0.75 to 15 each, which leaves no middle. Width and height are handled
    // separately.
    if (l + r > w && l + r > 0) {
      float f = w / (l + r);
      l *= f;
      r *= f;
    }
    if (bo + t > h && bo + t > 0) {
      float f = h / (bo + t);
      bo *= f;
      t *= f;
    }
    float xs[4] = {x0, x0 + l, x1 - r, x1};
    float ys[4] = {y0, y0 + bo, y1 - t, y1};
    // Texture cuts use the unscaled borders: sliceScale and the shrinking above change the size on
    // screen, not which part of the texture is shown.
    float us[4] = {u0, u0 + b[0] / tw, u1 - b[2] / tw, u1};
    float vs[4] = {v1, v1 - b[1] / th, v0 + b[3] / th, v0};  // bottom to top
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        PushQuad(cmd, ctx, world, xs[i], ys[j], xs[i + 1], ys[j + 1], us[i], vs[j + 1], us[i + 1], vs[j], c);
  };
  if (type == Type::Filled) {
    // Out-of-range amounts are clamped, so 1.2 draws a full image and a negative amount draws
    // nothing.
    float t = std::clamp(fillAmount, 0.f, 1.f);
    if (bordered) {
      // A sprite with borders fills as a sliced shape of the filled length, so its rounded
      // ends keep their shape instead of being cut or stretched.
      if (t <= 0) return;
      // Filling starts at the left, or at the right with fillFromEnd. A 200 wide bar at 0.25 is
      // sliced as a shape 50 wide, with its full border at both ends while they fit.
      if (fillMethod == FillMethod::Horizontal) {
        float w = (x1 - x0) * t;
        if (fillFromEnd)
          x0 = x1 - w;
        else
          x1 = x0 + w;
      } else {
        float h = (y1 - y0) * t;
        if (fillFromEnd)
          y0 = y1 - h;
        else
          y1 = y0 + h;
      }
      sliced(x0, y0, x1, y1);
    } else if (fillMethod == FillMethod::Horizontal) {
      // Without borders the texture is cut together with the rectangle, so the picture is revealed
      // and not squeezed. At 0.3 from the end, x0 moves to 30 percent before x1 and u0 moves by
      // the same share.
      float w = (x1 - x0) * t, du = (u1 - u0) * t;
      if (fillFromEnd) {
        x0 = x1 - w;
        u0 = u1 - du;
      } else {
        x1 = x0 + w;
        u1 = u0 + du;
      }
      PushQuad(cmd, ctx, world, x0, y0, x1, y1, u0, v0, u1, v1, c);
    } else {
      // Fills from the bottom, or from the top with fillFromEnd. The fixed edge keeps its texture
      // coordinate: v1 at the bottom, v0 at the top.
      float h = (y1 - y0) * t, dv = (v1 - v0) * t;
      if (fillFromEnd) {
        y0 = y1 - h;
        v1 = v0 + dv;
      } else {
        y1 = y0 + h;
        v0 = v1 - dv;
      }
      PushQuad(cmd, ctx, world, x0, y0, x1, y1, u0, v0, u1, v1, c);
    }
  } else if (type == Type::Sliced && bordered) {
    sliced(x0, y0, x1, y1);
  } else {
    // Sliced images without borders or a usable texture end up here too, as one stretched quad.
    PushQuad(cmd, ctx, world, x0, y0, x1, y1, u0, v0, u1, v1, c);
  }
  // An image whose quads were all empty leaves no command behind.
  if (!cmd.indices.empty()) ctx.list->commands.push_back(std::move(cmd));
}

void Image::ReadLayout(const platform::Json& f, LayoutReader& r) {
  // The base class reads the colour and raycast fields that all graphics share; an override has to
  // call it or those settings are ignored.
  Graphic::ReadLayout(f, r);
  std::string spriteName, typeName, method;
  if (ReadField(f, "sprite", spriteName, &r) && !spriteName.empty()) sprite = r.Sprite(spriteName);
  if (ReadField(f, "imageType", typeName, &r)) {
    if (typeName == "sliced")
      type = Type::Sliced;
    else if (typeName == "filled")
      type = Type::Filled;
    else if (typeName == "simple")
      type = Type::Simple;
    else
      r.Error("imageType must be simple, sliced or filled");
  }
  if (ReadField(f, "fillMethod", method, &r)) {
    if (method == "vertical")
      fillMethod = FillMethod::Vertical;
    else if (method == "horizontal")
      fillMethod = FillMethod::Horizontal;
    else
      r.Error("fillMethod must be horizontal or vertical");
  }
  ReadField(f, "fill", fillAmount, &r);
  ReadField(f, "fillFromEnd", fillFromEnd, &r);
  ReadField(f, "preserveAspect", preserveAspect, &r);
  ReadField(f, "sliceScale", sliceScale, &r);
}

void Text::Emit(DrawContext& ctx, const Matrix4& world) const {
  Color c = color * ctx.tint;
  if (text.empty() || c.a <= 0.001f) return;
  const RectTransform& rt = rect();
  Vector2 mn = rt.RectMin(), s = rt.size();
  // Three corners are measured after the transform, so the lengths below are true screen sizes
  // even when the label is rotated or scaled.
  Vector2 p0 = ToScreen(ctx, world, mn.x, mn.y + s.y);  // top left
  Vector2 px = ToScreen(ctx, world, mn.x + s.x, mn.y + s.y);
  Vector2 py = ToScreen(ctx, world, mn.x, mn.y);
  float w = (px - p0).Length(), h = (py - p0).Length();
  if (w < 1 || h < 1) return;
  // The midpoint of two opposite corners is the centre at any angle. The command holds an upright
  // box around that centre, with the rotation given separately.
  Vector2 centre = (px + py) * 0.5f;
  DrawCommand cmd;
  cmd.kind = DrawCommand::Kind::Text;
  cmd.clip = ctx.clip;
  cmd.text = text;
  cmd.x = centre.x - w * 0.5f;
  cmd.y = centre.y - h * 0.5f;
  cmd.w = w;
  cmd.h = h;
  // The angle of the top edge. With y down, a positive value turns clockwise on screen.
  cmd.rotationDegrees = std::atan2(px.y - p0.y, px.x - p0.x) * 180.f / 3.14159265f;
  // A label 40 units high that covers 80 pixels gives 2, so a fontSize of 18 becomes 36 pixels.
  // Horizontal scale changes the box width but not the letter size.
  float unit = s.y > 0 ? h / s.y : 1;  // screen pixels per layout unit, vertically
  cmd.fontPixels = fontSize * unit;
  cmd.color = c;
  cmd.hAlign = hAlign;
  cmd.vAlign = vAlign;
  cmd.wrap = wrap;
  cmd.bold = bold;
  ctx.list->commands.push_back(std::move(cmd));
}

void Text::ReadLayout(const platform::Json& f, LayoutReader& r) {
  Graphic::ReadLayout(f, r);
  ReadField(f, "text", text, &r);
  ReadField(f, "fontSize", fontSize, &r);
  ReadField(f, "wrap", wrap, &r);
  ReadField(f, "bold", bold, &r);
  std::string align;
  if (ReadField(f, "align", align, &r)) {
    // "left", "center", "right", optionally with "-top" / "-bottom"
    if (align.rfind("left", 0) == 0)
      hAlign = HAlign::Left;
    else if (align.rfind("right", 0) == 0)
      hAlign = HAlign::Right;
    else
      hAlign = HAlign::Center;
    if (align.find("top") != std::string::npos)
      vAlign = VAlign::Top;
    else if (align.find("bottom") != std::string::npos)
      vAlign = VAlign::Bottom;
    else
      vAlign = VAlign::Middle;
  }
}

void SetTextAt(const GameObject* root, const std::string& path, const std::string& text) {
  // A null root or a path with no Text is ignored silently, so callers need not check that the
  // label exists.
  if (Text* label = root ? root->Find<Text>(path) : nullptr) label->text = text;
}

}  // namespace engine
