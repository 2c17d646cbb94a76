/*
 * Picks one level per day, remembers the days on which it was won, and draws the menu button and
 * the calendar panel for it. Days travel through the code as a count since 1970-01-01; they become
 * year-month-day text for the preferences and calendar dates for display. NoteVictory writes the
 * stored list, and SolvedDays reads it back for Streak and the panel, so the preferences are the
 * one shared state. AddButton puts the way in on the menu, and Open fills the panel afresh each
 * time it is shown.
 */
#include "screens/daily_puzzle.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>

#include "data/data.h"
#include "gameplay/game.h"
#include "services/context.h"
#include "ui/overlay_kit.h"

namespace daily {

using engine::GameObject;

namespace {

const char* kSolvedKey = "tv_daily_solved";
// The oldest days go first once the list is longer than this, so a streak can never be reported
// above this number.
constexpr size_t kDaysKept = 400;  // more than a year of calendar

// The inverse of DayOf: 0 is 1970-01-01 and 31 is 1970-02-01.
std::chrono::year_month_day Civil(int64_t day) {
  return std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{day}}};
}

int64_t DayOf(int y, unsigned m, unsigned d) {
  return std::chrono::sys_days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}}
      .time_since_epoch()
      .count();
}

std::string DayText(int64_t day) {
  auto c = Civil(day);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(c.year()), unsigned(c.month()), unsigned(c.day()));
  return buf;
}

// Gives no value for text that lacks three numbers or names a day the calendar does not have, such
// as 2023-02-30.
std::optional<int64_t> ParseDay(const std::string& text) {
  int y = 0;
  unsigned m = 0, d = 0;
  if (std::sscanf(text.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3) return std::nullopt;
  std::chrono::year_month_day c{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  if (!c.ok()) return std::nullopt;
  return DayOf(y, m, d);
}

// A well-mixed number from the day (splitmix64), so neighbouring days pick far-apart levels.
uint64_t Mix(uint64_t x) {
  // Unsigned arithmetic wraps, which the mixing relies on. The result depends on x alone, so
  // changing a constant here changes the level each day picks.
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Empty text gives no parts, and a separator at the end adds no empty part: "a,b," gives "a" and
// "b".
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, sep);) out.push_back(part);
  return out;
}

// Declared here because Open calls it before its definition further down.
void Fill(GameObject* panel);

}  // namespace

int64_t Today() {
  int64_t s = platform::DeviceInfo().Now().seconds;
  // Rounds down for times before 1970 too, where plain division would round towards zero: s = -1
  // gives -(86400 / 86400) = -1, the day before day 0.
  return s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
}

classes::LevelPtr LevelOfDay(int64_t day) {
  std::vector<classes::LevelPtr> open;
  for (const classes::CategoryPtr& cat : data::Categories())
    if (cat->price == 0 || data::CategoriesUnlocked().Contains(cat))
      for (const classes::LevelPtr& level : cat->levels) open.push_back(level);
  // Also keeps the remainder below from dividing by zero.
  if (open.empty()) return nullptr;
  // The order and the number of open levels are both part of the choice: with 10 open levels, a
  // mixed number ending in 7 picks index 7, the eighth. The cast to unsigned keeps the index from
  // being negative for days before 1970.
  return open[Mix(static_cast<uint64_t>(day)) % open.size()];
}

std::vector<int64_t> SolvedDays() {
  std::vector<int64_t> days;
  for (const std::string& text : Split(platform::PrefsStore().GetString(kSolvedKey, ""), ','))
    if (auto d = ParseDay(text)) days.push_back(*d);
  // Sorted and without duplicates, as the binary searches in Streak, NoteVictory and Fill need.
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  return days;
}

int Streak(int64_t today) {
  std::vector<int64_t> days = SolvedDays();
  auto solved = [&](int64_t d) { return std::binary_search(days.begin(), days.end(), d); };
  // A today not yet solved does not break the run. With days 10 and 11 solved, today = 12 starts
  // at 11 and gives 2; today = 13 starts at 12, which is not solved, and gives 0.
  int64_t d = solved(today) ? today : today - 1;
  int streak = 0;
  while (solved(d)) ++streak, --d;
  return streak;
}

