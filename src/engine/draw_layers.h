// The draw layers of root objects, bottom to top: one table for code and layouts alike
// (a layout's "sort" names a layer). Higher layers are drawn over lower ones and take taps first.
#pragma once
#include <optional>
#include <string_view>

namespace engine {

struct DrawLayer {
  std::string_view name;
  int order;
};

namespace layer {
inline constexpr DrawLayer kBoot{"Boot", 0};
inline constexpr DrawLayer kMenu{"Menu", 10};
inline constexpr DrawLayer kPlay{"Play", 20};
inline constexpr DrawLayer kGameOver{"GameOver", 40};
inline constexpr DrawLayer kShop{"Shop", 50};
inline constexpr DrawLayer kSpecialDeal{"SpecialDeal", 60};
inline constexpr DrawLayer kWaiting{"Waiting", 90};
inline constexpr DrawLayer kErrorPopup{"ErrorPopup", 100};
inline constexpr DrawLayer kInAppMessage{"InAppMessage", 900};  // the push service's messages
inline constexpr DrawLayer kStoreDialog{"StoreDialog", 950};    // the store's own dialog
inline constexpr DrawLayer kPermission{"Permission", 960};      // the system's permission prompt
inline constexpr DrawLayer kAdvert{"Advert", 1000};             // a full-screen advert covers all
inline constexpr DrawLayer kDevPanel{"DevPanel", 2000};         // the developer panel, over everything
inline constexpr DrawLayer kAll[] = {kBoot,        kMenu,    kPlay,       kGameOver,     kShop,
                                     kSpecialDeal, kWaiting, kErrorPopup, kInAppMessage, kStoreDialog,
                                     kPermission,  kAdvert,  kDevPanel};
}  // namespace layer

// The order of a named layer; nothing for an unknown name.
constexpr std::optional<int> LayerOrder(std::string_view name) {
  for (const DrawLayer& l : layer::kAll)
    if (l.name == name) return l.order;
  return std::nullopt;
}

}  // namespace engine
