// What the driver and tests steer and read of the in-app purchase service: how the next
// purchase ends, deferred purchases resolved, the purchases kept and the store's key. The
// local store implements it beside PurchasingService; a real store's adapter has none of it.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/local/simulated.h"
#include "services/purchasing.h"

namespace engine {
class Engine;
}

namespace platform {

// A purchase the store keeps: paid and not yet confirmed by the game, or waiting for approval.
enum class PurchaseState { Paid, Deferred };
const char* PurchaseStateName(PurchaseState s);  // "paid", "deferred"
std::optional<PurchaseState> ParsePurchaseState(const std::string& name);

class StoreSimulator {
 public:
  virtual ~StoreSimulator() = default;
  enum class Outcome { Dialog, Complete, Fail, Defer };
  struct NextOutcome {
    Outcome outcome = Outcome::Dialog;
    PurchaseFailureReason reason = PurchaseFailureReason::UserCancelled;
  };
  struct Record {
    std::string transactionId;
    std::string productId;
    PurchaseState state = PurchaseState::Paid;
  };
  struct State {
    std::string initialized;  // "no", "pending", "ok" or the failure reason's name
    std::string store;
    std::vector<Record> records;
    std::vector<Product> products;
    std::string dialogProduct;  // product on the store dialog, empty when none
    std::string nextOutcome;    // "dialog", "complete", "fail:<reason>" or "defer"
    int purchasesCompleted = 0;
    int purchasesFailed = 0;
    std::string lastRestoreVia;  // "GooglePlay" or "Apple", empty before any restore
  };
  virtual State GetState() const = 0;
  // How the simulated store asks the player: StandardUser shows the buy dialog (the game's
  // builds); Default completes at once.
  enum class FakeStoreUIMode { Default, StandardUser };
  virtual void SetFakeStoreUIMode(FakeStoreUIMode mode) = 0;
  // How the next purchase ends, without the dialog (once; then back to the dialog).
  virtual void SetNextOutcome(NextOutcome next) = 0;
  // Ends a deferred purchase (by transaction id or product id); false when none matches.
  virtual bool ResolveDeferred(const std::string& id, Outcome outcome, PurchaseFailureReason reason) = 0;
  // The simulated store's public key (hex) that verifies its receipts. A real store's key is
  // configured, never taken from the store at run time.
  virtual std::string PublicKey() const = 0;
};

// The local store (docs/store.md). Settings: "store_init" ("ok", "unavailable", "noproducts",
// "appnotknown"), "store_platform" (default "Android"), "store_app_store" (default
// "GooglePlay"), "store_private_key" (hex or base64 Ed25519 seed; default: a key file in the
// data directory made at first use), "store_catalogue" (default "products.json" in the
// assets). `device` dates the receipts; every argument must outlive the service.
Simulated<PurchasingService, StoreSimulator> MakeLocalPurchasing(engine::Engine& engine, FileStore& dataDir,
                                                                 const Resources& assets, const Settings& settings,
                                                                 const Device& device);

}  // namespace platform
