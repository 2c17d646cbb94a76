// Preferences in a real SQLite file: values and types, reopening, hostile keys, open errors,
// acknowledged writes surviving a killed writer, and transactions that are all or nothing.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "services/context.h"
#include "services/portable/prefs_sqlite.h"
#include "services/prefs.h"

namespace {
namespace fs = std::filesystem;
using platform::OpenSqlitePrefs;

class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tavrin-prefs-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    path = (dir / "prefs.db").string();
    context.log.SetEcho(false);
  }
  void TearDown() override { fs::remove_all(dir); }

  // One text result of `sql` on the file, read with a separate connection.
  std::string Query(const std::string& sql) {
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return result;
  }

  static std::string ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // An error line since `from` that holds every one of `parts`.
  bool LoggedError(int64_t from, std::initializer_list<std::string> parts) {
    for (const auto& line : context.log.Since(from)) {
      if (line.level != platform::LogLevel::Error) continue;
      bool all = true;
      for (const auto& part : parts) all = all && line.text.find(part) != std::string::npos;
      if (all) return true;
    }
    return false;
  }

  platform::Context context;
  fs::path dir;
  std::string path;
};

TEST_F(PrefsTest, KeepsIntegersAndTextsApartAndSurvivesReopening) {
  {
    auto prefs = OpenSqlitePrefs(path);
    EXPECT_FALSE(prefs->HasKey("Key_Amount"));
    EXPECT_EQ(prefs->GetInt("Key_Amount", 5), 5);
    prefs->SetInt("Key_Amount", 3);
    prefs->SetInt("Low", INT_MIN);
    prefs->SetInt("High", INT_MAX);
    prefs->SetString("TavrinUserId", "abc-123");
    prefs->SetString("Empty", "");
    prefs->SetString("Odd", std::string("é\0x\n", 5));
    prefs->SetString("Changes", "text first");
    prefs->SetInt("Changes", 9);  // a new type replaces the old value
    prefs->SetInt("Gone", 1);
    prefs->DeleteKey("Gone");
    prefs->DeleteKey("Never there");

    EXPECT_EQ(prefs->GetInt("Key_Amount"), 3);
    EXPECT_EQ(prefs->GetString("Key_Amount", "fb"), "fb");  // an integer is not a text
    EXPECT_EQ(prefs->GetInt("TavrinUserId", -1), -1);       // nor a text an integer
    EXPECT_EQ(prefs->GetString("Changes", "fb"), "fb");
    EXPECT_TRUE(prefs->HasKey("Empty"));
    EXPECT_EQ(prefs->GetString("Empty", "fb"), "");
  }
  auto prefs = OpenSqlitePrefs(path);
  std::map<std::string, platform::PrefValue> expected = {{"Key_Amount", 3}, {"Low", INT_MIN},
                                                         {"High", INT_MAX}, {"TavrinUserId", "abc-123"},
                                                         {"Empty", ""},     {"Odd", std::string("é\0x\n", 5)},
                                                         {"Changes", 9}};
  EXPECT_EQ(prefs->All(), expected);
  EXPECT_FALSE(prefs->HasKey("Gone"));
  using Value = std::optional<platform::PrefValue>;
  EXPECT_EQ(prefs->Get("Key_Amount"), Value(3));
  EXPECT_EQ(prefs->Get("Empty"), Value(""));
  EXPECT_EQ(prefs->Get("Gone"), std::nullopt);
  EXPECT_EQ(Query("PRAGMA journal_mode"), "wal");
}

// Another program may have stored an integer that int cannot hold: nothing of it is lost.
TEST_F(PrefsTest, AnIntegerBeyondIntReadsAsItsDecimalText) {
  OpenSqlitePrefs(path);
  Query("INSERT INTO prefs (key, kind, int_value, text_value) VALUES ('Big', 0, 1099511627776, NULL)");
  auto prefs = OpenSqlitePrefs(path);
  EXPECT_EQ(prefs->Get("Big"), std::optional<platform::PrefValue>("1099511627776"));
  EXPECT_EQ(prefs->All().at("Big"), platform::PrefValue("1099511627776"));
  EXPECT_EQ(prefs->GetInt("Big", -1), -1);
}

