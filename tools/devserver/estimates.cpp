// Reading difficulty.txt, and ranking a level's places by the estimate and by players.
#include "estimates.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

namespace devserver {

// Parses one JSON object per line and gives up at the first bad one, so a caller gets either the
// records of the whole file or nullopt. An empty file yields an empty map, not nullopt.
std::optional<std::map<long long, LevelEstimate>> LoadEstimates(const std::filesystem::path& file,
                                                                 std::string& problem) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    problem = "no " + file.string() + ": the dashboard shows no difficulty estimates";
    return std::nullopt;
  }
  std::map<long long, LevelEstimate> out;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    // Counted before blank lines are skipped, so the number in `problem` is the line's real
    // position in the file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // With exceptions off, a syntax error gives a discarded value, which fails is_object() below.
    const nlohmann::json r = nlohmann::json::parse(line, nullptr, false);
    // Each contains() must come before its lookup: operator[] on a const object requires the key
    // to exist.
    bool ok = r.is_object() && r.contains("id") && r["id"].is_number_integer() && r.contains("difficulty") &&
              r["difficulty"].is_number() && r.contains("places") && r["places"].is_array();
    LevelEstimate e;
    if (ok) {
      e.level = r["difficulty"].get<double>();
      if (r.contains("name") && r["name"].is_string()) e.name = r["name"].get<std::string>();
      for (const nlohmann::json& p : r["places"]) {
        if (!p.is_object() || !p.contains("difficulty") || !p["difficulty"].is_number()) {
          ok = false;
          break;
        }
        e.places.push_back(p["difficulty"].get<double>());
      }
    }
    if (!ok || !std::isfinite(e.level)) {
      problem = file.string() + ":" + std::to_string(number) +
                " is not a level's difficulty record: the dashboard shows no difficulty estimates";
      return std::nullopt;
    }
    // When an id occurs twice, the later line replaces the earlier.
    out[r["id"].get<long long>()] = std::move(e);
  }
  return out;
}

namespace {

// 1-based ranks of `keys`, ascending; equal keys share their mean rank.
std::vector<double> Ranks(const std::vector<double>& keys) {
  // Sorts indices rather than keys, so each rank can be written back at its key's own position:
  // keys 3, 1, 3 give ranks 2.5, 1, 2.5.
  std::vector<size_t> order(keys.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<double> ranks(keys.size());
  for (size_t i = 0; i < order.size();) {
    size_t j = i;
    while (j + 1 < order.size() && keys[order[j + 1]] == keys[order[i]]) ++j;
    // i and j are 0-based ends of a run of equal keys, hence the + 1.
    for (size_t k = i; k <= j; ++k) ranks[order[k]] = (double(i) + double(j)) / 2 + 1;
    i = j + 1;
  }
  return ranks;
}

}  // namespace

std::vector<int> EstimateDisagreements(const std::vector<double>& estimates, const std::vector<PlacePlay>& plays) {
  std::vector<int> verdict(estimates.size(), 0);
  std::vector<size_t> judged;
  for (size_t i = 0; i < estimates.size() && i < plays.size(); ++i)
    if (plays[i].reported >= kJudgedResults) judged.push_back(i);
  // Two ranks differ by at most 1, which could never reach the threshold of 2 below.
  if (judged.size() < 3) return verdict;
  std::vector<double> byEstimate, byPlayers;
  for (size_t i : judged) {
    const PlacePlay& p = plays[i];
    byEstimate.push_back(estimates[i]);
    // Doubling avoids integer halving: 3 found of 5 passes, 2 of 5 does not.
    const bool mostlyFound = 2 * p.found >= p.reported && p.medianFindTime;
    // Infinity sorts after every finite time, and such places tie with each other.
    byPlayers.push_back(mostlyFound ? *p.medianFindTime : std::numeric_limits<double>::infinity());
  }
  const std::vector<double> e = Ranks(byEstimate), q = Ranks(byPlayers);
  // Five judged places need a gap of 2, nine a gap of 3.
  const double apart = std::max(2.0, double(judged.size()) / 3);
  for (size_t k = 0; k < judged.size(); ++k) {
    // judged[k] maps back to the place's index. Estimates 1, 2, 3 against times 30, 20, 10 give
    // verdicts 1, 0, -1.
    if (q[k] - e[k] >= apart) verdict[judged[k]] = 1;
    if (e[k] - q[k] >= apart) verdict[judged[k]] = -1;
  }
  return verdict;
}

}  // namespace devserver
