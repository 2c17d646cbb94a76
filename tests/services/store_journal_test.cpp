// The local store's journal on a real data folder: a journal in the format earlier builds
// wrote loads and is written back byte for byte, a damaged record costs only itself, and a
// journal that is not one is kept aside.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/files.h"
#include "services/context.h"
#include "services/local/store_journal.h"
#include "services/local/store_sim.h"
#include "support/temp_dir.h"

namespace {

// As the store has always written it: pretty-printed, two spaces, no final line break.
const std::string kWritten = R"({
  "transactions": [
    {
      "state": "paid",
      "receipt": {
        "store": "GooglePlay",
        "transactionId": "T0123456789abcdef",
        "productId": "tavrinpackkey1",
        "storeSpecificId": "tavrin_keys10",
        "payload": "developerPayload",
        "purchaseDate": "2026-03-01 12:00:00",
        "signature": "c2lnbmF0dXJl"
      }
    },
    {
      "state": "deferred",
      "receipt": {
        "store": "GooglePlay",
        "transactionId": "Tfedcba9876543210",
        "productId": "tavrinpackhint1",
        "storeSpecificId": "tavrin_hints5",
        "payload": "",
        "purchaseDate": "2026-03-02 08:30:00",
        "signature": ""
      }
    }
  ]
})";

struct Journal : ::testing::Test {
  TempDir dir{"tavrin-journal"};
  platform::Context context;  // the log
  platform::FileStore files{dir.path()};
  platform::StoreJournal journal{files};
  Journal() { context.log.SetEcho(false); }
  std::string Path() const { return dir / platform::StoreJournal::kFileName; }
};

}  // namespace

TEST_F(Journal, AJournalOfEarlierBuildsLoadsAndIsWrittenBackTheSame) {
  WriteFile(Path(), kWritten);
  auto kept = journal.Load();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].state, platform::PurchaseState::Paid);
  EXPECT_EQ(kept[0].receipt.transactionId, "T0123456789abcdef");
  EXPECT_EQ(kept[0].receipt.storeSpecificId, "tavrin_keys10");
  EXPECT_EQ(kept[0].receipt.payload, "developerPayload");
  EXPECT_EQ(kept[0].receipt.signature, "c2lnbmF0dXJl");
  EXPECT_EQ(kept[1].state, platform::PurchaseState::Deferred);
  EXPECT_EQ(kept[1].receipt.productId, "tavrinpackhint1");
  EXPECT_EQ(kept[1].receipt.purchaseDate, "2026-03-02 08:30:00");

  std::filesystem::remove(Path());
  ASSERT_TRUE(journal.Save(kept));
  EXPECT_EQ(ReadFile(Path()), kWritten);
}

TEST_F(Journal, ADamagedRecordIsLeftOutAndADamagedJournalKeptAside) {
  const std::string good = R"({"state":"paid","receipt":{"transactionId":"T1","productId":"tavrinpackkey1"}})";
  for (const char* bad :
       {R"({"state":"refunded","receipt":{"transactionId":"T2"}})",
        R"({"state":"paid","receipt":{"productId":"tavrinpackkey1"}})", R"({"receipt":{"transactionId":"T2"}})",
        R"({"state":"paid"})", R"({"state":"paid","receipt":{"transactionId":7}})", R"("paid")"}) {
    SCOPED_TRACE(bad);
    context.log.Clear();
    WriteFile(Path(), std::string(R"({"transactions":[)") + bad + "," + good + "]}");
    auto kept = journal.Load();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].receipt.transactionId, "T1");
    EXPECT_TRUE(context.log.Contains("Store: a record of store_transactions.json is incomplete; it is left out"));
  }
  for (const char* damaged : {"{\"transactions\":[", R"({"transactions":{}})", "[]"}) {
    SCOPED_TRACE(damaged);
    WriteFile(Path(), damaged);
    EXPECT_TRUE(journal.Load().empty());
    EXPECT_FALSE(std::filesystem::exists(Path()));
    EXPECT_EQ(ReadFile(Path() + ".bad"), damaged);
  }
  EXPECT_TRUE(journal.Load().empty());  // no journal at all: nothing kept, nothing logged
}