TEST_F(PrefsTest, KeysWithQuotesAndSqlStayPlainKeys) {
  const std::string keys[] = {"it's", "\"quoted\"",    "x'); DROP TABLE prefs; --", "' OR '1'='1", "%_*",
                              "",     "Finished_level"};
  auto prefs = OpenSqlitePrefs(path);
  int n = 0;
  for (const auto& key : keys) prefs->SetString(key, "value " + std::to_string(n++));
  prefs->DeleteKey("' OR '1'='1");
  n = 0;
  for (const auto& key : keys) {
    std::string expected = key == "' OR '1'='1" ? "gone" : "value " + std::to_string(n);
    EXPECT_EQ(prefs->GetString(key, "gone"), expected) << key;
    ++n;
  }
  EXPECT_EQ(prefs->All().size(), std::size(keys) - 1);
  EXPECT_EQ(Query("SELECT count(*) FROM prefs"), std::to_string(std::size(keys) - 1));
}

TEST_F(PrefsTest, AFolderThatDoesNotExistIsAClearError) {
  try {
    OpenSqlitePrefs((dir / "missing" / "prefs.db").string());
    ADD_FAILURE() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("does not exist"), std::string::npos) << e.what();
  }
}

// A file that is not our database is set aside with its bytes, an error names it, and the
// game gets a fresh, working file in its place.
TEST_F(PrefsTest, AFileThatIsNotOurDatabaseIsSetAsideForAFreshOne) {
  auto makeSqlite = [&](const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  };
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* problem;
  } cases[] = {
      {"garbage", [&] { std::ofstream(path) << "this is not a database, just text long enough to look like a header"; },
       "not a preferences database"},
      {"another program's database", [&] { makeSqlite("CREATE TABLE notes (id INTEGER, body TEXT)"); }, "other tables"},
      {"a prefs table of other columns", [&] { makeSqlite("CREATE TABLE prefs (name TEXT, data BLOB)"); },
       "has columns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    c.make();
    const std::string original = ReadAll(path);
    const int64_t logged = context.log.Count();
    {
      auto prefs = OpenSqlitePrefs(path);
      EXPECT_TRUE(prefs->All().empty());
      prefs->SetInt("Key_Amount", 9);
    }
    EXPECT_EQ(ReadAll(path + ".bad"), original);
    EXPECT_EQ(OpenSqlitePrefs(path)->GetInt("Key_Amount"), 9);
    EXPECT_TRUE(LoggedError(logged, {c.problem, path + ".bad"}));
  }
  // A second damaged file does not replace the first one set aside.
  std::ofstream(path, std::ios::trunc) << "more garbage, also long enough to be read as a database header";
  OpenSqlitePrefs(path);
  EXPECT_TRUE(fs::exists(path + ".bad"));
  EXPECT_EQ(ReadAll(path + ".bad.2").substr(0, 12), "more garbage");
}

