// The window draws a frame only when its draw list changed: any drawn value that differs
// (a vertex, a colour, a text, a picture, a clip, the size) must count as a change.
#include <gtest/gtest.h>

#include <functional>

#include "frontend/sdl/redraw.h"

namespace {

engine::DrawList Scene() {
  engine::DrawList list;
  list.screenWidth = 540, list.screenHeight = 960;
  engine::DrawCommand quad;
  quad.texture = platform::SolidTexture(2, 2, 0xFFFFFFFF);
  engine::Color c{1, 1, 1, 1};
  quad.vertices = {{{0, 10}, {0, 1}, c}, {{0, 0}, {0, 0}, c}, {{10, 0}, {1, 0}, c}, {{10, 10}, {1, 1}, c}};
  quad.indices = {0, 1, 2, 0, 2, 3};
  engine::DrawCommand text;
  text.kind = engine::DrawCommand::Kind::Text;
  text.text = "01:59";
  text.x = 5, text.w = 100, text.h = 40, text.fontPixels = 30;
  list.commands = {quad, text};
  return list;
}

}  // namespace

TEST(Redraw, OnlyAnIdenticalListSkipsTheFrame) {
  engine::DrawList scene = Scene();
  EXPECT_TRUE(frontend::SameDrawList(scene, engine::DrawList(scene)));
  struct Case {
    const char* change;
    std::function<void(engine::DrawList&)> apply;
  } cases[] = {
      {"a vertex moved", [](engine::DrawList& l) { l.commands[0].vertices[2].position.x += 0.5f; }},
      {"a tint", [](engine::DrawList& l) { l.commands[0].vertices[0].color.a = 0.9f; }},
      {"another picture",
       [](engine::DrawList& l) { l.commands[0].texture = platform::SolidTexture(2, 2, 0xFFFFFFFF); }},
      {"a clip",
       [](engine::DrawList& l) {
         l.commands[0].clip = {true, 0, 0, 5, 5};
       }},
      {"the clock's text", [](engine::DrawList& l) { l.commands[1].text = "01:58"; }},
      {"a text colour", [](engine::DrawList& l) { l.commands[1].color.g = 0; }},
      {"a command more", [](engine::DrawList& l) { l.commands.push_back(l.commands[1]); }},
      {"the window size", [](engine::DrawList& l) { l.screenWidth = 541; }},
      {"the clear colour", [](engine::DrawList& l) { l.clearColor.r = 0; }},
  };
  for (auto& c : cases) {
    engine::DrawList changed = Scene();
    changed.commands[0].texture = nullptr;  // both sides share pictures, as frames of one screen do
    engine::DrawList base = changed;
    c.apply(changed);
    EXPECT_TRUE(frontend::SameDrawList(base, base)) << c.change;
    EXPECT_FALSE(frontend::SameDrawList(base, changed)) << c.change;
  }
}
