// The tap receiver of a picture: a tap that hits no marker is a wrong tap, reported to the
// play screen at the press position in the picture's frame (origin at its centre, y up).
#pragma once
#include "engine/all.h"

class Game;

class GetHitLocation : public engine::Cloneable<GetHitLocation>, public engine::IPointerClickHandler {
 public:
  engine::Ref<Game> gameManager;

  void OnPointerClick(const engine::PointerEvent& e) override;
  void RemapReferences(const engine::CloneMap& map) override { gameManager = map.Map(gameManager); }
  void ReadLayout(const platform::Json& fields, engine::LayoutReader& reader) override;
};