// A write-ahead log left by a killed game whose last commit damaged the schema: only the log is
// set aside, and the values checkpointed into the file before it are kept.
TEST_F(PrefsTest, ADamagedWriteAheadLogIsSetAsideAndTheFileKept) {
  fs::path live = dir / "live";
  fs::create_directories(live);
  const std::string livePath = (live / "prefs.db").string();
  {
    auto prefs = OpenSqlitePrefs(livePath);
    prefs->SetInt("Key_Amount", 40);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(livePath.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA writable_schema=ON;"
                           "UPDATE sqlite_master SET sql = 'CREATE TABLE prefs (' WHERE name = 'prefs';",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The files as a kill would leave them: the damage is in the log, not yet in the file.
    for (const char* suffix : {"", "-wal"}) fs::copy_file(livePath + suffix, path + suffix);
    sqlite3_close(db);
  }
  ASSERT_GT(fs::file_size(path + "-wal"), 0u);
  const int64_t logged = context.log.Count();
  auto prefs = OpenSqlitePrefs(path);
  EXPECT_EQ(prefs->GetInt("Key_Amount"), 40);
  EXPECT_TRUE(fs::exists(path + "-wal.bad"));
  EXPECT_FALSE(fs::exists(path + ".bad"));
  EXPECT_TRUE(LoggedError(logged, {path + "-wal.bad"}));
}

// Values of an SQL type the game never writes are moved aside as their SQL text with a warning
// that says what they hold; the sound values beside them stay as they are.
TEST_F(PrefsTest, ValuesOfAnOddSqlTypeAreKeptAsideNamingTheirType) {
  OpenSqlitePrefs(path)->SetInt("Hint_Amount", 4);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "INSERT INTO prefs VALUES ('Key_Amount', 0, 3.5, NULL), ('LevelFailed', 0, x'0102', NULL),"
                         "('AppOpened', 0, NULL, NULL), ('Finished_level', 1, NULL, x'41'), ('Odd', 7, 1, NULL),"
                         "('Key_Amount.unreadable', 1, NULL, 'an earlier copy')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const int64_t logged = context.log.Count();
  auto prefs = OpenSqlitePrefs(path);
  struct Case {
    const char* key;
    const char* aside;
    const char* kept;
    const char* problem;
  } cases[] = {
      {"Key_Amount", "Key_Amount.unreadable.2", "3.5", "a real number where an integer belongs"},
      {"LevelFailed", "LevelFailed.unreadable", "X'0102'", "a blob where an integer belongs"},
      {"AppOpened", "AppOpened.unreadable", "NULL", "NULL where an integer belongs"},
      {"Finished_level", "Finished_level.unreadable", "X'41'", "a blob where a text belongs"},
      {"Odd", "Odd.unreadable", "1", "an unknown kind of value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_FALSE(prefs->HasKey(c.key));
    EXPECT_EQ(prefs->GetString(c.aside), c.kept);
    bool warned = false;
    for (const auto& line : context.log.Since(logged))
      warned |= line.level == platform::LogLevel::Warning && line.text.find(c.key) != std::string::npos &&
                line.text.find(c.problem) != std::string::npos && line.text.find(c.aside) != std::string::npos;
    EXPECT_TRUE(warned);
  }
  EXPECT_EQ(prefs->GetString("Key_Amount.unreadable"), "an earlier copy");
  EXPECT_EQ(prefs->GetInt("Hint_Amount"), 4);
}

// A child writes values one after another and reports each acknowledged write on a pipe; the
// parent kills it mid-stream. Every reported write must be in the file, and the file sound.
TEST_F(PrefsTest, AcknowledgedWritesSurviveAKilledWriter) {
  OpenSqlitePrefs(path);  // create the file before the race
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    auto prefs = OpenSqlitePrefs(path);
    for (int i = 0; i < 1000000; ++i) {
      prefs->SetInt("value_" + std::to_string(i), i);
      prefs->SetString("last", std::to_string(i));
      if (write(fds[1], &i, sizeof i) != sizeof i) _exit(2);
    }
    _exit(0);
  }
  close(fds[1]);

  std::vector<int> acknowledged;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto readAcks = [&](int timeoutMs) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    int buf[256];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) return false;
    acknowledged.insert(acknowledged.end(), buf, buf + n / static_cast<ssize_t>(sizeof(int)));
    return true;
  };
  while (acknowledged.size() < 300 && std::chrono::steady_clock::now() < deadline) readAcks(1000);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer finished before it was killed";
  while (readAcks(0)) {
  }  // acknowledgements already in the pipe count too
  close(fds[0]);
  ASSERT_GE(acknowledged.size(), 300u);

  EXPECT_EQ(Query("PRAGMA integrity_check"), "ok");
  auto prefs = OpenSqlitePrefs(path);
  for (int i : acknowledged) ASSERT_EQ(prefs->GetInt("value_" + std::to_string(i), -1), i) << i;
  int last = std::atoi(prefs->GetString("last").c_str());
  EXPECT_GE(last, acknowledged.back());
  EXPECT_LE(last, acknowledged.back() + 1);  // at most the one write that was never acknowledged
}

