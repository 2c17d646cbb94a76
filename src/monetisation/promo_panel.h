// What the shop's promo panel and the special deal share: the reward entry of a promotional
// pack, the filled panel, and the "HHh MMmin SSsec" countdown.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "data/classes.h"
#include "engine/all.h"

// The entry of the "Purchaser" object's reward list whose id is `productId` (the last one
// when several match); none when there is no such object, list or entry.
std::optional<classes::Reward> FindPromoReward(const std::string& productId);

// Fills "CtaButton" (its click now runs `buy` only), "CtaButton/PriceText", "Crown/Title",
// "ValueValue/Text", "Hint/Value" and "Key/Value" under `popup` for the entry.
void FillPromoPanel(engine::GameObject* popup, const classes::Reward& entry, std::function<void()> buy);

// The store's price text of a product; empty when the store has no such product (or has not
// initialised).
std::string PriceText(const std::string& productId);

// The time left of an offer that started at `start` and runs one day: two-digit hours within
// the day, minutes and seconds ("05h 03min 09sec"); empty when the offer is over.
std::string PromoCountdown(const platform::DateTime& start, const platform::DateTime& now);