void NoteVictory(const classes::LevelPtr& level) {
  int64_t today = Today();
  if (!level || level != LevelOfDay(today)) return;
  std::vector<int64_t> days = SolvedDays();
  // Winning the same level again today leaves the stored list as it is.
  if (std::binary_search(days.begin(), days.end(), today)) return;
  days.push_back(today);
  std::sort(days.begin(), days.end());
  // The list is sorted, so the front holds the oldest days: with 401 days, one is dropped.
  if (days.size() > kDaysKept) days.erase(days.begin(), days.end() - kDaysKept);
  std::string text;
  for (int64_t d : days) text += (text.empty() ? "" : ",") + DayText(d);
  platform::PrefsStore().SetString(kSolvedKey, text);
  // Streak reads the preferences again, so this has to come after SetString for today to count.
  platform::LogInfo("Daily puzzle solved: " + DayText(today) + ", streak " + std::to_string(Streak(today)));
}

void AddButton(GameObject* screen) {
  GameObject* header = screen ? screen->Find("Safe/Header") : nullptr;
  GameObject* gear = header ? header->Find("SettingsButton") : nullptr;
  // The button takes its size from the settings gear, so the gear must be in the header first;
  // without it nothing is added. A second call finds DailyButton and does nothing.
  if (!gear || header->Find("DailyButton")) return;
  engine::Engine& e = screen->engine();
  // In the header's top left corner, beside the game's name, the gear's size.
  engine::Vector2 size = gear->rect.size();
  GameObject* button = overlay::Panel(e, "DailyButton", header, {40 + size.x * 0.5f, -40 - size.y * 0.5f}, size,
                                      overlay::kPanel, true);
  button->rect.anchorMin = button->rect.anchorMax = {0, 1};
  // A calendar sheet: its binding on top and today's number.
  GameObject* sheet = overlay::Panel(e, "Sheet", button, {0, -6}, {80, 72}, overlay::kWhite, false);
  GameObject* band = e.CreateObject("Band", sheet);
  band->rect.anchorMin = {0, 1};
  band->rect.anchorMax = {1, 1};
  band->rect.pivot = {0.5f, 1};
  band->rect.sizeDelta = {0, 20};
  auto* bandImage = band->AddComponent<engine::Image>();
  bandImage->color = overlay::kAccent;
  bandImage->raycastTarget = false;
  GameObject* number = e.CreateObject("Day", sheet);
  number->rect.anchoredPosition = {0, -8};
  number->rect.sizeDelta = {80, 52};
  engine::Text* label = overlay::Label(e, number, std::to_string(unsigned(Civil(Today()).day())), 36, true);
  label->color = overlay::kPanel;
  label->rect().sizeDelta = {0, 0};
  engine::Ref<GameObject> ref(screen);
  button->AddComponent<engine::Button>()->AddListener([ref] {
    if (ref) Open(ref.get());
  });
}

// `screen` must not be null. The panel is created on the first call and reused after that; filling
// it again brings the streak and the calendar up to date.
void Open(GameObject* screen) {
  engine::Engine& e = screen->engine();
  GameObject* panel = screen->Find("DailyPanel");
  if (!panel) panel = overlay::Dim(e, "DailyPanel", screen, {0, 0, 0, 0.6f});
  Fill(panel);
  panel->SetAsLastSibling();
  panel->SetActive(true);
}

