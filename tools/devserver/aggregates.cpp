// What a session adds to the kept sums, and the sums' histograms and intervals.
#include "aggregates.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "options.h"

namespace devserver {

// Turns what a game client reported about a play into counts, and adds them to the buckets the
// sums are kept in. Texts are read leniently: a value that makes no sense is left out and the rest
// of the session still counts. AddSession, AddFirstPlay and AddFirstWin each spread their figures
// over three buckets of a delta, and Recount drives them from sessions given one by one. Times are
// kept as histograms, from which medians and other quantiles are estimated later.
std::optional<double> Seconds(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->size() > 32) return std::nullopt;
  std::string s = *text;
  std::replace(s.begin(), s.end(), ',', '.');
  char* end = nullptr;
  double value = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(value) || value < 0) return std::nullopt;
  return value;
}

std::optional<std::vector<std::optional<double>>> FindTimes(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // Parsing without exceptions: broken text gives a discarded value, which is not an object and so
  // ends in nullopt on the next line.
  nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("array") || !parsed["array"].is_array()) return std::nullopt;
  std::vector<std::optional<double>> times;
  for (const nlohmann::json& entry : parsed["array"]) {
    std::optional<double> t;
    if (entry.is_string())
      t = Seconds(entry.get<std::string>());
    else if (entry.is_number() && std::isfinite(entry.get<double>()) && entry.get<double>() >= 0)
      t = entry.get<double>();
    // An entry that cannot be read still takes its slot, because the index is the place's number.
    times.push_back(t);
  }
  return times;
}

int BucketOf(double seconds) {
  // Written as a negation so that NaN lands here too, along with negative times.
  if (!(seconds >= 0)) return 0;
  double bucket = std::floor(seconds / kBucketSeconds);
  // The last bucket takes everything longer. Comparing as double first keeps a huge time from
  // overflowing the int.
  return bucket >= kTimeBuckets - 1 ? kTimeBuckets - 1 : int(bucket);
}

std::string FormatHistogram(const Histogram& h) {
  std::string text;
  for (int i = 0; i < kTimeBuckets; ++i) {
    if (i) text += ',';
    text += std::to_string(h[size_t(i)]);
  }
  return text;
}

