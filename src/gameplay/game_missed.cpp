// The answers after a loss: each place not found gets a mark of its own on both pictures, the
// found mark's outline in amber, and beside it (never over the place, so the missed object
// stays in sight) a hint sign that tells it apart by shape, not only by colour. Nothing is
// recorded as found.
#include <algorithm>
#include <cmath>

#include "data/player_options.h"
#include "gameplay/game.h"
#include "gameplay/picture_zoom.h"
#include "services/context.h"

namespace {

constexpr float kSignSide = 64, kGap = 10;

struct Box {
  engine::Vector2 centre, half;
  bool Contains(engine::Vector2 p) const {
    return std::abs(p.x - centre.x) <= half.x && std::abs(p.y - centre.y) <= half.y;
  }
  bool Overlaps(const Box& o) const {
    return std::abs(centre.x - o.centre.x) < half.x + o.half.x && std::abs(centre.y - o.centre.y) < half.y + o.half.y;
  }
};

// Where the sign goes, in the picture's units from its centre: right of the outline, else
// left, above or below; the first spot inside the picture that covers no missed place's
// centre and no outline, else the first that covers no centre.
engine::Vector2 SignSpot(const Box& outline, const std::vector<Box>& missed, engine::Vector2 frame) {
  float sx = outline.half.x + kGap + kSignSide * 0.5f, sy = outline.half.y + kGap + kSignSide * 0.5f;
  const engine::Vector2 offsets[] = {{sx, 0}, {-sx, 0}, {0, sy}, {0, -sy}, {sx, sy}, {-sx, sy}, {sx, -sy}, {-sx, -sy}};
  engine::Vector2 fallback{};
  bool haveFallback = false;
  for (engine::Vector2 off : offsets) {
    Box sign{outline.centre + off, {kSignSide * 0.5f, kSignSide * 0.5f}};
    if (std::abs(sign.centre.x) + sign.half.x > frame.x * 0.5f || std::abs(sign.centre.y) + sign.half.y > frame.y * 0.5f)
      continue;
    bool coversCentre = std::any_of(missed.begin(), missed.end(), [&](const Box& m) { return sign.Contains(m.centre); });
    if (coversCentre) continue;
    if (!haveFallback) fallback = off, haveFallback = true;
    if (std::none_of(missed.begin(), missed.end(), [&](const Box& m) { return sign.Overlaps(m); })) return off;
  }
  // A place that fills its picture: the sign at its outline's corner, the centre left clear.
  return haveFallback ? fallback : engine::Vector2{outline.half.x, outline.half.y};
}

}  // namespace

int Game::ShowMissed() {
  if (!level || !rectImage1) return 0;
  if (zoomView) zoomView->Reset();  // every missed place in sight
  engine::Vector2 frame = rectImage1->rect.size();
  std::vector<size_t> places;
  std::vector<Box> boxes;
  for (size_t i = 0; i < discovered.size() && i < level->points.size(); ++i) {
    if (discovered[i]) continue;
    const classes::Point& p = level->points[i];
    float w = p.size.x * frame.x, h = p.type == classes::Point::PointType::Rectangle ? p.size.y * frame.y : w;
    places.push_back(i);
    boxes.push_back({{p.position.x * frame.x, p.position.y * frame.y},
                     {0.5f * w * std::abs(p.scale.x), 0.5f * h * std::abs(p.scale.y)}});
  }
  engine::SpritePtr sign = engine().sprites().Get("ui/hint", platform::Assets());
  for (size_t k = 0; k < places.size(); ++k) {
    const classes::Point& place = level->points[places[k]];
    engine::Vector2 spot = SignSpot(boxes[k], boxes, frame);
    for (auto& picture : {image1, image2}) {
      if (!picture) continue;
      engine::GameObject* mark = ShowFound(&place, picture->gameObject());
      if (!mark) continue;
      mark->name = "Missed";
      if (auto* img = mark->GetComponent<engine::Image>()) img->color = engine::Color::FromHex("#FFB020");
      engine::GameObject* icon = engine().CreateObject("Sign", mark);
      // In the mark's own units, so that its scale leaves the sign's place and size as meant.
      float sx = place.scale.x != 0 ? place.scale.x : 1, sy = place.scale.y != 0 ? place.scale.y : 1;
      float turn = -place.rotation.z * 3.14159265f / 180, c = std::cos(turn), s = std::sin(turn);
      icon->rect.anchoredPosition = {(spot.x * c - spot.y * s) / sx, (spot.x * s + spot.y * c) / sy};
      icon->rect.localEulerAngles = {0, 0, -place.rotation.z};  // upright
      icon->rect.sizeDelta = {kSignSide / std::abs(sx), kSignSide / std::abs(sy)};
      auto* image = icon->AddComponent<engine::Image>();
      image->sprite = sign;
      image->color = engine::Color::FromHex("#FFB020");
      image->raycastTarget = false;
      image->preserveAspect = true;
    }
  }
  return static_cast<int>(places.size());
}
