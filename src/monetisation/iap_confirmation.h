// Turns a completed purchase into what the player bought: the pack's hints and keys from the
// reward list of the layout, the purchased-pack list, push counters and outcomes, the purchase
// event and a notice to the grant's listeners (the special deal closes on it); a store
// transaction is granted once at most.
#pragma once
#include <functional>
#include <memory>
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
  // counters and `transactionId` (when not empty) are stored as one, and the rest (the grant's
  // notice, outcomes, the purchase event) follows only once they are. False when they could not
  // be stored: then nothing is granted, stored or reported.
  bool ProductUnlocked(const std::string& str, const std::string& transactionId);
  // The store transaction was granted already (its id is stored under "GrantedTransactions").
  static bool TransactionGranted(const std::string& transactionId);
  // Who hears of a grant right after it is stored, before its outcomes go (the special deal
  // closes on it). The listener is called while the returned handle lives: a component keeps
  // it as a member and drops it in OnDestroy, so a removed screen is never called. The
  // listeners live in the running game's context, so a fresh context has none.
  using GrantListener = std::function<void(const std::string& productId)>;
  using GrantListenerHandle = std::shared_ptr<GrantListener>;
  [[nodiscard]] static GrantListenerHandle OnPurchaseGranted(GrantListener listener);
  // The list itself, for the promotional panels to read.
  std::vector<classes::Reward>& getRewaards() { return rewards; }

  void ReadLayout(const platform::Json& fields, engine::LayoutReader& reader) override;

 private:
  void GrantReward(const classes::Reward& reward);
};