Histogram ParseHistogram(const std::string& text) {
  // Read for every level of every view: digits by hand, without strtoll's locale.
  Histogram h{};
  const char* p = text.c_str();
  // Stops at the first thing that is not a number; buckets not reached stay 0.
  for (int i = 0; i < kTimeBuckets && *p; ++i) {
    while (*p == '{' || *p == ',' || *p == ' ') ++p;
    bool negative = *p == '-';
    if (negative) ++p;
    if (*p < '0' || *p > '9') break;
    long long n = 0;
    // Further digits are dropped once n reaches 10^15, so it stays below 10^16 and cannot
    // overflow.
    for (; *p >= '0' && *p <= '9'; ++p)
      if (n < 1'000'000'000'000'000LL) n = n * 10 + (*p - '0');
    h[size_t(i)] = negative ? -n : n;
  }
  return h;
}

void AddHistogram(Histogram& into, const Histogram& h, long long sign) {
  for (size_t i = 0; i < into.size(); ++i) into[i] += sign * h[i];
}

std::optional<double> HistogramQuantile(const Histogram& h, double share) {
  long long total = 0;
  // Negative counts are taken as 0, here and in the lookup below, so that ranks and total agree.
  for (long long n : h) total += std::max(n, 0LL);
  if (total == 0) return std::nullopt;
  // The values of a bucket are taken as spread evenly over it; the quantile lies between the
  // two values around its rank, as for a list of the values themselves.
  auto value = [&](long long rank) {
    long long before = 0;
    for (int i = 0; i < kTimeBuckets; ++i) {
      long long n = std::max(h[size_t(i)], 0LL);
      if (rank < before + n) {
        if (i == kTimeBuckets - 1) return (kTimeBuckets - 1) * kBucketSeconds;  // longer than the clock
        // Two values in bucket 3 sit at 3.25 and 3.75 bucket widths; their median has rank 0.5 and
        // comes out halfway, at 3.5.
        return (i + (double(rank - before) + 0.5) / double(n)) * kBucketSeconds;
      }
      before += n;
    }
    return (kTimeBuckets - 1) * kBucketSeconds;
  };
  const double rank = std::clamp(share, 0.0, 1.0) * double(total - 1);
  const long long low = (long long)std::floor(rank);
  // At share 1 there is no next value, so the upper rank stays on the last one.
  const double a = value(low), b = value(std::min(low + 1, total - 1));
  return a + (b - a) * (rank - double(low));
}

std::optional<double> HistogramMedian(const Histogram& h) { return HistogramQuantile(h, 0.5); }

std::pair<double, double> Wilson(long long k, long long n) {
  // The Wilson score interval at 95%. Without any trials nothing is known, so the whole range is
  // returned. It keeps its width at the extremes: 0 of 10 gives about 0 to 0.28.
  if (n <= 0) return {0.0, 1.0};
  const double z = 1.959964, p = double(k) / double(n), nn = double(n);
  const double centre = (p + z * z / (2 * nn)) / (1 + z * z / nn);
  const double half = z * std::sqrt(p * (1 - p) / nn + z * z / (4 * nn * nn)) / (1 + z * z / nn);
  return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

bool LevelSums::Empty() const {
  // Every figure is checked, not just plays, because a first win is added as a bucket with no
  // plays in it.
  return plays == 0 && reported == 0 && wins == 0 && hints == 0 && players == 0 && firstWins == 0 && attempts == 0 &&
         std::all_of(winTimes.begin(), winTimes.end(), [](long long n) { return n == 0; });
}

void LevelSums::Add(const LevelSums& o, long long sign) {
  plays += sign * o.plays;
  reported += sign * o.reported;
  wins += sign * o.wins;
  hints += sign * o.hints;
  players += sign * o.players;
  firstWins += sign * o.firstWins;
  attempts += sign * o.attempts;
  AddHistogram(winTimes, o.winTimes, sign);
}

bool PlaceSums::Empty() const {
  return reported == 0 && found == 0 &&
         std::all_of(findTimes.begin(), findTimes.end(), [](long long n) { return n == 0; });
}

void PlaceSums::Add(const PlaceSums& o, long long sign) {
  reported += sign * o.reported;
  found += sign * o.found;
  AddHistogram(findTimes, o.findTimes, sign);
}

namespace {

// The three buckets every figure goes to: its day and version, all days of its version, all.
std::array<BucketKey, 3> KeysOf(const SessionFacts& facts) {
  // There is no bucket for one day across all versions; WriteRunning in the bulk loader adds the
  // versions up itself.
  return {BucketKey{facts.levelId, facts.day, facts.catalogue}, BucketKey{facts.levelId, kAllDays, facts.catalogue},
          BucketKey{facts.levelId, kAllDays, kAllVersions}};
}

void AddLevel(SumsDelta& delta, const SessionFacts& facts, const LevelSums& sums) {
  for (const BucketKey& key : KeysOf(facts)) {
    LevelSums& into = delta.levels[key];
    into.Add(sums);
    // Figures that cancel out leave no entry behind, so the delta holds only buckets that change.
    if (into.Empty()) delta.levels.erase(key);
  }
}

}  // namespace

bool IsWin(const std::optional<SessionUpdate>& update) { return update && update->finished == "1"; }

// Takes 2026-01-05 from 2026-01-05 13:07:09; a shorter text is kept whole.
std::string DayOf(const std::string& started) { return started.substr(0, 10); }

// Sign -1 with the same facts takes out exactly what +1 put in. First plays and first wins are not
// part of it and are added separately.
void AddSession(SumsDelta& delta, const SessionFacts& facts, long long sign) {
  LevelSums sums;
  sums.plays = 1;
  std::vector<PlaceSums> places;
  if (facts.last) {
    const SessionUpdate& u = *facts.last;
    sums.reported = 1;
    if (IsWin(facts.last)) {
      sums.wins = 1;
      if (auto t = Seconds(u.time)) sums.winTimes[size_t(BucketOf(*t))] = 1;
    }
    // Hints that are not a number from 0 to 999999 count as none, while the session still counts
    // as reported.
    if (u.hints)
      if (auto n = ParseDecimal(*u.hints); n && *n >= 0 && *n < 1000000) sums.hints = *n;
    if (auto times = FindTimes(u.timingfound)) {
      // Places beyond any level's count are not kept: a post cannot add rows without end.
      places.resize(std::min<size_t>(times->size(), 64));
      for (size_t k = 0; k < places.size(); ++k) {
        places[k].reported = 1;
        // A time of 0 means the place was not found: it adds to reported only.
        if ((*times)[k] && *(*times)[k] > 0) {
          places[k].found = 1;
          places[k].findTimes[size_t(BucketOf(*(*times)[k]))] = 1;
        }
      }
    }
  }
  LevelSums signedSums;
  signedSums.Add(sums, sign);
  AddLevel(delta, facts, signedSums);
  for (size_t k = 0; k < places.size(); ++k) {
    for (const BucketKey& key : KeysOf(facts)) {
      auto at = std::pair{key, int(k)};
      PlaceSums& into = delta.places[at];
      into.Add(places[k], sign);
      if (into.Empty()) delta.places.erase(at);
    }
  }
}

void AddFirstPlay(SumsDelta& delta, const SessionFacts& facts) {
  LevelSums sums;
  sums.players = 1;
  AddLevel(delta, facts, sums);
}

void AddFirstWin(SumsDelta& delta, const SessionFacts& facts, long long attempts) {
  LevelSums sums;
  sums.firstWins = 1;
  // The number of plays up to and including the winning one.
  sums.attempts = attempts;
  AddLevel(delta, facts, sums);
}

// Sessions must come in the order they were played, as the first one seen for a player and level
// is the first play, and the returned count is its attempt number. Sessions without a user id
// share one player per level.
long long Recount::Session(const std::optional<std::string>& userId, const SessionFacts& facts, bool anyWin) {
  Player& player = players_[{userId.value_or(""), facts.levelId}];
  ++player.sessions;
  if (player.sessions == 1) AddFirstPlay(sums_, facts);
  AddSession(sums_, facts, 1);
  // The win is credited once, to the first session with any winning update, even if its last
  // update is not a win.
  if (anyWin && !player.won) {
    player.won = true;
    AddFirstWin(sums_, facts, player.sessions);
  }
  return player.sessions;
}

}  // namespace devserver
