// Drawn widgets: sprites, images (simple, sliced, filled) and text labels. Graphics in
// drawing order are also what tap targeting walks.
#pragma once
#include <memory>
#include <string>

#include "engine/drawlist.h"
#include "engine/object.h"
#include "foundation/image.h"

namespace engine {

// A part of a texture: a rectangle in pixels (origin bottom left), a pivot and a 9-slice
// border in pixels (left, bottom, right, top).
struct Sprite {
  platform::TexturePtr texture;
  float x = 0, y = 0, width = 0, height = 0;
  Vector2 pivot{0.5f, 0.5f};
  float border[4] = {0, 0, 0, 0};
  std::string name;
  // The whole texture, pivot at its centre.
  static std::shared_ptr<Sprite> Whole(platform::TexturePtr texture, Vector2 pivot = {0.5f, 0.5f});
  // A rectangle of the texture, pivot given as a fraction of the rectangle.
  static std::shared_ptr<Sprite> Create(platform::TexturePtr texture, float x, float y, float w, float h,
                                        Vector2 pivot);
};
using SpritePtr = std::shared_ptr<Sprite>;

struct DrawContext;

class Graphic : public Component {
 public:
  Color color;
  bool raycastTarget = true;
  virtual void Emit(DrawContext& ctx, const Matrix4& world) const = 0;
  void ReadLayout(const platform::Json& fields, LayoutReader& reader) override;
};

class Image : public Cloneable<Image, Graphic> {
 public:
  enum class Type { Simple, Sliced, Filled };
  enum class FillMethod { Horizontal, Vertical };
  SpritePtr sprite;
  Type type = Type::Simple;
  FillMethod fillMethod = FillMethod::Horizontal;
  float fillAmount = 1;      // 0..1, for Filled
  bool fillFromEnd = false;  // fill from the right or the top
  bool preserveAspect = false;
  float sliceScale = 1;  // canvas units per sprite pixel in the border

  void Emit(DrawContext& ctx, const Matrix4& world) const override;
  void ReadLayout(const platform::Json& fields, LayoutReader& reader) override;
};

class Text : public Cloneable<Text, Graphic> {
 public:
  Text() { raycastTarget = false; }
  std::string text;
  float fontSize = 48;  // canvas units
  HAlign hAlign = HAlign::Center;
  VAlign vAlign = VAlign::Middle;
  bool wrap = true;
  bool bold = false;

  void Emit(DrawContext& ctx, const Matrix4& world) const override;
  void ReadLayout(const platform::Json& fields, LayoutReader& reader) override;
};

// Sets the label at `path` under `root` (see GameObject::Find); nothing when there is none.
void SetTextAt(const GameObject* root, const std::string& path, const std::string& text);

}  // namespace engine
