// Turns a completed purchase into what the player bought: the pack's hints and keys from the
// reward list of the layout, the purchased-pack list, push counters and outcomes, closing the
// special deal and the purchase event; a store transaction is granted once at most.
#pragma once
#include <string>
#include <vector>

#include "data/classes.h"
#include "engine/all.h"

class IAPConfirmation : public engine::Component {
 public:
  // Set by the layout, never changed in code.
  std::vector<classes::Reward> rewards;

  void ProductUnlocked(const std::string& str);
  // ProductUnlocked for one store transaction. The rewards, the purchased list, the purchase
  // counters and `transactionId` (when not empty) are stored as one, and the rest (the special
  // deal, outcomes, the purchase event) follows only once they are. False when they could not
  // be stored: then nothing is granted, stored or reported.
  bool ProductUnlocked(const std::string& str, const std::string& transactionId);
  // The store transaction was granted already (its id is stored under "GrantedTransactions").
  static bool TransactionGranted(const std::string& transactionId);
  // The list itself, for the promotional panels to read.
  std::vector<classes::Reward>& getRewaards() { return rewards; }

  void ReadLayout(const platform::Json& fields, engine::LayoutReader& reader) override;

 private:
  void GrantReward(const classes::Reward& reward);
};
