// Registers the game's component types (and the methods layouts bind buttons to).
#include "app/game_components.h"

#include "boot/loader.h"
#include "boot/loader_timer.h"
#include "gameplay/circle_graphic.h"
#include "gameplay/game.h"
#include "gameplay/get_hit_location.h"
#include "gameplay/level_loader.h"
#include "monetisation/ad_manager.h"
#include "monetisation/iap_confirmation.h"
#include "monetisation/purchaser.h"
#include "monetisation/shop.h"
#include "monetisation/special_deal.h"
#include "push/push_init.h"
#include "screens/category_screen.h"
#include "screens/game_over.h"
#include "screens/panel_helpers.h"
#include "ui/error_load_popup.h"
#include "ui/loading_screen.h"

namespace app {

// Fills the registry that BuildContext takes from a new engine, so each context gets its own set
// of entries. The quoted names are plain strings, independent of the C++ type names: renaming a
// class does not change its key, and a changed key no longer matches layouts that use the old one.
void RegisterGameComponents(engine::ComponentRegistry& r) {
  r.Register<loader>("loader");
  r.Register<loaderTimer>("loaderTimer");
  r.Register<ErrorLoadPopup>("ErrorLoadPopup");
  r.Register<LoadingScreen>("LoadingScreen");
  r.Register<PushInit>("PushInit");
  r.Register<LevelLoader>("LevelLoader");
  r.Register<AdManager>("AdManager");
  r.Register<Purchaser>("Purchaser");
  r.Register<IAPConfirmation>("IAPConfirmation");
  r.Register<Shop>("Shop");
  r.Register<SpecialDeal>("SpecialDeal");
  r.Register<Game>("Game");
  // The static_cast is not checked at run time, so the type name given here must be the one
  // registered for the class cast to, as "Game" is just above. The text argument is ignored
  // because ClickShop takes none.
  r.RegisterMethod("Game", "ClickShop",
                   [](engine::Component& c, const std::string&) { static_cast<Game&>(c).ClickShop(); });
  r.Register<GetHitLocation>("GetHitLocation");
  r.Register<CircleGraphic>("CircleGraphic");
  r.Register<CategoryScreen>("CategoryScreen");
  // This call and the next receive the whole registry, so names they add do not appear in this
  // list.
  RegisterCategoryScreen(r);
  RegisterPanelHelpers(r);
  r.Register<GameOver>("GameOver");
}

}  // namespace app
