// The promotional schedule: welcome deal, super pack, platinum deal, then the loyalty pack for
// good, each offered for a day or until it is bought.
#include "data/promo_schedule.h"

#include <algorithm>
#include <optional>

#include "data/stored_values.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "services/context.h"

namespace promo {

namespace {

const char* const kPromoKey = "PromoProgress";
const char* const kWelcomePack = "tavrinwelcomedeal";
const char* const kLoyaltyPack = "tavrinloyaltypack";

std::string NextPack(const std::string& id) {
  if (id == "tavrinwelcomedeal") return "tavrinsuperpack";
  if (id == "tavrinsuperpack") return "tavrinplatinumdeal";
  if (id == "tavrinplatinumdeal") return kLoyaltyPack;
  return kLoyaltyPack;
}

void StorePromo(const classes::PromoDisplay& promo) {
  platform::PrefsStore().SetString(kPromoKey, platform::ToJson(promo));
}

classes::PromoDisplay PromoStartingNow(const std::string& id, platform::DateTime now) {
  classes::PromoDisplay promo;
  promo.id = id;
  promo.date_start = now;
  promo.strDate = now.Format();
  return promo;
}

// The stored promotional record, or a new welcome record (stored) when there is none.
classes::PromoDisplay ReadPromo(platform::DateTime now) {
  std::optional<platform::PrefValue> stored = platform::PrefsStore().Get(kPromoKey);
  if (const std::string* text = stored ? std::get_if<std::string>(&*stored) : nullptr) {
    classes::PromoDisplay promo;
    if (platform::FromJson(*text, promo)) {
      if (std::optional<platform::DateTime> start = platform::DateTime::Parse(promo.strDate)) {
        promo.date_start = *start;
        return promo;
      }
      // The pack is known but not since when: its offer starts again now.
      stored::KeepUnreadable(kPromoKey, "has a start date that cannot be read");
      promo = PromoStartingNow(promo.id, now);
      StorePromo(promo);
      return promo;
    }
  }
  if (stored) stored::KeepUnreadable(kPromoKey, "is not a promotional record");
  classes::PromoDisplay promo = PromoStartingNow(kWelcomePack, now);
  StorePromo(promo);
  return promo;
}

}  // namespace

classes::PromoDisplay Current(platform::DateTime now, const std::vector<std::string>& purchased) {
  classes::PromoDisplay promo = ReadPromo(now);
  bool bought = std::find(purchased.begin(), purchased.end(), promo.id) != purchased.end();
  if (promo.date_start.AddDays(1) > now && !bought) return promo;

  platform::LogInfo("Promo expired");
  classes::PromoDisplay next = PromoStartingNow(NextPack(promo.id), now);
  // The loyalty pack's countdown is shown three years ahead; its stored start stays now.
  if (next.id == kLoyaltyPack) next.date_start = now.AddYears(3);
  StorePromo(next);
  return next;
}

}  // namespace promo
