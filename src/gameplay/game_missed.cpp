// The answers after a loss: each place not found gets a mark of its own on both pictures, the
// found mark's outline in amber with a hint sign in its middle (told apart by shape, not only
// by colour). Nothing is recorded as found.
#include "data/player_options.h"
#include "gameplay/game.h"
#include "gameplay/picture_zoom.h"
#include "services/context.h"

int Game::ShowMissed() {
  if (!level) return 0;
  if (zoomView) zoomView->Reset();  // every missed place in sight
  int count = 0;
  engine::SpritePtr sign = engine().sprites().Get("ui/hint", platform::Assets());
  for (size_t i = 0; i < discovered.size() && i < level->points.size(); ++i) {
    if (discovered[i]) continue;
    ++count;
    for (auto& picture : {image1, image2}) {
      if (!picture) continue;
      engine::GameObject* mark = ShowFound(&level->points[i], picture->gameObject());
      if (!mark) continue;
      mark->name = "Missed";
      if (auto* img = mark->GetComponent<engine::Image>()) img->color = engine::Color::FromHex("#FFB020");
      engine::GameObject* icon = engine().CreateObject("Sign", mark);
      float side = std::min(mark->rect.size().x, mark->rect.size().y) * 0.6f;
      icon->rect.sizeDelta = {side, side};
      auto* image = icon->AddComponent<engine::Image>();
      image->sprite = sign;
      image->color = engine::Color::FromHex("#FFB020");
      image->raycastTarget = false;
      image->preserveAspect = true;
    }
  }
  return count;
}
