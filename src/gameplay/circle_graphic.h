// The tap filter of a circle place's marker: only points inside the circle hit it.
#pragma once
#include "engine/all.h"

class CircleGraphic : public engine::Cloneable<CircleGraphic>, public engine::IRaycastFilter {
 public:
  float Radius = 0;  // layout units of the marker's own unscaled frame
  engine::RectTransform* rectTransform = nullptr;

  void Start() override { rectTransform = &rect(); }
  bool IsRaycastLocationValid(engine::Vector2 screenPoint) const override;
};
