// A filled image whose sprite has borders (a progress bar's rounded fill) is drawn as a sliced
// shape of the filled length: it stays inside its rectangle and its rounded ends keep their
// width instead of being stretched or cut.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/all.h"
#include "foundation/image.h"

namespace {

using namespace engine;

TEST(FilledImage, ABorderedSpriteFillsAsASlicedShapeInsideItsRectangle) {
  Engine engine{nullptr};
  engine.SetScreenSize(1080, 1920);
  GameObject* bar = engine.CreateObject("Bar", engine.CreateObject("Canvas"));
  bar->rect.sizeDelta = {400, 40};
  auto* image = bar->AddComponent<Image>();
  image->sprite = Sprite::Whole(platform::SolidTexture(64, 64, 0xffffffff));
  std::fill(std::begin(image->sprite->border), std::end(image->sprite->border), 16.f);
  image->type = Image::Type::Filled;
  image->sliceScale = 1;

  struct Case {
    float fill;
    float width;  // drawn, in screen pixels (the canvas is at scale 1)
  } cases[] = {{1, 400}, {0.5f, 200}, {0.05f, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fill);
    image->fillAmount = c.fill;
    DrawList list = engine.BuildDrawList();
    ASSERT_EQ(list.commands.size(), 1u);
    const DrawCommand& cmd = list.commands[0];
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (const DrawVertex& v : cmd.vertices) {
      x0 = std::min(x0, v.position.x), x1 = std::max(x1, v.position.x);
      y0 = std::min(y0, v.position.y), y1 = std::max(y1, v.position.y);
    }
    EXPECT_NEAR(x0, 540 - 200, 0.01f);
    EXPECT_NEAR(x1 - x0, c.width, 0.01f);
    EXPECT_NEAR(y1 - y0, 40, 0.01f) << "the full height at every fill";
    // The left end's quad: its whole border width while the fill is long enough for both ends.
    float leftEnd = cmd.vertices[size_t(cmd.indices[0])].position.x;
    for (int k = 0; k < 6; ++k) leftEnd = std::max(leftEnd, cmd.vertices[size_t(cmd.indices[size_t(k)])].position.x);
    EXPECT_NEAR(leftEnd - x0, std::min(16.f, c.width / 2), 0.01f);
  }
  image->fillAmount = 0;
  EXPECT_TRUE(engine.BuildDrawList().commands.empty()) << "nothing drawn at no fill";
}

}  // namespace