namespace {

void Fill(GameObject* panel) {
  engine::Engine& e = panel->engine();
  if (GameObject* old = panel->Find("Box")) e.Destroy(old);
  auto& loc = platform::Loc();
  // Read once, so that the streak, the calendar and the play button agree even if midnight passes
  // while the panel is being built.
  int64_t today = Today();
  std::vector<int64_t> solved = SolvedDays();
  auto isSolved = [&](int64_t d) { return std::binary_search(solved.begin(), solved.end(), d); };
  GameObject* box = overlay::Panel(e, "Box", panel, {0, 0}, {900, 1320}, overlay::kPanel, true);
  auto Line = [&](const char* name, float y, float h, const std::string& text, float size, bool bold) {
    GameObject* o = e.CreateObject(name, box);
    o->rect.anchoredPosition = {0, y};
    o->rect.sizeDelta = {820, h};
    return overlay::Label(e, o, text, size, bold);
  };
  Line("Title", 570, 110, loc.Get("Daily/Title"), 64, true);
  int streak = Streak(today);
  std::string streakText = loc.Get(streak == 1 ? "Daily/StreakOne" : "Daily/Streak");
  if (auto at = streakText.find("{0}"); at != std::string::npos) streakText.replace(at, 3, std::to_string(streak));
  Line("Streak", 475, 80, streakText, 46, false)->color = overlay::kGold;

  // The month of today: its name, the weekdays from Monday, and a cell per day.
  auto c = Civil(today);
  std::vector<std::string> months = Split(loc.Get("Daily/Months"), ',');
  unsigned month = unsigned(c.month());
  // A translation with too few month names falls back to the month's number.
  std::string monthName = month <= months.size() ? months[month - 1] : std::to_string(month);
  Line("Month", 390, 80, monthName + " " + std::to_string(int(c.year())), 44, true);
  std::vector<std::string> weekdays = Split(loc.Get("Daily/Weekdays"), ',');
  // Seven columns centred on the box: Monday at -336, Thursday at 0, Sunday at 336.
  constexpr float kCell = 112, kLeft = -3 * kCell, kTop = 300;
  for (int i = 0; i < 7; ++i) {
    GameObject* o = e.CreateObject("Weekday", box);
    o->rect.anchoredPosition = {kLeft + i * kCell, kTop};
    o->rect.sizeDelta = {kCell, 60};
    overlay::Label(e, o, i < int(weekdays.size()) ? weekdays[i] : "", 34, true)->color = {0.7f, 0.74f, 0.84f, 1};
  }
  int64_t first = DayOf(int(c.year()), month, 1);
  std::chrono::weekday firstWeekday{std::chrono::sys_days{std::chrono::days{first}}};
  int column = int(firstWeekday.iso_encoding()) - 1;  // Monday 0
  // The calendar library works out the last day, leap years included: 29 for February 2024.
  unsigned length = unsigned((std::chrono::year_month_day_last{c.year(), std::chrono::month_day_last{c.month()}}).day());
  GameObject* grid = e.CreateObject("Calendar", box);
  for (unsigned d = 1; d <= length; ++d) {
    // Cells count from the Monday of the first week. If the 1st is a Thursday, column is 3 and the
    // 5th gets cell 7: second row, Monday.
    int cell = column + int(d) - 1;
    int64_t day = first + d - 1;
    bool done = isSolved(day), isToday = day == today;
    // Solved wins over today, so today's cell changes colour once its level is won.
    engine::Color color = done ? overlay::kAccent : isToday ? overlay::kMuted : engine::Color{0.16f, 0.2f, 0.32f, 1};
    GameObject* o = overlay::Panel(e, done ? "Solved" : "Day", grid,
                                   {kLeft + (cell % 7) * kCell, kTop - 90 - (cell / 7) * 104.f}, {kCell - 12, 92},
                                   color, false);
    overlay::Label(e, o, std::to_string(d), 38, isToday || done)->rect().sizeDelta = {0, 0};
  }

  engine::Ref<GameObject> ref(panel);
  classes::LevelPtr level = LevelOfDay(today);
  bool solvedToday = isSolved(today);
  if (level && !solvedToday) {
    overlay::Action(e, "PlayButton", box, {0, -440}, {640, 130}, overlay::kAccent, loc.Get("Daily/Play"), [ref, level] {
      if (ref) ref->SetActive(false);
      // The engine is looked up when the button is pressed, and nothing starts if none is running.
      // The level is the one chosen when the panel was filled.
      if (engine::Engine* running = platform::RunningEngine()) Game::Play(*running, "CanvasGame", level, "Daily puzzle");
    });
  } else {
    Line("Done", -440, 130, loc.Get(level ? "Daily/SolvedToday" : "Daily/NoLevel"), 44, false);
  }
  GameObject* close = overlay::Action(e, "CloseButton", box, {0, -575}, {420, 120}, overlay::kMuted,
                                      loc.Get("Settings/Close"), [ref] {
                                        if (ref) ref->SetActive(false);
                                      });
  close->AddComponent<engine::BackKey>();
}

}  // namespace

}  // namespace daily
