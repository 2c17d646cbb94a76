// The flush after every commit, on a real SQLite file: each flush finds its write already
// readable by another connection, and a transaction flushes once, at its end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/context.h"
#include "services/portable/prefs_flush.h"
#include "services/portable/prefs_sqlite.h"
#include "services/prefs.h"
#include "support/temp_dir.h"

namespace {

TEST(PrefsFlush, EachCommitIsFlushedOnceAfterItIsStored) {
  platform::Context context;
  context.log.SetEcho(false);
  TempDir dir("tavrin-prefs-flush");
  const std::string path = dir / "prefs.sqlite";
  std::vector<std::string> seen;  // at each flush: what a fresh reader of the file finds
  auto prefs = platform::FlushAfterEveryCommit(platform::OpenSqlitePrefs(path), [&] {
    auto reader = platform::OpenSqlitePrefs(path);
    seen.push_back(std::to_string(reader->GetInt("a", -1)) + "/" + reader->GetString("b", "-"));
  });

  prefs->SetInt("a", 1);
  prefs->SetString("b", "x");
  EXPECT_TRUE(prefs->Transaction([&] {
    prefs->SetInt("a", 2);
    EXPECT_TRUE(prefs->Transaction([&] { prefs->SetString("b", "y"); }));  // joins, no flush of its own
    EXPECT_EQ(seen.size(), 2u);
  }));
  prefs->DeleteKey("b");
  EXPECT_EQ(seen, (std::vector<std::string>{"1/-", "1/x", "2/y", "2/-"}));
  EXPECT_EQ(prefs->GetInt("a"), 2);
}

}  // namespace
