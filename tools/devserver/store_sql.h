// What both back ends of SessionStore do the same way: the statements of a start, an update,
// a page of the listing and the dashboard's sums, written once in SQL both databases take
// ($1... parameters, CAST, ON CONFLICT, RETURNING), run through one connection inside a
// transaction the back end opened.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "session_store.h"

namespace devserver {

// A statement's parameters appear in its text in their order ($1 first, then $2...): SQLite
// takes $1 as a name and numbers the names as they first appear.
struct Sql {
  const char* name;  // "" for a statement made for one call (run without preparing)
  const char* text;
  const char* postgresText = nullptr;  // where PostgreSQL needs another form (row locks)
};

using SqlValue = std::variant<std::monostate, long long, std::string>;
using SqlRow = std::vector<std::optional<std::string>>;

// One connection, inside a transaction.
class SqlConnection {
 public:
  virtual ~SqlConnection() = default;
  // Runs `sql`; its rows into `rows` and the rows it changed into `changed`, when asked.
  virtual bool Run(const Sql& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows,
                   long long* changed, std::string& error) = 0;
  // Runs `sql` and hands each row to `each` as it is read, one row held at a time.
  virtual bool RunEach(const Sql& sql, const std::vector<SqlValue>& params,
                       const std::function<void(const SqlRow&)>& each, std::string& error) = 0;
};

// Every statement below, for a back end that prepares them when a connection opens.
const std::vector<const Sql*>& SharedStatements();

// The schema step that adds the sums' tables, for each database (the histogram function is
// the back end's own: registered with SQLite, created in PostgreSQL).
extern const char* kSumsSchemaSqlite;
extern const char* kSumsSchemaPostgres;

// The schema step that adds the running totals date ranges read (and BuildRunningIn fills).
extern const char* kRunningSchemaSqlite;
extern const char* kRunningSchemaPostgres;

// The steps of each call, inside the caller's transaction.
std::optional<long long> UseCatalogueIn(SqlConnection& db, const std::string& version, std::string& error);
// A start and an update with their sums, in one transaction (SQLite; PostgreSQL queues the
// sums, below). With `arrival`, a start stored later under the id it was answered with
// (nothing counted when that session is stored already).
std::optional<long long> StartSessionIn(SqlConnection& db, long long catalogue, const std::optional<std::string>& userId,
                                        long long levelId, std::string& error, const Arrival* arrival = nullptr);
bool AddUpdateIn(SqlConnection& db, const SessionUpdate& update, std::string& error, const Arrival* arrival = nullptr);
std::optional<SessionPage> ListSessionsIn(SqlConnection& db, const SessionCursor& after, int limit,
                                          std::string& error);
std::optional<std::vector<std::pair<long long, LevelSums>>> ReadLevelSumsIn(SqlConnection& db,
                                                                             const FigureQuery& query,
                                                                             std::string& error);
std::optional<std::vector<PlaceSums>> ReadPlaceSumsIn(SqlConnection& db, long long levelId, const FigureQuery& query,
                                                      std::string& error);
std::optional<std::map<long long, std::vector<PlaceSums>>> ReadPlacesIn(SqlConnection& db, const FigureQuery& query,
                                                                        const std::vector<long long>& levels,
                                                                        std::string& error);
std::optional<ViewSums> ReadViewIn(SqlConnection& db, const FigureQuery& query,
                                   const std::vector<long long>& placeLevels, std::string& error);
std::optional<std::vector<CatalogueVersion>> CatalogueVersionsIn(SqlConnection& db, std::string& error);
std::optional<SumsDelta> AllSumsIn(SqlConnection& db, std::string& error);
// Builds every sum, and each session's place among its player's plays, from the sessions
// already stored: once, when a database made before the sums were kept is brought up to date.
bool RebuildSumsIn(SqlConnection& db, std::string& error);
// Builds the running totals from the day rows of the sums: once, when a database made before
// they were kept is brought up to date (after RebuildSumsIn, for one older still).
bool BuildRunningIn(SqlConnection& db, std::string& error);

// PostgreSQL keeps a post's sums apart from the post: each start and each update counted in
// the sums goes into sums_pending in the post's own statement, and one roller at a time
// folds the queue into the sums. The schema step that adds the queue:
extern const char* kPendingSchemaPostgres;
// Folds the queued posts of up to `sessions` sessions into the sums (their attempts, the
// players' rows and the sums written, their queue rows taken); `rolled` says how many
// sessions were. PostgreSQL only (its arrays), inside a REPEATABLE READ transaction.
bool RollPendingIn(SqlConnection& db, long long sessions, long long& rolled, std::string& error);

// The sum of two stored histograms, element by element (the SQL function tavrin_hist_add).
std::string AddHistogramTexts(const std::string& a, const std::string& b);

}  // namespace devserver