// Runs `body` in a child process with its own connection; its exit code, or -1 when killed.
int InChild(const std::function<int()>& body) {
  pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PrefsTest, ATransactionIsStoredWholeOrNotAtAll) {
  {
    auto prefs = OpenSqlitePrefs(path);
    prefs->SetInt("Key_Amount", 15);
    bool stored = prefs->Transaction([&] {
      prefs->SetInt("Key_Amount", prefs->GetInt("Key_Amount") + 50);  // reads see the writes so far
      EXPECT_TRUE(prefs->Transaction([&] { prefs->SetString("SaveListPurchased", "[\"a\"]"); }));  // joins
      prefs->DeleteKey("Nothing");
    });
    EXPECT_TRUE(stored);
  }
  EXPECT_EQ(Query("SELECT int_value FROM prefs WHERE key = 'Key_Amount'"), "65");
  EXPECT_EQ(Query("SELECT text_value FROM prefs WHERE key = 'SaveListPurchased'"), "[\"a\"]");

  // Killed half-way through: none of it is there at the next open.
  int killed = InChild([&] {
    auto prefs = OpenSqlitePrefs(path);
    prefs->Transaction([&] {
      prefs->SetInt("Key_Amount", 115);
      prefs->SetString("SaveListPurchased", "[\"a\",\"a\"]");
      raise(SIGKILL);
    });
    return 0;
  });
  EXPECT_EQ(killed, -1);
  EXPECT_EQ(Query("PRAGMA integrity_check"), "ok");
  auto prefs = OpenSqlitePrefs(path);
  EXPECT_EQ(prefs->GetInt("Key_Amount"), 65);
  EXPECT_EQ(prefs->GetString("SaveListPurchased"), "[\"a\"]");
}

// A disk that is full for the file: the commit fails, the caller hears so, and neither the
// file nor the connection's own reads keep any of the transaction.
TEST_F(PrefsTest, AFailedCommitKeepsNothingAndSaysSo) {
  {
    auto prefs = OpenSqlitePrefs(path);
    prefs->SetInt("Key_Amount", 15);
  }
  // 0: as expected; 1: the transaction claimed success; 2: a value of it was kept in memory.
  int result = InChild([&] {
    auto prefs = OpenSqlitePrefs(path);
    prefs->SetInt("Hint_Amount", 5);  // the journal exists, with its current size
    signal(SIGXFSZ, SIG_IGN);         // a write beyond the limit fails instead of killing
    struct stat st {};
    if (stat((path + "-wal").c_str(), &st) != 0) return 3;
    rlimit limit{static_cast<rlim_t>(st.st_size), static_cast<rlim_t>(st.st_size)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    bool stored = prefs->Transaction([&] {
      prefs->SetInt("Key_Amount", 65);
      prefs->SetString("SaveListPurchased", std::string(64 * 1024, 'x'));
    });
    if (stored) return 1;
    if (prefs->GetInt("Key_Amount") != 15 || prefs->HasKey("SaveListPurchased")) return 2;
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Query("PRAGMA integrity_check"), "ok");
  auto prefs = OpenSqlitePrefs(path);
  EXPECT_EQ(prefs->GetInt("Key_Amount"), 15);
  EXPECT_FALSE(prefs->HasKey("SaveListPurchased"));
  EXPECT_EQ(prefs->GetInt("Hint_Amount"), 5);
}

}  // namespace
