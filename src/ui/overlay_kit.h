// Building blocks of the overlays made in code (the pause, the daily puzzle, the celebration):
// a dim over the whole screen, a rounded panel, a label and a button, in the look of the
// settings panel. Every piece is placed by anchors in its parent, never at fixed screen points.
#pragma once
#include <functional>
#include <string>

#include "engine/all.h"

namespace overlay {

inline const engine::Color kPanel{0.11f, 0.14f, 0.24f, 1}, kAccent{0.18f, 0.77f, 0.71f, 1},
    kMuted{0.36f, 0.38f, 0.45f, 1}, kWhite{1, 1, 1, 1}, kGold{1.f, 0.78f, 0.2f, 1};

// Stretched over the whole parent; takes every tap when `takesTaps`.
engine::GameObject* Dim(engine::Engine& e, const std::string& name, engine::GameObject* parent, engine::Color color,
                        bool takesTaps = true);
// A rounded box centred on its anchor at `pos`.
engine::GameObject* Panel(engine::Engine& e, const std::string& name, engine::GameObject* parent, engine::Vector2 pos,
                          engine::Vector2 size, engine::Color color, bool takesTaps);
// A text filling its parent (less a margin at each end).
engine::Text* Label(engine::Engine& e, engine::GameObject* parent, const std::string& text, float size,
                    bool bold = false, engine::HAlign align = engine::HAlign::Center);
// A panel that takes taps, with its caption and its action.
engine::GameObject* Action(engine::Engine& e, const std::string& name, engine::GameObject* parent, engine::Vector2 pos,
                           engine::Vector2 size, engine::Color color, const std::string& caption,
                           std::function<void()> action);

}  // namespace overlay
