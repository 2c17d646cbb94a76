// Turns a completed purchase into what the player bought: the pack's hints and keys from the
// reward list of the layout, the purchased-pack list, push counters and outcomes, closing the
// special deal and the purchase event.
#pragma once
#include <string>
#include <vector>

#include "data/classes.h"
#include "platform/engine.h"

class IAPConfirmation : public engine::Component {
 public:
  // Set by the layout, never changed in code.
  std::vector<classes::Reward> rewards;

  void ProductUnlocked(const std::string& str);
  // The list itself, for the promotional panels to read.
  std::vector<classes::Reward>& getRewaards() { return rewards; }

  void ReadLayout(const platform::Json& fields, engine::LayoutReader& reader) override;

 private:
  void GrantReward(const classes::Reward& reward);
};
