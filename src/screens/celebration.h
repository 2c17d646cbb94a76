// Moments that thank the player: a celebration over the victory popup when the win finished
// the last level of a category, and a short thank-you card after feedback is sent.
#pragma once
#include "data/classes.h"
#include "engine/all.h"

namespace celebration {

// True when every level of the category is among the finished levels.
bool CategoryComplete(const classes::CategoryPtr& category);
// Over the end-of-level screen `screen`: the category's name, its count of pictures, a fall of
// confetti, and a button that closes it.
void ShowCategoryComplete(engine::GameObject* screen, const classes::CategoryPtr& category);
// A card near the foot of `screen` thanking for the feedback; it fades after a few seconds.
void ShowFeedbackThanks(engine::GameObject* screen);

}  // namespace celebration
