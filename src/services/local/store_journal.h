// The local store's journal: the purchases it keeps (paid and not yet confirmed by the game,
// or deferred), in "store_transactions.json" in the data directory, rewritten whole and
// atomically after every change so a killed game finds each purchase at the next start.
#pragma once
#include <string>
#include <vector>

#include "services/local/store_sim.h"
#include "services/purchasing.h"

namespace platform {

class FileStore;

struct StoreTransaction {
  PurchaseState state = PurchaseState::Paid;
  Receipt receipt;                // signed once paid; for a deferred one, only ids and dates
  bool deliveredThisRun = false;  // not stored: every start delivers what is paid again
};

class StoreJournal {
 public:
  static constexpr const char* kFileName = "store_transactions.json";
  explicit StoreJournal(FileStore& dataDir) : dataDir_(dataDir) {}

  // The purchases kept so far, none when there is no journal. A journal that cannot be read
  // is set aside as kFileName + ".bad" and a record without a state or transaction id is left
  // out, both logged.
  std::vector<StoreTransaction> Load();
  // False (logged) when the journal cannot be written.
  bool Save(const std::vector<StoreTransaction>& transactions);

 private:
  FileStore& dataDir_;
};

}  // namespace platform
