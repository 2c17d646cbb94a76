// Wrong taps on a picture.
#include "gameplay/get_hit_location.h"

#include "foundation/log.h"
#include "gameplay/game.h"
#include "services/device.h"

void GetHitLocation::OnPointerClick(const engine::PointerEvent& e) {
  engine::Vector2 size = rect().size();
  float w = size.x, h = size.y;
  engine::Vector2 local;
  rect().ScreenToLocal(e.pressPosition, local);
  // Relative to the picture's pivot, which the layout puts at its centre.
  float x = local.x, y = local.y;
  using platform::FormatFloat;
  platform::LogInfo("Hit : " + FormatFloat(x) + "(" + FormatFloat((0.5f * w + x) / w) + ") -> " + FormatFloat(y) + "(" +
                    FormatFloat((0.5f * h + y) / h) + ")");
  if (gameManager) gameManager->SetLocationTarget(x, y);
}

void GetHitLocation::ReadLayout(const platform::Json& f, engine::LayoutReader& r) {
  std::string path;
  if (engine::ReadField(f, "gameManager", path, &r)) gameManager = r.ComponentAt<Game>(path);
}
