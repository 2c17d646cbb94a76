// The promotional schedule: which pack the special deal offers, since when, and which pack
// follows it. The record is stored as JSON under "PromoProgress".
#pragma once
#include <string>
#include <vector>

#include "data/classes.h"

namespace promo {

// The pack to offer at `now`. The stored pack while its day lasts and it is not among
// `purchased`; otherwise the next pack of the schedule, starting now and stored. With no
// readable record the welcome pack starts now.
classes::PromoDisplay Current(platform::DateTime now, const std::vector<std::string>& purchased);

}  // namespace promo
