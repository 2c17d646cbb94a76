// The difficulty estimate the level tools write beside the catalogue (difficulty.txt, one
// record per level), and where it disagrees with what players do: the dashboard shows both.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace devserver {

// One level's record: its estimate, and each place's in the order of the line's points.
struct LevelEstimate {
  std::string name;
  double level = 0;
  std::vector<double> places;
};

// Reads `file` (difficulty.txt). Nothing, with the reason in `problem`, when it is missing
// or any line is not a level's record: a file half written or of another format shows no
// estimate rather than wrong ones.
std::optional<std::map<long long, LevelEstimate>> LoadEstimates(const std::filesystem::path& file,
                                                                 std::string& problem);

// What players did with one place of a level.
struct PlacePlay {
  long long reported = 0;  // results that list the place
  long long found = 0;
  std::optional<double> medianFindTime;
};

// Results a place needs before its estimate is judged against players.
constexpr long long kJudgedResults = 5;

// For each place: +1 when players find it harder than its estimate ranks it among the
// level's places, -1 when easier, 0 when they agree or there is too little to judge. Players
// rank places by median find time, a place found in under half its results after every
// other; the estimate ranks them by its figure (ties share their mean rank). A place
// disagrees when the two ranks are at least max(2, judged places / 3) apart; only places
// with kJudgedResults results count, and a level needs three of them.
std::vector<int> EstimateDisagreements(const std::vector<double>& estimates, const std::vector<PlacePlay>& plays);

}  // namespace devserver
