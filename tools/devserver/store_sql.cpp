// The statements both back ends share, and the steps of each call.
#include "store_sql.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <unordered_map>

#include "options.h"

namespace devserver {

// Sums per (day, catalogue version, level), rolled up into day '' (every day of a version)
// and catalogue -1 (every version): the key leads with the bucket, so a view reads one
// bucket's levels in order, and a date range reads its days only.
const char* kSumsSchemaSqlite =
    "ALTER TABLE sessions ADD COLUMN catalogue INTEGER;"
    "ALTER TABLE sessions ADD COLUMN attempt INTEGER;"
    "CREATE TABLE catalogues(id INTEGER PRIMARY KEY AUTOINCREMENT, version TEXT NOT NULL UNIQUE,"
    "  first_seen TEXT NOT NULL);"
    "CREATE TABLE player_levels(user_id TEXT NOT NULL, level_id INTEGER NOT NULL,"
    "  sessions INTEGER NOT NULL, won INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(user_id, level_id)) WITHOUT ROWID;"
    "CREATE TABLE level_stats(day TEXT NOT NULL, catalogue INTEGER NOT NULL, level_id INTEGER NOT NULL,"
    "  plays INTEGER NOT NULL, reported INTEGER NOT NULL, wins INTEGER NOT NULL, hints INTEGER NOT NULL,"
    "  players INTEGER NOT NULL, first_wins INTEGER NOT NULL, attempts INTEGER NOT NULL,"
    "  win_times TEXT NOT NULL, PRIMARY KEY(day, catalogue, level_id)) WITHOUT ROWID;"
    "CREATE TABLE place_stats(level_id INTEGER NOT NULL, day TEXT NOT NULL, catalogue INTEGER NOT NULL,"
    "  place INTEGER NOT NULL, reported INTEGER NOT NULL, found INTEGER NOT NULL, find_times TEXT NOT NULL,"
    "  PRIMARY KEY(level_id, day, catalogue, place)) WITHOUT ROWID;";

// PostgreSQL builds its histogram sum into the schema as a function. The two lists are unnested
// side by side with their position, a shorter one is padded with nulls that count as 0, and the
// order by position puts the counts back in place: '1,2' and '3,4,5' give '4,6,5'. The SQLite
// script creates no such function, yet the shared upserts call tavrin_hist_add by name, so an
// SQLite connection needs one registered under that name before it runs them.
const char* kSumsSchemaPostgres =
    "ALTER TABLE sessions ADD COLUMN catalogue BIGINT;"
    "ALTER TABLE sessions ADD COLUMN attempt BIGINT;"
    "CREATE TABLE catalogues(id BIGSERIAL PRIMARY KEY, version TEXT NOT NULL UNIQUE, first_seen TEXT NOT NULL);"
    "CREATE TABLE player_levels(user_id TEXT NOT NULL, level_id BIGINT NOT NULL,"
    "  sessions BIGINT NOT NULL, won INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(user_id, level_id));"
    "CREATE TABLE level_stats(day TEXT NOT NULL, catalogue BIGINT NOT NULL, level_id BIGINT NOT NULL,"
    "  plays BIGINT NOT NULL, reported BIGINT NOT NULL, wins BIGINT NOT NULL, hints BIGINT NOT NULL,"
    "  players BIGINT NOT NULL, first_wins BIGINT NOT NULL, attempts BIGINT NOT NULL,"
    "  win_times TEXT NOT NULL, PRIMARY KEY(day, catalogue, level_id));"
    "CREATE TABLE place_stats(level_id BIGINT NOT NULL, day TEXT NOT NULL, catalogue BIGINT NOT NULL,"
    "  place INTEGER NOT NULL, reported BIGINT NOT NULL, found BIGINT NOT NULL, find_times TEXT NOT NULL,"
    "  PRIMARY KEY(level_id, day, catalogue, place));"
    "CREATE FUNCTION tavrin_hist_add(a TEXT, b TEXT) RETURNS TEXT LANGUAGE sql IMMUTABLE AS $$"
    "  SELECT string_agg((coalesce(nullif(x, ''), '0')::bigint + coalesce(nullif(y, ''), '0')::bigint)::text, ','"
    "                    ORDER BY i)"
    "  FROM unnest(string_to_array(a, ','), string_to_array(b, ',')) WITH ORDINALITY AS t(x, y, i) $$;";

// Running totals for date ranges: for each version (and -1, every version) and each day on
// which it had sessions, every level's sums from the first day up to that day, for every
// level played by then. A range is then the difference of two days' rows, whatever its length.
#define TAVRIN_RUNNING_SCHEMA(CLUSTERED)                                                                    \
  "CREATE TABLE running_days(catalogue BIGINT NOT NULL, day TEXT NOT NULL, PRIMARY KEY(catalogue, day))" CLUSTERED \
  ";"                                                                                                               \
  "CREATE TABLE level_running(catalogue BIGINT NOT NULL, day TEXT NOT NULL, level_id BIGINT NOT NULL,"              \
  "  plays BIGINT NOT NULL, reported BIGINT NOT NULL, wins BIGINT NOT NULL, hints BIGINT NOT NULL,"                 \
  "  players BIGINT NOT NULL, first_wins BIGINT NOT NULL, attempts BIGINT NOT NULL,"                                \
  "  win_times TEXT NOT NULL, PRIMARY KEY(catalogue, day, level_id))" CLUSTERED ";"                                 \
  "CREATE TABLE place_running(catalogue BIGINT NOT NULL, day TEXT NOT NULL, level_id BIGINT NOT NULL,"              \
  "  place INTEGER NOT NULL, reported BIGINT NOT NULL, found BIGINT NOT NULL, find_times TEXT NOT NULL,"            \
  "  PRIMARY KEY(catalogue, day, level_id, place))" CLUSTERED ";"
// WITHOUT ROWID stores each table in the order of its primary key, so all levels of one version
// and day lie next to each other and are read as one stretch. PostgreSQL has no such clause and
// gets an empty text in its place; the columns are the same for both.
const char* kRunningSchemaSqlite = TAVRIN_RUNNING_SCHEMA(" WITHOUT ROWID");
const char* kRunningSchemaPostgres = TAVRIN_RUNNING_SCHEMA("");
#undef TAVRIN_RUNNING_SCHEMA

// The posts not in the sums yet: a start (update_id null) or an update of a session.
const char* kPendingSchemaPostgres =
    "CREATE TABLE sums_pending(id BIGSERIAL PRIMARY KEY, session_id BIGINT NOT NULL, update_id BIGINT);"
    "CREATE INDEX sums_pending_by_session ON sums_pending(session_id);";

namespace {

// A version already known is left alone, which keeps its number and its first_seen. An insert that
// does nothing also returns no row, so the number has to be read by the next statement rather than
// with RETURNING.
const Sql kUseCatalogue = {"use_catalogue",
                           "INSERT INTO catalogues(version, first_seen) VALUES ($1, $2)"
                           " ON CONFLICT (version) DO NOTHING"};
const Sql kCatalogueNumber = {"catalogue_number", "SELECT id FROM catalogues WHERE version = $1"};
const Sql kVersions = {"versions", "SELECT id, version, first_seen FROM catalogues ORDER BY id"};
// Counts the session and returns the new count in one statement; that count is the session's
// attempt number. A player's first session of a level inserts the row and gives 1, the next one
// gives 2.
const Sql kPlayerSession = {"player_session",
                            "INSERT INTO player_levels(user_id, level_id, sessions) VALUES ($1, $2, 1)"
                            " ON CONFLICT (user_id, level_id) DO UPDATE SET sessions = player_levels.sessions + 1"
                            " RETURNING sessions"};
const Sql kInsertSession = {"insert_session",
                            "INSERT INTO sessions(user_id, level_id, started, catalogue, attempt)"
                            " VALUES ($1, $2, $3, $4, $5) RETURNING id"};
// A start stored later than it was answered, under the id it was answered with.
const Sql kSessionStored = {"session_stored", "SELECT 1 FROM sessions WHERE id = $1"};
// The same first five parameters as the plain insert, with the id added as the sixth, so a caller
// can build both lists alike.
const Sql kInsertSessionAt = {"insert_session_at",
                              "INSERT INTO sessions(user_id, level_id, started, catalogue, attempt, id)"
                              " VALUES ($1, $2, $3, $4, $5, $6) RETURNING id"};

// The session with its last update, in one read (SQLite's writes take turns already).
const Sql kFindSession = {"find_session",
                          "SELECT s.user_id, s.level_id, s.started, s.catalogue, s.attempt,"
                          " u.id, u.hints, u.finished, u.time, u.timingfound FROM sessions s"
                          " LEFT JOIN updates u ON u.id = (SELECT max(id) FROM updates WHERE session_id = s.id)"
                          " WHERE s.id = $1"};
// session_id is null when the update matches no session, while sent_session_id keeps the text as
// it was sent, so nothing of a stray post is lost.
const Sql kInsertUpdate = {"insert_update",
                           "INSERT INTO updates(session_id, sent_session_id, hints, finished, time, timingfound,"
                           " received) VALUES ($1, $2, $3, $4, $5, $6, $7)"};
// The condition won = 0 makes the number of changed rows the answer: 1 for the player's first win
// of the level, 0 for each later one.
const Sql kFirstWin = {"first_win",
                       "UPDATE player_levels SET won = 1 WHERE user_id = $1 AND level_id = $2 AND won = 0"};
// The values are changes, not totals: they are added to the stored row and may be negative when a
// session is taken out of the sums. An empty win_times means no change, so the stored text is kept
// and the histogram function is not called.
const Sql kLevelUpsert = {
    "level_upsert",
    "INSERT INTO level_stats(day, catalogue, level_id, plays, reported, wins, hints, players, first_wins, attempts,"
    " win_times) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)"
    " ON CONFLICT (day, catalogue, level_id) DO UPDATE SET plays = level_stats.plays + excluded.plays,"
    " reported = level_stats.reported + excluded.reported, wins = level_stats.wins + excluded.wins,"
    " hints = level_stats.hints + excluded.hints, players = level_stats.players + excluded.players,"
    " first_wins = level_stats.first_wins + excluded.first_wins,"
    " attempts = level_stats.attempts + excluded.attempts,"
    " win_times = CASE WHEN excluded.win_times = '' THEN level_stats.win_times"
    "             ELSE tavrin_hist_add(level_stats.win_times, excluded.win_times) END"};
const Sql kPlaceUpsert = {
    "place_upsert",
    "INSERT INTO place_stats(level_id, day, catalogue, place, reported, found, find_times)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7)"
    " ON CONFLICT (level_id, day, catalogue, place) DO UPDATE SET"
    " reported = place_stats.reported + excluded.reported, found = place_stats.found + excluded.found,"
    " find_times = CASE WHEN excluded.find_times = '' THEN place_stats.find_times"
    "              ELSE tavrin_hist_add(place_stats.find_times, excluded.find_times) END"};
// No order is asked for, so a caller that needs the levels by id has to sort them or check that
// they are sorted.
const Sql kLevelsAt = {"levels_at",
                       "SELECT level_id, plays, reported, wins, hints, players, first_wins, attempts, win_times"
                       " FROM level_stats WHERE day = $1 AND catalogue = $2"};
// The running totals' statements.
const Sql kRunningDaysFrom = {"running_days_from",
                              "SELECT day FROM running_days WHERE catalogue = $1 AND day >= $2 ORDER BY day"};
// max() over no rows still yields one row, holding null. A caller has to test the column as well
// as the row to learn that there is no such day. Days are compared as text, which works because
// year, month and day are written in that order with fixed widths.
const Sql kRunningDayAtOrBefore = {"running_day_at",
                                   "SELECT max(day) FROM running_days WHERE catalogue = $1 AND day <= $2"};
const Sql kRunningDayBefore = {"running_day_before",
                               "SELECT max(day) FROM running_days WHERE catalogue = $1 AND day < $2"};
const Sql kRunningDaysIn = {"running_days_in",
                            "SELECT count(*) FROM running_days WHERE catalogue = $1 AND day >= $2 AND day <= $3"};
// A range of one or two days with sessions reads their day rows instead (fewer: only the
// levels played on those days).
const Sql kLevelsRange = {"levels_range",
                          "SELECT level_id, plays, reported, wins, hints, players, first_wins, attempts, win_times"
                          " FROM level_stats WHERE day >= $1 AND day <= $2 AND day <> '' AND catalogue <> -1"
                          " AND (CAST($3 AS BIGINT) IS NULL OR catalogue = CAST($3 AS BIGINT))"};
// The bucket rows for every day and every version are left out, since adding them to the rows they
// sum up would count each session again. A null version in $4 lets every version through, and the
// casts give PostgreSQL a type for that null. The second text is the PostgreSQL form, where
// translate turns "[1,2]" into the array text "{1,2}".
const Sql kPlacesRangeOf = {
    "places_range_of",
    "SELECT level_id, place, reported, found, find_times FROM place_stats"
    " WHERE level_id IN (SELECT value FROM json_each($1)) AND day >= $2 AND day <= $3 AND day <> ''"
    " AND catalogue <> -1 AND (CAST($4 AS BIGINT) IS NULL OR catalogue = CAST($4 AS BIGINT))",
    "SELECT level_id, place, reported, found, find_times FROM place_stats"
    " WHERE level_id = ANY(CAST(translate($1, '[]', '{}') AS BIGINT[])) AND day >= $2 AND day <= $3 AND day <> ''"
    " AND catalogue <> -1 AND (CAST($4 AS BIGINT) IS NULL OR catalogue = CAST($4 AS BIGINT))"};
// There is no conflict clause, so adding a version's day twice is an error. Whoever runs this must
// know that the day is not there yet.
const Sql kAddRunningDay = {"add_running_day", "INSERT INTO running_days(catalogue, day) VALUES ($1, $2)"};
// $1 is the new day and $3 the day copied from; the version stays the same. The target day must
// hold no rows yet, as this is a plain insert.
const Sql kCopyRunningLevels = {
    "copy_running_levels",
    "INSERT INTO level_running(catalogue, day, level_id, plays, reported, wins, hints, players, first_wins, attempts,"
    " win_times) SELECT catalogue, $1, level_id, plays, reported, wins, hints, players, first_wins, attempts,"
    " win_times FROM level_running WHERE catalogue = $2 AND day = $3"};
const Sql kCopyRunningPlaces = {
    "copy_running_places",
    "INSERT INTO place_running(catalogue, day, level_id, place, reported, found, find_times)"
    " SELECT catalogue, $1, level_id, place, reported, found, find_times FROM place_running"
    " WHERE catalogue = $2 AND day = $3"};
// Works as the upsert of the day rows does, but the key starts with the version and then the day.
// The parameters follow that order, so a list made for level_stats does not fit here.
const Sql kRunningLevelUpsert = {
    "running_level_upsert",
    "INSERT INTO level_running(catalogue, day, level_id, plays, reported, wins, hints, players, first_wins, attempts,"
    " win_times) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)"
    " ON CONFLICT (catalogue, day, level_id) DO UPDATE SET plays = level_running.plays + excluded.plays,"
    " reported = level_running.reported + excluded.reported, wins = level_running.wins + excluded.wins,"
    " hints = level_running.hints + excluded.hints, players = level_running.players + excluded.players,"
    " first_wins = level_running.first_wins + excluded.first_wins,"
    " attempts = level_running.attempts + excluded.attempts,"
    " win_times = CASE WHEN excluded.win_times = '' THEN level_running.win_times"
    "             ELSE tavrin_hist_add(level_running.win_times, excluded.win_times) END"};
const Sql kRunningPlaceUpsert = {
    "running_place_upsert",
    "INSERT INTO place_running(catalogue, day, level_id, place, reported, found, find_times)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7)"
    " ON CONFLICT (catalogue, day, level_id, place) DO UPDATE SET"
    " reported = place_running.reported + excluded.reported, found = place_running.found + excluded.found,"
    " find_times = CASE WHEN excluded.find_times = '' THEN place_running.find_times"
    "              ELSE tavrin_hist_add(place_running.find_times, excluded.find_times) END"};
const Sql kRunningLevels = {"running_levels",
                            "SELECT level_id, plays, reported, wins, hints, players, first_wins, attempts, win_times"
                            " FROM level_running WHERE catalogue = $1 AND day = $2"};
// The places of a list of levels, given as "[1,2]" (SQLite reads it with json_each, PostgreSQL
// as an array).
const Sql kRunningPlacesOf = {
    "running_places_of",
    "SELECT level_id, place, reported, found, find_times FROM place_running"
    " WHERE catalogue = $1 AND day = $2 AND level_id IN (SELECT value FROM json_each($3))",
    "SELECT level_id, place, reported, found, find_times FROM place_running"
    " WHERE catalogue = $1 AND day = $2 AND level_id = ANY(CAST(translate($3, '[]', '{}') AS BIGINT[]))"};
// The same list of levels as for the running totals, but read from the day rows. With the
// every-day bucket as $1 it gives the figures of a view without a date range.
const Sql kPlacesOf = {"places_of",
                       "SELECT level_id, place, reported, found, find_times FROM place_stats"
                       " WHERE day = $1 AND catalogue = $2 AND level_id IN (SELECT value FROM json_each($3))",
                       "SELECT level_id, place, reported, found, find_times FROM place_stats"
                       " WHERE day = $1 AND catalogue = $2 AND level_id = ANY(CAST(translate($3, '[]', '{}') AS BIGINT[]))"};
// The day rows, a day at a time, to build the running totals from (once, at an upgrade).
const Sql kRunningDaysToBuild = {"running_days_to_build",
                                 "SELECT DISTINCT day FROM level_stats WHERE day <> '' ORDER BY day"};
// The version comes first here, one column ahead of the usual layout, so a reader has to drop it
// before handing the row to LevelRow.
const Sql kDayLevelsOf = {"day_levels_of",
                          "SELECT catalogue, level_id, plays, reported, wins, hints, players, first_wins, attempts,"
                          " win_times FROM level_stats WHERE day = $1 AND catalogue <> -1"};
const Sql kDayPlacesOf = {"day_places_of",
                          "SELECT catalogue, level_id, place, reported, found, find_times FROM place_stats"
                          " WHERE day = $1 AND catalogue <> -1"};

// Day and version come after the nine usual columns, so LevelRow can read the row unchanged and
// the key is picked up from indexes 9 and 10.
const Sql kAllLevels = {"all_levels",
                        "SELECT level_id, plays, reported, wins, hints, players, first_wins, attempts, win_times,"
                        " day, catalogue FROM level_stats"};
const Sql kAllPlaces = {"all_places",
                        "SELECT level_id, day, catalogue, place, reported, found, find_times FROM place_stats"};
// Pages by the last id seen rather than by an offset, so sessions added between two pages neither
// shift nor repeat entries.
const Sql kPageSessions = {"page_sessions",
                           "SELECT id, user_id, level_id, started FROM sessions WHERE id > $1 ORDER BY id LIMIT $2"};
// Takes the updates of the whole id range of a page of sessions in one read. The order by session
// and then by id is what lets the caller pair them with the sessions in one pass.
const Sql kPageUpdates = {"page_updates",
                          "SELECT session_id, hints, finished, time, timingfound, received FROM updates"
                          " WHERE session_id > $1 AND session_id <= $2 ORDER BY session_id, id"};
// Updates that matched no session, paged by their own id because they have no session id to page
// by.
const Sql kPageOrphans = {"page_orphans",
                          "SELECT id, sent_session_id, hints, finished, time, timingfound, received FROM updates"
                          " WHERE session_id IS NULL AND id > $1 ORDER BY id LIMIT $2"};
// Gives each session with its last update, and separately whether any of its updates was a win.
// The two can differ: a win followed by a later update that is not one still counts as a win for
// the player.
const Sql kRecountSessions = {
    "recount_sessions",
    "SELECT s.id, s.user_id, s.level_id, s.started, u.id, u.hints, u.finished, u.time, u.timingfound,"
    " CASE WHEN EXISTS (SELECT 1 FROM updates w WHERE w.session_id = s.id AND w.finished = '1') THEN 1 ELSE 0 END"
    " FROM sessions s LEFT JOIN updates u ON u.id = (SELECT max(id) FROM updates WHERE session_id = s.id)"
    " WHERE s.id > $1 ORDER BY s.id LIMIT $2"};
// Each session's place among its player's sessions of the level, all at once.
const Sql kSetAttempts = {"set_attempts",
                          "UPDATE sessions SET attempt = r.n, catalogue = 0 FROM"
                          " (SELECT id, row_number() OVER (PARTITION BY coalesce(user_id, ''), level_id ORDER BY id)"
                          "  AS n FROM sessions) r WHERE sessions.id = r.id"};
// Rebuilds the players' rows from the sessions: how many there are, and whether any update of any
// of them was a win. Sessions without a user are grouped under '', the same key that a start uses.
// It is a plain insert, so player_levels must not hold those keys yet.
const Sql kInsertPlayers = {
    "insert_players",
    "INSERT INTO player_levels(user_id, level_id, sessions, won)"
    " SELECT coalesce(s.user_id, ''), s.level_id, count(*),"
    " max(CASE WHEN EXISTS (SELECT 1 FROM updates w WHERE w.session_id = s.id AND w.finished = '1') THEN 1 ELSE 0 END)"
    " FROM sessions s GROUP BY coalesce(s.user_id, ''), s.level_id"};

// The roller's statements (PostgreSQL: sets of ids as array texts). The queue rows of the
// first sessions queued, every row of each, so that an update still queued is never taken
// for one already counted.
const Sql kTakePending = {"take_pending",
                          "DELETE FROM sums_pending WHERE session_id IN (SELECT DISTINCT session_id"
                          " FROM sums_pending ORDER BY session_id LIMIT $1) RETURNING session_id, update_id"};
// One row per update, or a single row with null update columns for a session that has none. The
// order keeps a session's rows together, oldest update first, which the roller's inner loop
// depends on.
const Sql kPendingSessions = {
    "pending_sessions",
    "SELECT s.id, s.user_id, s.level_id, s.started, s.catalogue, s.attempt,"
    " u.id, u.hints, u.finished, u.time, u.timingfound FROM sessions s LEFT JOIN updates u ON u.session_id = s.id"
    " WHERE s.id = ANY(CAST($1 AS BIGINT[])) ORDER BY s.id, u.id"};
// The inner select turns a missing user into '' before joining, because player_levels stores such
// players under ''; a null would match no row.
const Sql kPendingPlayers = {"pending_players",
                             "SELECT p.user_id, p.level_id, p.sessions, p.won FROM player_levels p"
                             " JOIN (SELECT DISTINCT coalesce(user_id, '') AS u, level_id FROM sessions"
                             "       WHERE id = ANY(CAST($1 AS BIGINT[]))) k"
                             " ON p.user_id = k.u AND p.level_id = k.level_id"};
// The two arrays are unnested side by side, so the first id gets the first attempt and so on. They
// must have the same length and order.
const Sql kSetAttemptsOf = {"set_attempts_of",
                            "UPDATE sessions SET attempt = v.a"
                            " FROM unnest(CAST($1 AS BIGINT[]), CAST($2 AS BIGINT[])) AS v(id, a)"
                            " WHERE sessions.id = v.id"};
// Unlike the upserts of the sums, this one replaces the stored values. The caller reads the rows,
// works out the new totals and writes them back, so nothing else may change those rows in between.
const Sql kPlayerRows = {"player_rows",
                         "INSERT INTO player_levels(user_id, level_id, sessions, won) VALUES ($1, $2, $3, $4)"
                         " ON CONFLICT (user_id, level_id) DO UPDATE SET sessions = excluded.sessions,"
                         " won = excluded.won"};

// A number column, read as text; digits by hand (every view reads a row per level).
long long Number(const std::optional<std::string>& text) {
  // A null column counts as 0, and so does a text without leading digits. Reading stops at the
  // first character that is not a digit, so "12.5" gives 12.
  if (!text) return 0;
  const char* p = text->c_str();
  bool negative = *p == '-';
  if (negative) ++p;
  long long n = 0;
  // Once the number has reached 10^15 further digits are dropped. The largest result therefore
  // stays below 10^16, and the multiplication cannot overflow.
  for (; *p >= '0' && *p <= '9'; ++p)
    if (n < 1'000'000'000'000'000LL) n = n * 10 + (*p - '0');
  return negative ? -n : n;
}

// Keeps a missing value apart from an empty one: the first is stored as null, the second as ''.
SqlValue Text(const std::optional<std::string>& text) {
  if (!text) return std::monostate{};
  return *text;
}

// As with the parameters, a missing value becomes null and an empty text stays an empty string.
nlohmann::ordered_json Json(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

// `sql` ("... VALUES ($1, ..., $n) ON CONFLICT ...") for `rows` rows of `n` values each:
// one statement, so a post's sums are one round trip, and the rows stay in key order.
std::string ManyRows(const char* sql, int n, size_t rows) {
  // The first part ends just before the opening bracket of the value list, the last part starts
  // after the first closing bracket that follows. The statement must therefore contain "VALUES ("
  // and have no bracket inside that list. For n = 2 and two rows the middle becomes "($1, $2),
  // ($3, $4)", and whatever follows, such as ON CONFLICT, is kept.
  const std::string text = sql;
  const size_t values = text.find("VALUES (") + 7, end = text.find(')', values) + 1;
  std::string out = text.substr(0, values);
  for (size_t r = 0; r < rows; ++r) {
    out += r ? ", (" : "(";
    // Parameters are numbered straight through all rows: with n = 7 the second row starts at $8.
    for (int i = 1; i <= n; ++i) out += (i > 1 ? ", $" : "$") + std::to_string(int(r) * n + i);
    out += ")";
  }
  return out + text.substr(end);
}

// A histogram with at least one count that is not zero is written out, negative counts included,
// since a change may take sessions away. All zeros become '', which the upserts read as no change.
std::string HistogramParam(const Histogram& h) {
  for (long long n : h)
    if (n) return FormatHistogram(h);
  return std::string();  // nothing to add: the stored one is kept as it is
}

// Rows of `n` values for the statement `one`, sent many rows to a statement (in chunks, so
// that a statement stays within any database's limit of parameters: a rebuild has many).
class RowWriter {
 public:
  // Keeps references to the connection, the statement and the error text, so all three must
  // outlive the writer. There is no destructor that sends what is left: a caller has to end with
  // Flush, or the last rows are lost.
  RowWriter(SqlConnection& db, const Sql& one, int n, std::string& error) : db_(db), one_(one), n_(n), error_(error) {}
  // Each call must pass exactly n values in the order of the statement's parameters, because rows
  // are told apart only by counting. When 500 rows have gathered they are sent at once, so a false
  // result can concern rows added earlier. With 11 values a row that is at most 5500 parameters in
  // a statement.
  bool Add(std::initializer_list<SqlValue> values) {
    params_.insert(params_.end(), values);
    return params_.size() < kChunk * size_t(n_) || Flush();
  }
  bool Flush() {
    if (params_.empty()) return true;
    // Rows in one statement must have different keys: PostgreSQL refuses an ON CONFLICT DO UPDATE
    // that would touch the same row twice. The callers see to that by summing into maps before
    // they add rows.
    const size_t rows = params_.size() / size_t(n_);
    bool ok;
    // A single row goes out as the named statement itself; only several rows need a text made for
    // their number. That text is a local whose characters Sql merely points to, so it has to live
    // until Run returns.
    if (rows == 1) {
      ok = db_.Run(one_, params_, nullptr, nullptr, error_);
    } else {
      const std::string text = ManyRows(one_.text, n_, rows);
      ok = db_.Run(Sql{"", text.c_str()}, params_, nullptr, nullptr, error_);
    }
    // The rows are dropped after a failure too, so a second Flush does not send them again; the
    // caller has to give up on the first false.
    params_.clear();
    return ok;
  }

 private:
  static constexpr size_t kChunk = 500;
  SqlConnection& db_;
  const Sql& one_;
  int n_;
  std::string& error_;
  std::vector<SqlValue> params_;
};

// The values follow the key order of level_running: version, day, level. The day rows use another
// order, so this must only feed a writer made for kRunningLevelUpsert.
bool AddLevelRow(RowWriter& rows, long long catalogue, const std::string& day, long long level, const LevelSums& s) {
  return rows.Add({catalogue, day, level, s.plays, s.reported, s.wins, s.hints, s.players, s.firstWins, s.attempts,
                   HistogramParam(s.winTimes)});
}
// Likewise in the key order of place_running, for a writer made for kRunningPlaceUpsert.
bool AddPlaceRow(RowWriter& rows, long long catalogue, const std::string& day, long long level, int place,
                 const PlaceSums& s) {
  return rows.Add({catalogue, day, level, (long long)place, s.reported, s.found, HistogramParam(s.findTimes)});
}

// One day's changes to the running totals of one version (or of every version).
struct DayChange {
  std::map<long long, LevelSums> levels;
  // Keyed by level and place.
  std::map<std::pair<long long, int>, PlaceSums> places;
};

// The running totals from the day rows of `delta`: each day's change goes into that day's
// totals and every later day's of its version and of every version. A day the version had
// no totals for yet starts as a copy of the day before it.
bool ApplyRunning(SqlConnection& db, const SumsDelta& delta, std::string& error) {
  std::map<long long, std::map<std::string, DayChange>> changes;  // by version (-1 every one), by day
  for (const auto& [key, s] : delta.levels) {
    // The delta also carries the buckets for every day and every version. They are skipped because
    // the loop below adds each dated row to both its own version and the total of all versions;
    // taking the buckets as well would count it again.
    if (key.day.empty() || key.catalogue == kAllVersions) continue;
    for (long long c : {key.catalogue, kAllVersions}) changes[c][key.day].levels[key.levelId].Add(s);
  }
  for (const auto& [at, s] : delta.places) {
    const auto& [key, place] = at;
    if (key.day.empty() || key.catalogue == kAllVersions) continue;
    for (long long c : {key.catalogue, kAllVersions}) changes[c][key.day].places[{key.levelId, place}].Add(s);
  }
  // Both writers serve all versions in turn and may still hold rows when a version is finished.
  // That does no harm, because the next version's rows and copies have other keys.
  RowWriter levelRows(db, kRunningLevelUpsert, 11, error), placeRows(db, kRunningPlaceUpsert, 7, error);
  for (const auto& [catalogue, days] : changes) {
    std::vector<SqlRow> rows;
    // Only days from the first changed one onwards can be affected, since a running total does not
    // depend on what happens after it.
    if (!db.Run(kRunningDaysFrom, {catalogue, days.begin()->first}, &rows, nullptr, error)) return false;
    std::vector<std::string> kept;  // the version's days from the first one changed, in order
    for (const SqlRow& r : rows) kept.push_back(r[0].value_or(""));
    for (const auto& [day, change] : days) {
      // A day that has totals already needs no new row and just gets the change below.
      if (std::binary_search(kept.begin(), kept.end(), day)) continue;
      std::vector<SqlRow> before;
      // New days are taken in ascending order, and each is recorded before the next is looked at,
      // so a second new day finds the first one as its predecessor. All copies of a version are
      // made before any of its changes are added below. They therefore hold the old totals, and
      // the change reaches each day exactly once.
      if (!db.Run(kRunningDayBefore, {catalogue, day}, &before, nullptr, error) ||
          !db.Run(kAddRunningDay, {catalogue, day}, nullptr, nullptr, error))
        return false;
      // The row is there even when no earlier day exists, with null in it. The new day then starts
      // without any rows and gets only its own change.
      if (!before.empty() && before[0][0] &&
          (!db.Run(kCopyRunningLevels, {day, catalogue, *before[0][0]}, nullptr, nullptr, error) ||
           !db.Run(kCopyRunningPlaces, {day, catalogue, *before[0][0]}, nullptr, nullptr, error)))
        return false;
      // The list has to stay sorted, as both the search above and the loop below rely on it.
      kept.insert(std::lower_bound(kept.begin(), kept.end(), day), day);
    }
    // What each kept day gets, in key order.
    std::map<std::pair<std::string, long long>, LevelSums> levels;
    // Changes of several days that land in the same totals are summed here first, so each key is
    // sent once. That saves rows and keeps a statement from touching one row twice.
    std::map<std::tuple<std::string, long long, int>, PlaceSums> places;
    for (const auto& [day, change] : days) {
      // A change goes to its own day and all later ones. With totals for 05-01 and 05-04 and a
      // change on 05-02, the new 05-02 is copied from 05-01, then 05-02 and 05-04 both get the
      // change and 05-01 stays as it is.
      for (auto at = std::lower_bound(kept.begin(), kept.end(), day); at != kept.end(); ++at) {
        for (const auto& [level, s] : change.levels) levels[{*at, level}].Add(s);
        for (const auto& [place, s] : change.places) places[{*at, place.first, place.second}].Add(s);
      }
    }
    // Changes that cancel out are not written.
    for (const auto& [key, s] : levels)
      if (!s.Empty() && !AddLevelRow(levelRows, catalogue, key.first, key.second, s)) return false;
    for (const auto& [key, s] : places)
      if (!s.Empty() && !AddPlaceRow(placeRows, catalogue, std::get<0>(key), std::get<1>(key), std::get<2>(key), s))
        return false;
  }
  // Sends what the last chunks still hold; without it a small change would not be stored at all.
  return levelRows.Flush() && placeRows.Flush();
}

// `running`: keep the running totals too (a rebuild builds them after, from the day rows).
bool ApplyDelta(SqlConnection& db, const SumsDelta& delta, std::string& error, bool running = true) {
  // The two tables order their keys differently: places go by level, day and version, levels by
  // day, version and level. The value lists below follow each table's own order.
  RowWriter placeRows(db, kPlaceUpsert, 7, error), levelRows(db, kLevelUpsert, 11, error);
  for (const auto& [at, s] : delta.places) {
    const auto& [key, place] = at;
    if (!placeRows.Add({key.levelId, key.day, key.catalogue, (long long)place, s.reported, s.found,
                        HistogramParam(s.findTimes)}))
      return false;
  }
  if (!placeRows.Flush()) return false;
  for (const auto& [key, s] : delta.levels)
    if (!levelRows.Add({key.day, key.catalogue, key.levelId, s.plays, s.reported, s.wins, s.hints, s.players,
                        s.firstWins, s.attempts, HistogramParam(s.winTimes)}))
      return false;
  if (!levelRows.Flush()) return false;
  // The running totals get the same change as the day rows. If a caller leaves them out, they
  // disagree with the day rows until they are built anew, and date ranges would show it.
  return !running || ApplyRunning(db, delta, error);
}

// Expects the level id at index 0, the seven counts after it and the histogram at index 8. Further
// columns are ignored, which lets wider selects share it; the id is left to the caller.
LevelSums LevelRow(const SqlRow& row) {
  LevelSums s;
  s.plays = Number(row[1]);
  s.reported = Number(row[2]);
  s.wins = Number(row[3]);
  s.hints = Number(row[4]);
  s.players = Number(row[5]);
  s.firstWins = Number(row[6]);
  s.attempts = Number(row[7]);
  s.winTimes = ParseHistogram(row[8].value_or(""));
  return s;
}

}  // namespace

// The list is made on the first call and points to constants that live as long as the program.
// kPlayerRows is not in it: that statement serves only as the pattern for ManyRows and is not run
// under its own name.
const std::vector<const Sql*>& SharedStatements() {
  static const std::vector<const Sql*> all = {
      &kUseCatalogue, &kCatalogueNumber, &kVersions,  &kPlayerSession, &kInsertSession, &kSessionStored, &kInsertSessionAt, &kFindSession,
      &kInsertUpdate,    &kFirstWin,  &kLevelUpsert,   &kPlaceUpsert,   &kLevelsAt,
      &kAllLevels,   &kAllPlaces,     &kPageSessions,
      &kPageUpdates,  &kPageOrphans,     &kRecountSessions, &kSetAttempts, &kInsertPlayers,
      &kTakePending,  &kPendingSessions, &kPendingPlayers, &kSetAttemptsOf, &kRunningDaysFrom,
      &kRunningDayAtOrBefore, &kRunningDayBefore, &kRunningDaysIn, &kLevelsRange, &kPlacesRangeOf, &kAddRunningDay, &kCopyRunningLevels, &kCopyRunningPlaces,
      &kRunningLevelUpsert, &kRunningPlaceUpsert, &kRunningLevels, &kRunningPlacesOf, &kPlacesOf,
      &kRunningDaysToBuild, &kDayLevelsOf, &kDayPlacesOf};
  return all;
}

// Does in C++ what the upserts ask of tavrin_hist_add: both stored texts are parsed, added count
// by count and written back in the stored form.
std::string AddHistogramTexts(const std::string& a, const std::string& b) {
  Histogram h = ParseHistogram(a);
  AddHistogram(h, ParseHistogram(b));
  return FormatHistogram(h);
}

// Gives the number of a version and records the version first if it is new. Calling it again with
// the same version is harmless: the insert does nothing and the same number is read.
std::optional<long long> UseCatalogueIn(SqlConnection& db, const std::string& version, std::string& error) {
  std::vector<SqlRow> rows;
  if (!db.Run(kUseCatalogue, {version, LocalDateTimeNow()}, nullptr, nullptr, error) ||
      !db.Run(kCatalogueNumber, {version}, &rows, nullptr, error))
    return std::nullopt;
  if (rows.empty()) {
    error = "the catalogue version was not recorded";
    return std::nullopt;
  }
  return Number(rows[0][0]);
}

// Counts the player's session, stores the session with that count as its attempt, then adds it to
// the sums. No transaction is begun here; the steps belong together, so the caller has to hold one
// and undo it when nothing is returned. With an arrival, the id and the time come from it instead
// of from the database and the clock.
std::optional<long long> StartSessionIn(SqlConnection& db, long long catalogue, const std::optional<std::string>& userId,
                                        long long levelId, std::string& error, const Arrival* arrival) {
  std::vector<SqlRow> player, session;
  if (arrival) {
    // A replay cut short repeats its last post: the session and its sums are there already.
    if (!db.Run(kSessionStored, {arrival->sessionId}, &session, nullptr, error)) return std::nullopt;
    if (!session.empty()) return arrival->sessionId;
  }
  // A start stored late keeps the time it arrived, so it is counted in the day it belongs to and
  // not in the day it was stored.
  const std::string started = arrival ? arrival->when : LocalDateTimeNow();
  // Sessions without a user share the key '' here and so count as one player, while the session
  // row itself keeps the null.
  if (!db.Run(kPlayerSession, {userId.value_or(""), levelId}, &player, nullptr, error)) return std::nullopt;
  const long long attempt = player.empty() ? 1 : Number(player[0][0]);
  const bool stored =
      arrival ? db.Run(kInsertSessionAt, {Text(userId), levelId, started, catalogue, attempt, arrival->sessionId},
                       &session, nullptr, error)
              : db.Run(kInsertSession, {Text(userId), levelId, started, catalogue, attempt}, &session, nullptr, error);
  if (!stored) return std::nullopt;
  if (session.empty()) {
    error = "the session got no id";
    return std::nullopt;
  }
  const long long id = Number(session[0][0]);
  SumsDelta delta;
  // A new session has no update yet, so it goes into the sums as one that has not reported.
  // AddUpdateIn later takes it out in this same form.
  SessionFacts facts{levelId, DayOf(started), catalogue, std::nullopt};
  AddSession(delta, facts, 1);
  // Only the first attempt adds the player to the level's figures; someone who comes back for a
  // second session is not counted as a player again.
  if (attempt == 1) AddFirstPlay(delta, facts);
  if (!ApplyDelta(db, delta, error)) return std::nullopt;
  return id;
}

// Stores an update and moves its session in the sums from its previous state to the new one. As
// with a start, the reads and writes must share the caller's transaction, or two updates of one
// session could both take out the same old state.
bool AddUpdateIn(SqlConnection& db, const SessionUpdate& update, std::string& error, const Arrival* arrival) {
  // An id that is missing or not a number is no error: the lookup is skipped and the update is
  // stored without a session. An id that no session has ends the same way.
  const std::optional<long long> parsed = update.sessionId ? ParseDecimal(*update.sessionId) : std::nullopt;
  const long long id = parsed.value_or(0);
  std::vector<SqlRow> session;
  if (parsed && !db.Run(kFindSession, {id}, &session, nullptr, error)) return false;
  SumsDelta delta;
  if (!session.empty()) {
    const SqlRow& s = session[0];
    SessionFacts facts{Number(s[1]), DayOf(s[2].value_or("")), Number(s[3]), std::nullopt};
    // The update's id is null when the session has no update so far; the session was then counted
    // without one and has to be taken out without one.
    if (s[5]) facts.last = SessionUpdate{update.sessionId, s[6], s[7], s[8], s[9]};
    // A session is counted by its last update alone. It is taken out as it stood before and put
    // back with the new update, which leaves only the difference in the delta. The day, level and
    // version are those of the start, so both steps hit the same buckets, even if the update comes
    // days later.
    AddSession(delta, facts, -1);
    facts.last = update;
    AddSession(delta, facts, 1);
    if (IsWin(facts.last)) {
      long long changed = 0;
      // The database decides whether this is the first win: a player who wins the level again
      // changes no row and adds nothing. The user is given as '' when missing, as it was at the
      // start.
      if (!db.Run(kFirstWin, {s[0].value_or(""), facts.levelId}, nullptr, &changed, error)) return false;
      // Sessions from before the sums were kept have their place counted at the upgrade.
      if (changed == 1) AddFirstWin(delta, facts, s[4] ? Number(s[4]) : 1);
    }
  }
  SqlValue sessionValue;
  // Otherwise it stays null, which is how an update without a session is marked and later found
  // for listing.
  if (!session.empty()) sessionValue = id;
  std::vector<SqlValue> params = {sessionValue,
                                  Text(update.sessionId),
                                  Text(update.hints),
                                  Text(update.finished),
                                  Text(update.time),
                                  Text(update.timingfound),
                                  arrival ? arrival->when : LocalDateTimeNow()};
  // Must come after the session was read: once this row is stored, the lookup would return it as
  // the last update, and the state to take out would be lost.
  if (!db.Run(kInsertUpdate, params, nullptr, nullptr, error)) return false;
  // For an update without a session the delta is empty and nothing is written to the sums.
  return ApplyDelta(db, delta, error);
}

// Lists in two stretches: first the sessions by id, each with its updates, then the updates
// without a session. The cursor tells which stretch to go on with, and a page may hold the end of
// the first and the beginning of the second.
std::optional<SessionPage> ListSessionsIn(SqlConnection& db, const SessionCursor& after, int limit,
                                          std::string& error) {
  SessionPage page;
  if (limit < 1) limit = 1;
  // A cursor with afterOrphan set means that the sessions are done, even when its value is 0.
  if (!after.afterOrphan) {
    std::vector<SqlRow> sessions, updates;
    if (!db.Run(kPageSessions, {after.afterSession, (long long)limit}, &sessions, nullptr, error))
      return std::nullopt;
    if (!sessions.empty()) {
      const long long last = Number(sessions.back()[0]);
      // Reads the updates up to the last session of this page, so the two lists cover the same
      // range of ids.
      if (!db.Run(kPageUpdates, {after.afterSession, last}, &updates, nullptr, error)) return std::nullopt;
      size_t u = 0;
      for (const SqlRow& s : sessions) {
        const long long sid = Number(s[0]);
        nlohmann::ordered_json entry = {{"id", sid},
                                        {"userId", Json(s[1])},
                                        {"levelId", Number(s[2])},
                                        {"started", Json(s[3])},
                                        {"updates", nlohmann::ordered_json::array()}};
        // Both lists are in order of session id, so one index moving forward is enough. A session
        // without updates does not move it and keeps its empty array.
        for (; u < updates.size() && Number(updates[u][0]) == sid; ++u)
          entry["updates"].push_back({{"hints", Json(updates[u][1])},
                                      {"finished", Json(updates[u][2])},
                                      {"time", Json(updates[u][3])},
                                      {"timingfound", Json(updates[u][4])},
                                      {"received", Json(updates[u][5])}});
        page.sessions.push_back(std::move(entry));
      }
      // A full page may or may not be the last one, so it ends here and the next call finds out.
      if (int(sessions.size()) == limit) {
        page.next = SessionCursor{last, std::nullopt};
        return page;
      }
    }
    // Fewer sessions than asked for means there are no more, and the rest of the page goes to the
    // stray updates: with a limit of 10 and 7 sessions, up to 3 follow.
    limit -= int(sessions.size());
    if (limit == 0) {
      page.next = SessionCursor{0, 0};
      return page;
    }
  }
  std::vector<SqlRow> orphans;
  const long long afterOrphan = after.afterOrphan.value_or(0);
  if (!db.Run(kPageOrphans, {afterOrphan, (long long)limit}, &orphans, nullptr, error)) return std::nullopt;
  for (const SqlRow& o : orphans) {
    nlohmann::ordered_json update = {{"sessionId", Json(o[1])},   {"hints", Json(o[2])},
                                     {"finished", Json(o[3])},    {"time", Json(o[4])},
                                     {"timingfound", Json(o[5])}, {"received", Json(o[6])}};
    // Each stray update is shown as an entry of its own with id 0 and no user, level or start, so
    // the reader meets the same shape throughout.
    page.sessions.push_back({{"id", 0},
                             {"userId", nullptr},
                             {"levelId", nullptr},
                             {"started", nullptr},
                             {"updates", nlohmann::ordered_json::array({update})}});
  }
  // If the last page happens to be exactly full, a cursor is still given and the following page is
  // empty.
  if (int(orphans.size()) == limit) page.next = SessionCursor{0, Number(orphans.back()[0])};
  return page;
}

namespace {

// The two days of running totals a date range is the difference of: the last day with totals
// up to its end, and the last before its start (none: from the first day).
struct RangeDays {
  // Either may be unset: no day with totals up to the range's end, or none before its start. They
  // are also left unset when the range is read by its day rows, so ByDay has to be asked first.
  std::optional<std::string> through, before;
  long long inside = 0;  // days with sessions in the range
  std::string from, to;  // the range's ends, '0000-00-00' and '9999-99-99' when open
  SqlValue version;      // null for every version
  // Whether its day rows are fewer to read than two days of totals.
  bool ByDay() const { return inside <= 2; }
};

// Finds how to read a range. Say a version has sessions on 05-01, 05-04, 05-09, 05-18 and 05-25,
// and the range is 05-03 to 05-20: three days lie inside, the last one up to the end is 05-18 and
// the last before the start is 05-01. The totals of 05-18 less those of 05-01 are the sums of the
// three days.
bool RangeDaysOf(SqlConnection& db, const FigureQuery& query, RangeDays& days, std::string& error) {
  const long long catalogue = query.catalogue.value_or(kAllVersions);
  // An open end is replaced by a text that sorts before or after every real date, so the same
  // statements serve open and closed ranges.
  days.from = query.from.empty() ? "0000-00-00" : query.from;
  days.to = query.to.empty() ? "9999-99-99" : query.to;
  if (query.catalogue) days.version = *query.catalogue;
  std::vector<SqlRow> inside, through, before;
  if (!db.Run(kRunningDaysIn, {catalogue, days.from, days.to}, &inside, nullptr, error)) return false;
  if (!inside.empty()) days.inside = Number(inside[0][0]);
  // With at most two days the day rows are read, and the two lookups below are not needed.
  if (days.ByDay()) return true;
  if (!db.Run(kRunningDayAtOrBefore, {catalogue, days.to}, &through, nullptr, error)) return false;
  // A range without a start counts from the first day, so there is nothing to subtract.
  if (!query.from.empty() && !db.Run(kRunningDayBefore, {catalogue, query.from}, &before, nullptr, error))
    return false;
  if (!through.empty()) days.through = through[0][0];
  if (!before.empty()) days.before = before[0][0];
  return true;
}

// One given end is enough; without either, the bucket for every day answers directly.
bool IsRange(const FigureQuery& query) { return !query.from.empty() || !query.to.empty(); }

// The levels in id order. The rows come in key order from SQLite; PostgreSQL, asked for no
// order, reads the rows as they lie rather than sorting them, and the ids are sorted here
// (the sums themselves moved once).
std::vector<std::pair<long long, LevelSums>> InIdOrder(std::vector<std::pair<long long, LevelSums>> levels) {
  auto byId = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (std::is_sorted(levels.begin(), levels.end(), byId)) return levels;
  std::vector<std::pair<long long, size_t>> order;
  order.reserve(levels.size());
  for (size_t i = 0; i < levels.size(); ++i) order.emplace_back(levels[i].first, i);
  // The pairs are small, so sorting them is cheap; the index then says where each level's sums are
  // to be moved from.
  std::sort(order.begin(), order.end());
  std::vector<std::pair<long long, LevelSums>> sorted;
  sorted.reserve(levels.size());
  for (const auto& [id, at] : order) sorted.push_back(std::move(levels[at]));
  return sorted;
}

// `first` is the index of the reported column, which differs between selects; found and the
// histogram must follow it directly.
PlaceSums PlaceRow(const SqlRow& row, size_t first) {
  PlaceSums s;
  s.reported = Number(row[first]);
  s.found = Number(row[first + 1]);
  s.findTimes = ParseHistogram(row[first + 2].value_or(""));
  return s;
}

}  // namespace

// Takes one of three ways: without dates the ready bucket, for up to two days with sessions their
// day rows, otherwise the difference of two days of running totals. The result is in id order
// whichever way is taken, and no value is returned only when a read fails.
std::optional<std::vector<std::pair<long long, LevelSums>>> ReadLevelSumsIn(SqlConnection& db,
                                                                             const FigureQuery& query,
                                                                             std::string& error) {
  std::vector<std::pair<long long, LevelSums>> out;
  out.reserve(4096);
  auto keep = [&](const SqlRow& row) { out.emplace_back(Number(row[0]), LevelRow(row)); };
  if (!IsRange(query)) {
    if (!db.RunEach(kLevelsAt, {kAllDays, query.catalogue.value_or(kAllVersions)}, keep, error)) return std::nullopt;
    return InIdOrder(std::move(out));
  }
  RangeDays days;
  if (!RangeDaysOf(db, query, days, error)) return std::nullopt;
  if (days.ByDay()) {
    // A level's rows of each day and version, summed into its one entry.
    std::unordered_map<long long, size_t> at;
    if (!db.RunEach(
            kLevelsRange, {days.from, days.to, days.version},
            [&](const SqlRow& row) {
              // Rows of a level can come far apart, so the map remembers where its entry is. It
              // holds an index and not a pointer, because the vector may move its entries as it
              // grows.
              const long long id = Number(row[0]);
              auto [it, added] = at.emplace(id, out.size());
              if (added) out.emplace_back(id, LevelSums{});
              out[it->second].second.Add(LevelRow(row));
            },
            error))
      return std::nullopt;
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
  }
  // Equal days mean that nothing happened between them, so the difference is empty and need not be
  // read.
  if (!days.through || days.through == days.before) return out;
  const long long catalogue = query.catalogue.value_or(kAllVersions);
  if (!db.RunEach(kRunningLevels, {catalogue, *days.through}, keep, error)) return std::nullopt;
  out = InIdOrder(std::move(out));
  if (days.before) {
    // Every level of the earlier day is in the later one: the totals only grow in levels.
    auto at = out.begin();
    if (!db.RunEach(
            kRunningLevels, {catalogue, *days.before},
            [&](const SqlRow& row) {
              // The rows may come in any order, so each is searched for in the whole sorted list.
              // A level with 40 plays up to the end and 25 before the start is left with 15.
              const long long id = Number(row[0]);
              at = std::lower_bound(out.begin(), out.end(), id, [](const auto& e, long long n) { return e.first < n; });
              if (at != out.end() && at->first == id) at->second.Add(LevelRow(row), -1);
            },
            error))
      return std::nullopt;
    // Levels played before the range but not in it come out as zero and are removed, so the result
    // lists the same levels as the day rows would.
    out.erase(std::remove_if(out.begin(), out.end(), [](const auto& e) { return e.second.Empty(); }), out.end());
  }
  return out;
}

// Follows the same three ways as the level sums, for the places of the given levels. A level
// without any rows is missing from the map; the others have a list indexed by place number.
std::optional<std::map<long long, std::vector<PlaceSums>>> ReadPlacesIn(SqlConnection& db, const FigureQuery& query,
                                                                        const std::vector<long long>& levels,
                                                                        std::string& error) {
  std::map<long long, std::vector<PlaceSums>> out;
  // Without levels there is nothing to ask for, and the database is not touched.
  if (levels.empty()) return out;
  std::string list = "[";
  for (long long id : levels) list += (list.size() > 1 ? "," : "") + std::to_string(id);
  list += "]";
  // Makes the row handler for either direction: +1 adds a row, -1 takes it away, so both days of a
  // range go through the same code.
  auto add = [&](long long sign) {
    return [&out, sign](const SqlRow& row) {
      const long long k = Number(row[1]);
      // The place number decides how long the list gets, so numbers outside 0 to 63 are skipped
      // before it is used as an index.
      if (k < 0 || k >= 64) return;
      std::vector<PlaceSums>& places = out[Number(row[0])];
      // Grows the list up to the place at hand; places in between without a row stay as empty
      // sums.
      if (places.size() <= size_t(k)) places.resize(size_t(k) + 1);
      places[size_t(k)].Add(PlaceRow(row, 2), sign);
    };
  };
  const long long catalogue = query.catalogue.value_or(kAllVersions);
  if (!IsRange(query)) {
    if (!db.RunEach(kPlacesOf, {kAllDays, catalogue, list}, add(1), error)) return std::nullopt;
    return out;
  }
  RangeDays days;
  if (!RangeDaysOf(db, query, days, error)) return std::nullopt;
  if (days.ByDay()) {
    if (!db.RunEach(kPlacesRangeOf, {list, days.from, days.to, days.version}, add(1), error)) return std::nullopt;
    return out;
  }
  if (!days.through || days.through == days.before) return out;
  // The later day is added first and the earlier one taken off. Places that come out as zero stay
  // in the list, because their position in it is their number.
  if (!db.RunEach(kRunningPlacesOf, {catalogue, *days.through, list}, add(1), error) ||
      (days.before && !db.RunEach(kRunningPlacesOf, {catalogue, *days.before, list}, add(-1), error)))
    return std::nullopt;
  return out;
}

// A level without figures gives an empty list; no value at all means that the read failed.
std::optional<std::vector<PlaceSums>> ReadPlaceSumsIn(SqlConnection& db, long long levelId, const FigureQuery& query,
                                                      std::string& error) {
  auto places = ReadPlacesIn(db, query, {levelId}, error);
  if (!places) return std::nullopt;
  auto it = places->find(levelId);
  return it == places->end() ? std::vector<PlaceSums>{} : std::move(it->second);
}

// Three reads in a row, and the first failure ends the call with nothing. They describe the same
// moment only if the caller has the connection in a transaction that holds one view of the data.
std::optional<ViewSums> ReadViewIn(SqlConnection& db, const FigureQuery& query,
                                   const std::vector<long long>& placeLevels, std::string& error) {
  ViewSums view;
  auto levels = ReadLevelSumsIn(db, query, error);
  if (!levels) return std::nullopt;
  view.levels = std::move(*levels);
  auto versions = CatalogueVersionsIn(db, error);
  if (!versions) return std::nullopt;
  view.versions = std::move(*versions);
  auto places = ReadPlacesIn(db, query, placeLevels, error);
  if (!places) return std::nullopt;
  view.places = std::move(*places);
  return view;
}

// Needs the running tables to be empty: the days are plainly inserted, and the upserts would add
// the totals on top of rows already there.
bool BuildRunningIn(SqlConnection& db, std::string& error) {
  // A day at a time, in order: each version's totals so far, and every version's, written
  // out whole for each day the version had sessions.
  std::vector<SqlRow> dayRows;
  if (!db.Run(kRunningDaysToBuild, {}, &dayRows, nullptr, error)) return false;
  // These maps are not cleared between days: after each day they hold the totals up to and
  // including it.
  std::map<long long, std::map<long long, LevelSums>> levels;  // by version (-1 every one), level
  std::map<long long, std::map<std::pair<long long, int>, PlaceSums>> places;
  RowWriter levelRows(db, kRunningLevelUpsert, 11, error), placeRows(db, kRunningPlaceUpsert, 7, error),
      dayRowsOut(db, kAddRunningDay, 2, error);
  for (const SqlRow& d : dayRows) {
    const std::string day = d[0].value_or("");
    // Collects the versions that had sessions on this day. The total of all versions is among them
    // from the start, since the day is listed only because something was played.
    std::set<long long> versions = {kAllVersions};
    if (!db.RunEach(
            kDayLevelsOf, {day},
            [&](const SqlRow& row) {
              const long long c = Number(row[0]);
              versions.insert(c);
              // Dropping the version column moves the level id to index 0, where LevelRow expects
              // the columns to begin. The id itself is still read from the full row, at index 1.
              LevelSums s = LevelRow(std::vector<std::optional<std::string>>(row.begin() + 1, row.end()));
              levels[c][Number(row[1])].Add(s);
              levels[kAllVersions][Number(row[1])].Add(s);
            },
            error) ||
        !db.RunEach(
            kDayPlacesOf, {day},
            [&](const SqlRow& row) {
              const long long c = Number(row[0]);
              const std::pair<long long, int> at{Number(row[1]), int(Number(row[2]))};
              PlaceSums s = PlaceRow(row, 3);
              places[c][at].Add(s);
              places[kAllVersions][at].Add(s);
            },
            error))
      return false;
    // Writes all levels so far, not just those of the day: if a version has level 5 on its first
    // day and level 9 on its second, the second day gets rows for both. Reading one day's rows is
    // then enough for everything up to it.
    for (long long c : versions) {
      if (!dayRowsOut.Add({c, day})) return false;
      for (const auto& [level, s] : levels[c])
        if (!AddLevelRow(levelRows, c, day, level, s)) return false;
      for (const auto& [at, s] : places[c])
        if (!AddPlaceRow(placeRows, c, day, at.first, at.second, s)) return false;
    }
  }
  // The writers are shared by all days, so only here is it certain that everything was sent.
  return levelRows.Flush() && placeRows.Flush() && dayRowsOut.Flush();
}

std::optional<std::vector<CatalogueVersion>> CatalogueVersionsIn(SqlConnection& db, std::string& error) {
  std::vector<SqlRow> rows;
  if (!db.Run(kVersions, {}, &rows, nullptr, error)) return std::nullopt;
  std::vector<CatalogueVersion> versions;
  for (const SqlRow& row : rows) versions.push_back({Number(row[0]), row[1].value_or(""), row[2].value_or("")});
  return versions;
}

// Reads both tables whole, the buckets for every day and every version included, into the same
// form that a delta has. The sums are thus keyed alike whether they were stored or just counted.
std::optional<SumsDelta> AllSumsIn(SqlConnection& db, std::string& error) {
  std::vector<SqlRow> levels, places;
  if (!db.Run(kAllLevels, {}, &levels, nullptr, error) || !db.Run(kAllPlaces, {}, &places, nullptr, error))
    return std::nullopt;
  SumsDelta all;
  for (const SqlRow& row : levels)
    all.levels[BucketKey{Number(row[0]), row[9].value_or(""), Number(row[10])}] = LevelRow(row);
  for (const SqlRow& row : places) {
    PlaceSums s;
    s.reported = Number(row[4]);
    s.found = Number(row[5]);
    s.findTimes = ParseHistogram(row[6].value_or(""));
    all.places[{BucketKey{Number(row[0]), row[1].value_or(""), Number(row[2])}, int(Number(row[3]))}] = s;
  }
  return all;
}

// Counts all sessions anew and fills the sums and the players' rows from them. The sums and
// player_levels must be empty beforehand, because the sums are added to what is there and the
// players are plainly inserted. The running totals are not touched; BuildRunningIn makes them from
// the day rows written here.
bool RebuildSumsIn(SqlConnection& db, std::string& error) {
  Recount recount;
  const long long kPage = 5000;
  for (long long after = 0;;) {
    std::vector<SqlRow> rows;
    if (!db.Run(kRecountSessions, {after, kPage}, &rows, nullptr, error)) return false;
    for (const SqlRow& r : rows) {
      // Every session is counted under version 0, and the update below writes that same 0 into the
      // sessions. The two must agree: a later update takes its session out of the bucket that the
      // stored version names.
      SessionFacts facts{Number(r[2]), DayOf(r[3].value_or("")), 0, std::nullopt};
      if (r[4]) facts.last = SessionUpdate{std::nullopt, r[5], r[6], r[7], r[8]};
      // Sessions are passed in id order, and the last argument says whether any update was a win,
      // not just the last one.
      recount.Session(r[1], facts, Number(r[9]) == 1);
      after = Number(r[0]);
    }
    // A short page is the last. When the count is an exact multiple of the page size, one more
    // read comes back empty and ends the loop.
    if ((long long)rows.size() < kPage) break;
  }
  if (!db.Run(kSetAttempts, {}, nullptr, nullptr, error) || !db.Run(kInsertPlayers, {}, nullptr, nullptr, error))
    return false;
  return ApplyDelta(db, recount.Sums(), error, false);
}

// Brings up to the given number of queued sessions into the sums and reports in `rolled` how many
// it handled. It does for many posts at once what StartSessionIn and AddUpdateIn do for one, and
// has to arrive at the same sums.
bool RollPendingIn(SqlConnection& db, long long sessions, long long& rolled, std::string& error) {
  rolled = 0;
  std::vector<SqlRow> taken;
  // Taking the rows deletes them from the queue. If a later step fails, the caller's transaction
  // must be undone, or these posts would be missing from the sums for good.
  if (!db.Run(kTakePending, {sessions}, &taken, nullptr, error)) return false;
  if (taken.empty()) return true;
  std::set<long long> started, updated;  // sessions queued as new; updates queued
  std::set<long long> ids;
  for (const SqlRow& r : taken) {
    const long long session = Number(r[0]);
    ids.insert(session);
    // A queue row without an update id stands for the start of the session.
    if (r[1])
      updated.insert(Number(r[1]));
    else
      started.insert(session);
  }
  // Writes numbers as the text of a PostgreSQL array, such as "{4,7}".
  auto array = [](const auto& numbers) {
    std::string text = "{";
    for (long long n : numbers) text += (text.size() > 1 ? "," : "") + std::to_string(n);
    return text + "}";
  };
  const std::string idArray = array(ids);
  std::vector<SqlRow> rows, players;
  if (!db.Run(kPendingSessions, {idArray}, &rows, nullptr, error) ||
      !db.Run(kPendingPlayers, {idArray}, &players, nullptr, error))
    return false;
  // `known` holds the players as stored, `changed` the ones this batch has worked on, which are
  // written back at the end.
  std::map<std::pair<std::string, long long>, Recount::Player> known, changed;
  for (const SqlRow& p : players) known[{p[0].value_or(""), Number(p[1])}] = {Number(p[2]), Number(p[3]) == 1};
  SumsDelta delta;
  std::vector<long long> attemptIds, attempts;
  // Sessions in id order, as a recount takes them; each one's rows are its updates in order.
  for (size_t i = 0; i < rows.size();) {
    const SqlRow& s = rows[i];
    const long long id = Number(s[0]);
    // A session whose start is still queued is in no sum yet, so there is nothing to take out for
    // it.
    const bool isNew = started.count(id) > 0;
    SessionFacts facts{Number(s[2]), DayOf(s[3].value_or("")), Number(s[4]), std::nullopt};
    // `counted` becomes the last update that is already in the sums and `last` the last one of
    // all. With update 10 counted and 11 and 12 queued, the session is taken out as of 10 and put
    // back as of 12; 11 only matters for the win.
    std::optional<SessionUpdate> counted, last;
    bool win = false;  // a win not yet looked at for the player's first
    for (; i < rows.size() && Number(rows[i][0]) == id; ++i) {
      const SqlRow& u = rows[i];
      // The single row of a session without updates has no update id and carries nothing to look
      // at.
      if (!u[6]) continue;
      SessionUpdate update{std::to_string(id), u[7], u[8], u[9], u[10]};
      const bool queued = updated.count(Number(u[6])) > 0;
      if (!isNew && !queued) counted = update;
      // Each update not yet counted is checked, so a win followed in the same batch by an update
      // that is not one still gives the player the first win.
      if (isNew || queued) win = win || IsWin(update);
      last = update;
    }
    const auto key = std::make_pair(s[1].value_or(""), facts.levelId);
    auto at = changed.find(key);
    // A player without a stored row starts with no sessions and no win. Later sessions of the same
    // player in this batch find the entry already changed and go on counting from it.
    if (at == changed.end()) at = changed.emplace(key, known[key]).first;
    Recount::Player& player = at->second;
    long long attempt = s[5] ? Number(s[5]) : 1;
    if (isNew) {
      // The attempt is the player's count after adding this session: with 2 sessions stored it
      // becomes 3, and another new one in the batch gets 4. Because sessions come in id order, the
      // numbers follow that order too.
      attempt = ++player.sessions;
      attemptIds.push_back(id);
      attempts.push_back(attempt);
      if (attempt == 1) AddFirstPlay(delta, facts);
    } else {
      // The session is in the sums already, in the state of its last counted update or without
      // one, and is taken out in just that state.
      SessionFacts before = facts;
      before.last = counted;
      AddSession(delta, before, -1);
    }
    facts.last = last;
    AddSession(delta, facts, 1);
    // The flag is set in the shared entry, so a second win of the same player in this batch is not
    // taken for a first one.
    if (win && !player.won) {
      player.won = true;
      AddFirstWin(delta, facts, attempt);
    }
    ++rolled;
  }
  // The attempts could not be known when the sessions were stored, as they are numbered here. Both
  // lists were filled together, so their positions match.
  if (!attemptIds.empty() &&
      !db.Run(kSetAttemptsOf, {array(attemptIds), array(attempts)}, nullptr, nullptr, error))
    return false;
  std::vector<SqlValue> params;
  // Sends the gathered players in one statement of at most 500 rows. The map holds each player and
  // level once, so no row is touched twice.
  auto flushPlayers = [&] {
    if (params.empty()) return true;
    const std::string text = ManyRows(kPlayerRows.text, 4, params.size() / 4);
    const bool ok = db.Run(Sql{"", text.c_str()}, params, nullptr, nullptr, error);
    params.clear();
    return ok;
  };
  for (const auto& [key, player] : changed) {
    // These are complete totals and not changes, which is what kPlayerRows expects.
    params.insert(params.end(), {key.first, key.second, player.sessions, (long long)(player.won ? 1 : 0)});
    if (params.size() >= 500 * 4 && !flushPlayers()) return false;
  }
  if (!flushPlayers()) return false;
  return ApplyDelta(db, delta, error);
}

// The letter in front tells the two stretches of the listing apart: "42" goes on after session 42,
// "o15" after the stray update 15.
std::string SessionCursor::Text() const {
  if (afterOrphan) return "o" + std::to_string(*afterOrphan);
  return std::to_string(afterSession);
}

// Reads back what Text writes. An empty text starts from the beginning; a negative number or
// anything that is not a number gives no cursor, so the caller can tell a bad one from a fresh
// start.
std::optional<SessionCursor> SessionCursor::Parse(const std::string& text) {
  if (text.empty()) return SessionCursor{};
  if (text[0] == 'o') {
    auto n = ParseDecimal(std::string_view(text).substr(1));
    if (!n || *n < 0) return std::nullopt;
    return SessionCursor{0, *n};
  }
  auto n = ParseDecimal(text);
  if (!n || *n < 0) return std::nullopt;
  return SessionCursor{*n, std::nullopt};
}

}  // namespace devserver
