// The daily puzzle: one level a day, the same for every player on that local date, chosen
// from the levels of the categories the player has open (so it opens nothing that keys would),
// played and paid as any level. Winning that day's level on that day marks the day solved;
// the panel from the menu shows the streak of days solved in a row and the month's calendar
// with the solved days. Kept in the preferences under "tv_daily_solved".
#pragma once
#include <cstdint>
#include <vector>

#include "data/classes.h"
#include "engine/all.h"

namespace daily {

// Days since 1970-01-01 of the device's local date now.
int64_t Today();
// That day's level, or null when no category is open or has a level.
classes::LevelPtr LevelOfDay(int64_t day);
// The days solved, oldest first.
std::vector<int64_t> SolvedDays();
// Days solved one after another up to today, or up to yesterday while today is not solved yet.
int Streak(int64_t today);
// The play screen tells of each victory: today's level won today marks today solved.
void NoteVictory(const classes::LevelPtr& level);

// The menu's button (once), and the panel it opens.
void AddButton(engine::GameObject* categoryScreen);
void Open(engine::GameObject* categoryScreen);

}  // namespace daily
