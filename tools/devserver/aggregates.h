// Dashboard figures kept as the posts arrive: what one session adds to its level's counts,
// so that each store can keep the sums in the same transaction as the session itself and a
// dashboard reads the sums, never the sessions.
//
// Sums are kept per bucket: (level, day, catalogue version), and rolled up over the days of
// a version and over everything, so that the usual views read one row per level.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace devserver {

// One update post as the game sent it; a field the post lacked is empty (stored as null).
struct SessionUpdate {
  std::optional<std::string> sessionId;
  std::optional<std::string> hints;
  std::optional<std::string> finished;
  std::optional<std::string> time;
  std::optional<std::string> timingfound;
};

// A number the game sent as text, with a decimal point or (from some devices) a comma.
std::optional<double> Seconds(const std::optional<std::string>& text);
// The find times of a result's "timingfound" ({"array":["12.3", ...]}); nothing when the
// text is not that. A place not found is sent as 0.
std::optional<std::vector<std::optional<double>>> FindTimes(const std::optional<std::string>& text);

// Times in fixed buckets of two seconds from 0 to 120 s (the level's clock), and one for
// anything longer: enough for a median to a second, bounded whatever the number of plays.
inline constexpr int kTimeBuckets = 61;
inline constexpr double kBucketSeconds = 2.0;
using Histogram = std::array<long long, kTimeBuckets>;

int BucketOf(double seconds);
// "n,n,...": the stored form (both databases); an unreadable text reads as empty.
std::string FormatHistogram(const Histogram& h);
Histogram ParseHistogram(const std::string& text);
void AddHistogram(Histogram& into, const Histogram& h, long long sign = 1);
// The median, interpolated inside its bucket; nothing when the histogram is empty.
std::optional<double> HistogramMedian(const Histogram& h);
// The value below which `share` of the counts lie (interpolated), as for the median.
std::optional<double> HistogramQuantile(const Histogram& h, double share);

// The Wilson score interval (95%) of `k` successes in `n`: low and high, as shares.
std::pair<double, double> Wilson(long long k, long long n);

// The catalogue version's bucket that means "every version", and the day that means "every day".
inline constexpr long long kAllVersions = -1;
inline const std::string kAllDays;

struct BucketKey {
  long long levelId = 0;
  std::string day;  // "yyyy-MM-dd", or kAllDays
  long long catalogue = 0;  // the catalogue version's number, 0 before versions were kept, or kAllVersions
  auto operator<=>(const BucketKey&) const = default;
};

// The sums of one bucket of one level.
struct LevelSums {
  long long plays = 0;     // sessions started
  long long reported = 0;  // sessions whose result arrived (the others are quits)
  long long wins = 0;
  long long hints = 0;        // over the reported sessions
  long long players = 0;      // players whose first session of the level is in this bucket
  long long firstWins = 0;    // players whose first win of the level is in this bucket
  long long attempts = 0;     // sessions those players started up to that win, summed
  Histogram winTimes{};
  bool Empty() const;
  void Add(const LevelSums& other, long long sign = 1);
};

struct PlaceSums {
  long long reported = 0;  // results that list this place
  long long found = 0;
  Histogram findTimes{};
  bool Empty() const;
  void Add(const PlaceSums& other, long long sign = 1);
};

// Changes to make to the stored sums, in one transaction. Keys are in order, so every
// writer takes the rows' locks in the same order.
struct SumsDelta {
  std::map<BucketKey, LevelSums> levels;
  std::map<std::pair<BucketKey, int>, PlaceSums> places;  // place numbered from 0
  bool Empty() const { return levels.empty() && places.empty(); }
};

// What a session adds: its level's figures and its places', from its last update (none:
// a quit). `attempt`: this session's place among the player's sessions of the level (from
// 1); `firstPlay` and `firstWin` say whether it opened the level or gave the first win.
struct SessionFacts {
  long long levelId = 0;
  std::string day;
  long long catalogue = 0;
  std::optional<SessionUpdate> last;
};
void AddSession(SumsDelta& delta, const SessionFacts& facts, long long sign);
// The player counts: a first session (players + 1) and a first win after `attempts` sessions.
void AddFirstPlay(SumsDelta& delta, const SessionFacts& facts);
void AddFirstWin(SumsDelta& delta, const SessionFacts& facts, long long attempts);

bool IsWin(const std::optional<SessionUpdate>& update);
// "yyyy-MM-dd" of a stored "yyyy-MM-dd HH:mm:ss".
std::string DayOf(const std::string& started);

// Builds every sum from the sessions, as a store does once when it first keeps sums and as
// the tests do to check the kept ones. Feed sessions in id order.
class Recount {
 public:
  // `anyWin`: whether any update of the session reported a win. Returns the session's place
  // among the player's sessions of the level (from 1).
  long long Session(const std::optional<std::string>& userId, const SessionFacts& facts, bool anyWin);
  SumsDelta& Sums() { return sums_; }
  struct Player {
    long long sessions = 0;
    bool won = false;
  };
  // By player ("" for none) and level.
  const std::map<std::pair<std::string, long long>, Player>& Players() const { return players_; }

 private:
  std::map<std::pair<std::string, long long>, Player> players_;
  SumsDelta sums_;
};

// A dashboard's question: the buckets it sums.
struct FigureQuery {
  std::string from, to;  // days, inclusive; both empty = every day
  std::optional<long long> catalogue;  // a version's number; none = every version
};

struct CatalogueVersion {
  long long number = 0;
  std::string version;
  std::string firstSeen;
};

}  // namespace devserver
