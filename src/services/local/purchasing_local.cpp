// The local in-app purchase service: a simulated store that knows the products of the
// catalogue file, asks the player on a store dialog drawn by the engine, signs a receipt for
// every payment and keeps paid purchases until the game confirms them.
//
// Rules of the simulation (what a real store does, in small):
//  - Initialize answers on a later frame: success, or the failure steered by "store_init".
//    Products the store does not know are left out; none left is "no products".
//  - A purchase shows the root "StoreDialog" (title, price, "Buy", "Cancel") unless the next
//    outcome was steered. "Buy" is the payment: a signed receipt is written to
//    "store_transactions.json" in the data directory (atomically) before anything else, and
//    the purchase is delivered through ProcessPurchase on a later frame. Only a Complete
//    answer (or ConfirmPendingPurchase) removes the record, so a paid purchase whose game
//    died before granting it is delivered again after the next initialisation.
//  - A deferred purchase is kept (also in the file) until the driver resolves it.
//  - Every listener call comes from the engine's frames, so always on the main thread.
// The names, the catalogue file and the configuration are the store's own (purchasing.cpp);
// the file of kept purchases is the journal (store_journal.cpp).
//
// Index: helpers · the service (its faces in turn, then initialisation, payments, keys) ·
// dialog screen · factory
#include <algorithm>
#include <cctype>
#include <deque>
#include <filesystem>

#include "engine/all.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/resources.h"
#include "services/device.h"
#include "services/local/service_overlay.h"
#include "services/local/store_journal.h"
#include "services/local/store_sim.h"
#include "services/receipts.h"
#include "services/settings.h"
#include "services/sync_point.h"

namespace platform {

namespace {

// ---- helpers

constexpr const char* kRootName = "PurchasingService";
constexpr const char* kDialogTemplate = "StoreDialog";
// Holds the private seed as hex text; LoadKey reads it at start and writes it when there is no
// usable key.
constexpr const char* kKeyFile = "store_signing_key";
constexpr const char* kPublicKeyFile = "store_public_key.txt";

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold for bytes outside ASCII.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Declared ahead because the two classes need each other: the dialog's buttons call DialogAnswer
// on the store, and the store registers and opens the dialog. Begin is therefore defined after
// LocalStore is complete.
class LocalStore;

// The store's own dialog: the product's title and price, "Buy" and "Cancel".
class StoreDialogScreen : public engine::Component {
 public:
  void Begin(LocalStore* service, const Product& product);
  std::string TypeName() const override { return "StoreDialogScreen"; }
};

// A cancel is reported under the code "PaymentCancelled"; the other reasons use their own names.
std::string StoreErrorCode(PurchaseFailureReason r) {
  return r == PurchaseFailureReason::UserCancelled ? "PaymentCancelled" : PurchaseFailureReasonName(r);
}

std::string FailureMessage(PurchaseFailureReason r) {
  switch (r) {
    case PurchaseFailureReason::UserCancelled: return "The player cancelled the purchase.";
    case PurchaseFailureReason::PaymentDeclined: return "The payment was declined.";
    case PurchaseFailureReason::ProductUnavailable: return "The product is not available for purchase.";
    case PurchaseFailureReason::PurchasingUnavailable: return "Purchasing is not available.";
    case PurchaseFailureReason::ExistingPurchasePending: return "Another purchase is under way.";
    case PurchaseFailureReason::SignatureInvalid: return "The purchase signature could not be checked.";
    case PurchaseFailureReason::DuplicateTransaction: return "The transaction was already made.";
    // Listed rather than covered by a default label, so a compiler that checks enum switches can
    // point out a reason added later without a text. A value outside the list also ends at the
    // general message.
    case PurchaseFailureReason::Unknown: break;
  }
  return "The purchase failed.";
}

// ---- the service

class LocalStore : public PurchasingService,
                   public StoreSimulator,
                   public StoreController,
                   public ExtensionProvider,
                   public AppleExtensions,
                   public TransactionHistoryExtensions {
 public:
  // The engine, data directory, assets and device are kept by reference and must outlive the
  // store. The settings are read only here, so a later change to them has no effect on this
  // object.
  LocalStore(engine::Engine& engine, FileStore& dataDir, const Resources& assets, const Settings& settings,
             const Device& device)
      : engine_(engine), dataDir_(dataDir), assets_(assets), device_(device), journal_(dataDir) {
    initSetting_ = Lower(settings.Get("store_init", "ok"));
    platform_ = settings.Get("store_platform", "Android");
    // Kept in its original case, unlike "store_init", because it is looked up as a key in the
    // store ids and prices of each product.
    appStore_ = settings.Get("store_app_store", "GooglePlay");
    catalogueName_ = settings.Get("store_catalogue", "products.json");
    LoadKey(settings.Get("store_private_key"));
    // Purchases kept from earlier runs are loaded now, but wait until FinishInitialize succeeds
    // before they are delivered.
    transactions_ = journal_.Load();
    // Registered before any dialog opens, since ShowDialog expects to find this component on the
    // object built from the layout.
    engine_.registry().Register<StoreDialogScreen>("StoreDialogScreen");
  }

  // -- PurchasingService
  void SetFakeStoreUIMode(FakeStoreUIMode mode) override { uiMode_ = mode; }
  std::string RuntimePlatform() const override {
    std::string p = Lower(platform_);
    if (p == "android") return "Android";
    if (p == "ios" || p == "iphoneplayer") return "IPhonePlayer";
    return "LinuxPlayer";
  }
  std::string SelectedAppStore() const override { return appStore_; }

  std::vector<CatalogueItem> LoadDefaultCatalogue() override { return ReadCatalogue(assets_, catalogueName_); }

  void Initialize(StoreListener* listener, const ConfigurationBuilder& builder) override {
    // One set-up per object: even after a failed initialisation, a second call is only logged and
    // its listener is not taken.
    if (init_ != Init::No) {
      LogWarning("Store: Initialize called again; the first set-up stays");
      return;
    }
    listener_ = listener;
    init_ = Init::Pending;
    // Copied because the work happens on a later frame, when the caller's builder may be gone.
    requested_ = builder.products();
    Later([this] { FinishInitialize(); });
  }

  void Detach(StoreListener* listener) override {
    // A listener can only detach itself, so an old one going away doesn't cut off its successor.
    // Queued answers check the pointer when they run; a paid purchase that finds no listener keeps
    // its record.
    if (listener_ == listener) listener_ = nullptr;
  }

  // -- StoreSimulator
  State GetState() const override {
    State s;
    switch (init_) {
      case Init::No: s.initialized = "no"; break;
      case Init::Pending: s.initialized = "pending"; break;
      case Init::Ok: s.initialized = "ok"; break;
      case Init::Failed: s.initialized = InitializationFailureReasonName(initFailure_); break;
    }
    s.store = appStore_;
    for (auto& t : transactions_) s.records.push_back(Record{t.receipt.transactionId, t.receipt.productId, t.state});
    s.products = products_;
    // The id can outlast the dialog until the next Tick notices that it was removed, so it is
    // reported only while the dialog is really open.
    s.dialogProduct = dialog_ ? dialogProduct_ : "";
    switch (next_.outcome) {
      case Outcome::Dialog: s.nextOutcome = "dialog"; break;
      case Outcome::Complete: s.nextOutcome = "complete"; break;
      case Outcome::Defer: s.nextOutcome = "defer"; break;
      case Outcome::Fail: s.nextOutcome = std::string("fail:") + PurchaseFailureReasonName(next_.reason); break;
    }
    s.purchasesCompleted = completed_;
    s.purchasesFailed = failed_;
    s.lastRestoreVia = lastRestoreVia_;
    return s;
  }

  void SetNextOutcome(NextOutcome next) override { next_ = next; }

  // `id` may be a transaction id or a product id; with a product id, the first deferred record in
  // the list is the one resolved. Completing turns the record into a paid one, while any other
  // outcome removes it and reports `reason`. The result is false when no deferred record matches.
  bool ResolveDeferred(const std::string& id, Outcome outcome, PurchaseFailureReason reason) override {
    auto it = std::find_if(transactions_.begin(), transactions_.end(), [&](const StoreTransaction& t) {
      return t.state == PurchaseState::Deferred && (t.receipt.transactionId == id || t.receipt.productId == id);
    });
    if (it == transactions_.end()) return false;
    const Product* product = WithId(it->receipt.productId);
    if (outcome == Outcome::Complete && product) {
      it->state = PurchaseState::Paid;
      // The date becomes that of the approval, not of the request, and has to be set before
      // signing because the receipt was left unsigned by Defer.
      it->receipt.purchaseDate = device_.Now().Format();
      if (!Sign(it->receipt)) return false;
      journal_.Save(transactions_);
      QueueDelivery(it->receipt.transactionId);
    } else {
      // Built before the erase, which destroys the record that the product id is read from.
      Product gone = product ? *product : Unknown(it->receipt.productId);
      // The approval came for a product the store doesn't list, so the caller's reason is replaced
      // by one that fits.
      if (outcome == Outcome::Complete) reason = PurchaseFailureReason::ProductUnavailable;
      transactions_.erase(it);
      journal_.Save(transactions_);
      QueueFailure(gone, reason);
    }
    return true;
  }

  std::string PublicKey() const override { return ToHex(PublicKeyOf(seed_)); }

  // -- StoreController
  const std::vector<Product>& products() const override { return products_; }
  const Product* WithId(const std::string& productId) const override {
    // The pointer leads into products_ and is valid only until that list is rebuilt or cleared;
    // code that runs on a later frame keeps a copy or an id instead.
    for (auto& p : products_)
      if (p.definition.id == productId) return &p;
    return nullptr;
  }

  void InitiatePurchase(const std::string& productId, const std::string& payload) override {
    const Product* product = WithId(productId);
    NextOutcome next = next_;
    // The steered outcome is used up before the checks below, so even a refused purchase spends it
    // and the next one is back to the dialog setting.
    next_ = NextOutcome{};
    // Checked before the product, because the product list is empty until initialisation has
    // succeeded and each purchase would otherwise be blamed on an unavailable product.
    if (init_ != Init::Ok) return QueueFailure(Unknown(productId), PurchaseFailureReason::PurchasingUnavailable);
    if (!product || !product->definition.enabled)
      return QueueFailure(product ? *product : Unknown(productId), PurchaseFailureReason::ProductUnavailable);
    // Only an open dialog blocks a new purchase; one that is already paid and waiting for delivery
    // does not.
    if (dialog_) return QueueFailure(*product, PurchaseFailureReason::ExistingPurchasePending);
    switch (next.outcome) {
      case Outcome::Complete: Pay(*product, payload); return;
      case Outcome::Fail: QueueFailure(*product, next.reason); return;
      case Outcome::Defer: Defer(*product, payload); return;
      case Outcome::Dialog: break;
    }
    // In the Default mode there is no dialog: the purchase counts as paid at once, just as with a
    // steered Complete.
    if (uiMode_ == FakeStoreUIMode::Default) {
      Pay(*product, payload);
      return;
    }
    if (!ShowDialog(*product, payload)) QueueFailure(*product, PurchaseFailureReason::Unknown);
  }

  void ConfirmPendingPurchase(const std::string& transactionId) override {
    // Only paid records can be closed. A deferred purchase, or one closed already, ends in the
    // warning and changes nothing.
    auto it = FindPaid(transactionId);
    if (it == transactions_.end()) {
      LogWarning("Store: no pending purchase " + transactionId + " to confirm");
      return;
    }
    SyncPoint("store.before_close");
    // Until the save below has succeeded the file still lists the purchase, so a run that ends in
    // between finds it again at the next start and delivers it once more.
    transactions_.erase(it);
    journal_.Save(transactions_);
    SyncPoint("store.after_close");
  }

  // -- ExtensionProvider
  AppleExtensions& Apple() override { return *this; }
  // A separate object, because both extension interfaces declare RestoreTransactions with the same
  // signature. Had the store implemented both itself, one override would serve the two and the
  // caller's route could not be told apart.
  GooglePlayStoreExtensions& GooglePlay() override { return google_; }
  TransactionHistoryExtensions& TransactionHistory() override { return *this; }

  // -- AppleExtensions
  void RegisterPurchaseDeferredListener(std::function<void(const Product&)> listener) override {
    deferredListener_ = std::move(listener);
  }
  // Both restores work alike here: every paid purchase not yet closed is delivered again.
  void RestoreTransactions(std::function<void(bool)> callback) override { Restore("Apple", std::move(callback)); }

  // -- TransactionHistoryExtensions
  std::string GetLastStoreSpecificPurchaseErrorCode() const override { return lastErrorCode_; }
  std::optional<PurchaseFailureDescription> GetLastPurchaseFailureDescription() const override { return lastFailure_; }

  // -- Used by the store's components
  // Runs the answers queued on earlier frames; a dialog removed by someone else is a cancel.
  void Tick() {
    // Answers queued on an earlier frame, in order; new ones wait for the next frame.
    int64_t frame = engine_.frameCount();
    // Entries are stamped with the frame they were queued on, and the stamps never fall along the
    // queue, so looking at the front is enough. An answer queued on frame 10 runs on frame 11;
    // whatever it queues is stamped 11, fails 11 < 11 and waits for frame 12.
    while (!queue_.empty() && queue_.front().frame < frame) {
      auto fn = std::move(queue_.front().fn);
      queue_.pop_front();
      fn();
    }
    // A product id without an open dialog means the dialog went away unanswered. Treating it as a
    // cancel gives the game its answer; otherwise the purchase would stay open for good.
    if (!dialogProduct_.empty() && !dialog_) {
      LogWarning("Store: the store dialog was removed by someone else");
      DialogAnswer(false);
    }
  }

  void DialogAnswer(bool buy) {
    std::string productId, payload;
    // Taking the id and payload out of the members first marks the purchase as answered, so Tick
    // doesn't mistake the closing dialog for one removed by others. The local copies also stay
    // valid while Pay runs.
    productId.swap(dialogProduct_);
    payload.swap(dialogPayload_);
    dialog_.Close();
    const Product* product = WithId(productId);
    // A second answer to the same dialog arrives with an empty id, matches no product and so
    // cannot pay twice.
    if (!product) return;
    if (buy)
      Pay(*product, payload);
    else
      QueueFailure(*product, PurchaseFailureReason::UserCancelled);
  }

 private:
  enum class Init { No, Pending, Ok, Failed };

  // The Google Play extension: the same restore, told apart in the steering state.
  struct GoogleRestore : GooglePlayStoreExtensions {
    explicit GoogleRestore(LocalStore* s) : store(s) {}
    void RestoreTransactions(std::function<void(bool)> callback) override {
      store->Restore("GooglePlay", std::move(callback));
    }
    LocalStore* store;
  };

  // One answer waiting for a later frame, with the frame it was queued on.
  struct Queued {
    int64_t frame;
    std::function<void()> fn;
  };
  void Later(std::function<void()> fn) { queue_.push_back(Queued{engine_.frameCount(), std::move(fn)}); }

  // The iterator is good only until transactions_ next grows or shrinks, so callers look the
  // record up again by id after calling out.
  std::vector<StoreTransaction>::iterator FindPaid(const std::string& transactionId) {
    return std::find_if(transactions_.begin(), transactions_.end(), [&](const StoreTransaction& t) {
      return t.state == PurchaseState::Paid && t.receipt.transactionId == transactionId;
    });
  }

  // A disabled product that carries just the id, so that a failure or a delivery can still name
  // something the store doesn't list.
  static Product Unknown(const std::string& id) {
    Product p;
    p.definition.id = p.definition.storeSpecificId = id;
    p.definition.enabled = false;
    return p;
  }

  void FinishInitialize() {
    std::optional<InitializationFailureReason> failure;
    if (initSetting_ == "unavailable")
      failure = InitializationFailureReason::PurchasingUnavailable;
    else if (initSetting_ == "noproducts")
      failure = InitializationFailureReason::NoProductsAvailable;
    else if (initSetting_ == "appnotknown")
      failure = InitializationFailureReason::AppNotKnown;
    else if (initSetting_ != "ok")
      LogWarning("Store: \"store_init\" must be ok, unavailable, noproducts or appnotknown, not \"" + initSetting_ +
                 "\"; initialising normally");
    if (!failure) {
      BuildProducts();
      // Requested products that are all missing from the catalogue lead to the same failure as a
      // steered "noproducts".
      if (products_.empty()) failure = InitializationFailureReason::NoProductsAvailable;
    }
    if (failure) {
      init_ = Init::Failed;
      initFailure_ = *failure;
      // Emptied so that a product steered as failed can't be found later through WithId.
      products_.clear();
      if (listener_) listener_->OnInitializeFailed(*failure);
      return;
    }
    // Set before the listener is told, because InitiatePurchase refuses everything until the state
    // is Ok.
    init_ = Init::Ok;
    if (listener_) listener_->OnInitialized(*this, *this);
    // Comes after OnInitialized, so the listener has its controller before kept purchases reach
    // it. The deliveries are queued and arrive on a later frame.
    DeliverPaid();
  }

  // The store's own knowledge of each product asked for: its id there, price and title.
  void BuildProducts() {
    // Walks the game's request, not the catalogue, so products_ keeps the order of the request and
    // holds nothing the game didn't ask for. The type comes from the request; the enabled flag,
    // price and title come from the catalogue.
    std::vector<CatalogueItem> known = LoadDefaultCatalogue();
    products_.clear();
    for (auto& entry : requested_) {
      auto item = std::find_if(known.begin(), known.end(), [&](const CatalogueItem& c) { return c.id == entry.id; });
      if (item == known.end()) {
        LogWarning("Store: the store has no product \"" + entry.id + "\"; it is left out");
        continue;
      }
      Product p;
      p.definition.id = entry.id;
      p.definition.type = entry.type;
      p.definition.enabled = item->enabled;
      auto sid = entry.storeIds.find(appStore_);
      // Without an id for the selected store, the game's own id is used.
      p.definition.storeSpecificId = sid != entry.storeIds.end() ? sid->second : entry.id;
      auto price = item->prices.find(appStore_);
      // The price is sought under the selected store, then under "default", and is otherwise left
      // empty. With "GooglePlay" selected and only a "default" price listed, the default is shown.
      if (price == item->prices.end()) price = item->prices.find("default");
      p.metadata.localizedPriceString = price != item->prices.end() ? price->second : "";
      p.metadata.localizedTitle = item->title.empty() ? entry.id : item->title;
      products_.push_back(std::move(p));
    }
  }

  bool Sign(Receipt& r) {
    if (!SignReceipt(r, seed_)) {
      LogError("Store: the receipt of " + r.transactionId + " cannot be signed");
      return false;
    }
    return true;
  }

  std::string NewTransactionId() {
    // Takes the first 16 hex digits, which are 8 random bytes, so an id is 17 characters long with
    // its "T".
    return "T" + ToHex(NewPrivateSeed()).substr(0, 16);  // random, so unique across runs
  }

  Receipt NewReceipt(const Product& product, const std::string& payload) {
    Receipt r;
    r.store = appStore_;
    r.transactionId = NewTransactionId();
    r.productId = product.definition.id;
    r.storeSpecificId = product.definition.storeSpecificId;
    r.payload = payload;
    r.purchaseDate = device_.Now().Format();
    return r;
  }

  // The payment: written down before anything else happens, delivered on a later frame.
  void Pay(const Product& product, const std::string& payload) {
    StoreTransaction t;
    t.receipt = NewReceipt(product, payload);
    t.state = PurchaseState::Paid;
    // Signed before it is recorded, so a payment that cannot be signed never reaches the list or
    // the file.
    if (!Sign(t.receipt)) return QueueFailure(product, PurchaseFailureReason::Unknown);
    // Copied now because the record is moved into the list below, while the log and the delivery
    // still need the id.
    std::string id = t.receipt.transactionId;
    SyncPoint("store.before_payment");
    transactions_.push_back(std::move(t));
    if (!journal_.Save(transactions_)) {
      // A payment the store cannot keep a record of would be lost at the next start: it is not
      // taken, and the purchase fails as a payment that did not go through.
      transactions_.pop_back();
      LogError("Store: the payment of " + id + " could not be written down; nothing was charged");
      return QueueFailure(product, PurchaseFailureReason::Unknown,
                          "The payment could not be recorded on this device (is it full?); nothing was charged.");
    }
    SyncPoint("store.after_payment");
    QueueDelivery(id);
  }

  void Defer(const Product& product, const std::string& payload) {
    // The receipt is left unsigned on purpose: nothing is paid yet, and ResolveDeferred signs it
    // on approval.
    StoreTransaction t;
    t.receipt = NewReceipt(product, payload);
    t.state = PurchaseState::Deferred;
    // Copied, not moved, since the log line below still reads the id from `t`.
    transactions_.push_back(t);
    if (!journal_.Save(transactions_)) {
      // A purchase waiting for approval that is not written down could never be resolved.
      transactions_.pop_back();
      LogError("Store: the deferred purchase of " + t.receipt.transactionId + " could not be written down");
      return QueueFailure(product, PurchaseFailureReason::Unknown,
                          "The purchase could not be recorded on this device (is it full?); nothing was charged.");
    }
    // The queued call runs after this reference may have ended, so it carries its own product. The
    // listener is looked up at that time, and may be registered after the purchase was made.
    Product copy = product;
    Later([this, copy] {
      if (deferredListener_) deferredListener_(copy);
    });
  }

  void QueueDelivery(const std::string& transactionId) {
    // Carries the id, not an iterator, because the list can change before the delivery runs.
    Later([this, transactionId] { Deliver(transactionId); });
  }

  void Deliver(const std::string& transactionId) {
    auto it = FindPaid(transactionId);
    // Returning here loses nothing: a paid record stays in the list and the file, unmarked, so a
    // later DeliverPaid can pick it up. A record confirmed in the meantime is simply not delivered
    // again.
    if (it == transactions_.end() || !listener_ || init_ != Init::Ok) return;
    const Product* known = WithId(it->receipt.productId);
    Product product = known ? *known : Unknown(it->receipt.productId);
    // The receipt goes on the copy, so the shared product list never carries the receipt of one
    // purchase.
    product.receipt = it->receipt;
    // Marked before the listener is called, because the listener may confirm or start purchases
    // and so invalidate `it`.
    it->deliveredThisRun = true;
    // Counts deliveries, not closed purchases: one that is left pending and then restored once
    // adds 2.
    ++completed_;
    ProcessingResult answer = listener_->ProcessPurchase(product);
    // Any other answer leaves the record in place until the game calls ConfirmPendingPurchase.
    if (answer == ProcessingResult::Complete) ConfirmPendingPurchase(transactionId);
  }

  // Skips purchases already handed over in this run, so an unconfirmed one comes back only after a
  // restart or a restore.
  void DeliverPaid() {
    for (auto& t : transactions_)
      if (t.state == PurchaseState::Paid && !t.deliveredThisRun) QueueDelivery(t.receipt.transactionId);
  }

  // `message` replaces the reason's usual description.
  void QueueFailure(const Product& product, PurchaseFailureReason reason, std::string message = "") {
    if (message.empty()) message = FailureMessage(reason);
    Later([this, product, reason, message] {
      // The count, code and description are updated when the failure is reported, not when it is
      // queued, and before the listener is called, so the listener can ask the transaction history
      // about this very failure.
      ++failed_;
      lastErrorCode_ = StoreErrorCode(reason);
      lastFailure_ = PurchaseFailureDescription{product.definition.id, reason, message};
      if (listener_) listener_->OnPurchaseFailed(product, reason);
    });
  }

  void Restore(const std::string& via, std::function<void(bool)> callback) {
    lastRestoreVia_ = via;
    bool ok = init_ == Init::Ok;
    if (ok) {
      // Without clearing the marks, DeliverPaid would skip every purchase this run has already
      // delivered.
      for (auto& t : transactions_) t.deliveredThisRun = false;
      DeliverPaid();
    }
    // Queued after the deliveries, so the callback comes once they have run. Before a successful
    // initialisation nothing is delivered and the callback gets false, still on a later frame.
    Later([callback = std::move(callback), ok] {
      if (callback) callback(ok);
    });
  }

  bool ShowDialog(const Product& product, const std::string& payload) {
    clock_.Ensure();
    engine::GameObject* dialog = dialog_.Open(engine_);
    if (!dialog) return false;
    auto* screen = dialog->GetComponent<StoreDialogScreen>();
    if (!screen) {
      LogError("Store: the layout \"StoreDialog\" has no StoreDialogScreen component");
      dialog_.CloseNow();
      return false;
    }
    // Set only once the dialog is known to work, because a non-empty id tells Tick that a purchase
    // is waiting for its answer.
    dialogProduct_ = product.definition.id;
    dialogPayload_ = payload;
    screen->Begin(this, product);
    return true;
  }

  // -- keys

  void LoadKey(const std::string& fromSetting) {
    // The key is sought in the setting, then in the key file, and is created when neither gives
    // one. A key from the setting is not copied to the key file, so dropping the setting brings
    // the file's key back.
    if (!fromSetting.empty()) {
      if (auto seed = DecodeKey(fromSetting)) {
        seed_ = *seed;
        WritePublicKey();
        return;
      }
      LogError("Store: \"store_private_key\" is not 32 bytes in hex or base64; using the key file instead");
    }
    if (auto text = dataDir_.ReadText(kKeyFile)) {
      if (auto seed = DecodeKey(*text)) {
        seed_ = *seed;
        WritePublicKey();
        return;
      }
      // Receipts signed with the lost key won't match the new public key.
      LogError(std::string("Store: the key file ") + kKeyFile + " is damaged; a new key replaces it");
    }
    seed_ = NewPrivateSeed();
    std::string hex = ToHex(seed_) + "\n";
    std::string error;
    // A failed write is only logged: the new key still signs during this run, but the next start
    // cannot read it back.
    if (!dataDir_.Write(kKeyFile, std::vector<uint8_t>(hex.begin(), hex.end()), &error))
      LogError(std::string("Store: cannot write the key file: ") + error);
    std::error_code ec;
    std::filesystem::permissions(dataDir_.PathOf(kKeyFile),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
    WritePublicKey();
  }

  void WritePublicKey() {
    std::string text = PublicKey() + "\n";
    // A missing file compares as different from any text, so this writes the file when it is
    // absent or holds another key and leaves it alone otherwise.
    if (dataDir_.ReadText(kPublicKeyFile) == text) return;
    dataDir_.Write(kPublicKeyFile, std::vector<uint8_t>(text.begin(), text.end()));
  }

  engine::Engine& engine_;
  FileStore& dataDir_;
  const Resources& assets_;
  const Device& device_;
  StoreJournal journal_;
  std::string initSetting_, platform_, appStore_, catalogueName_;
  std::vector<unsigned char> seed_;

  StoreListener* listener_ = nullptr;
  Init init_ = Init::No;
  // Has a meaning only while init_ is Failed.
  InitializationFailureReason initFailure_ = InitializationFailureReason::PurchasingUnavailable;
  std::vector<ConfigurationBuilder::Entry> requested_;
  std::vector<Product> products_;
  // The whole list is written at each save, so the journal matches it whenever the save succeeds.
  std::vector<StoreTransaction> transactions_;
  std::deque<Queued> queue_;
  FakeStoreUIMode uiMode_ = FakeStoreUIMode::Default;
  NextOutcome next_;
  std::function<void(const Product&)> deferredListener_;
  std::string lastErrorCode_ = "Unknown";
  std::optional<PurchaseFailureDescription> lastFailure_;
  std::string lastRestoreVia_;
  int completed_ = 0, failed_ = 0;

  // The purchase the dialog is asking about; the id is empty when no answer is awaited.
  std::string dialogProduct_, dialogPayload_;
  GoogleRestore google_{this};
  // Declared after the queue and the other members Tick uses, and members are destroyed in reverse
  // order, so the clock is gone before they are.
  ServiceClock clock_{engine_, kRootName, [this] { Tick(); }};
  OverlayScreen dialog_{kDialogTemplate, engine::layer::kStoreDialog};  // taken off before the clock goes
};

// ---- dialog screen

void StoreDialogScreen::Begin(LocalStore* service, const Product& product) {
  if (auto* t = gameObject()->Require<engine::Text>("Title")) t->text = product.metadata.localizedTitle;
  if (auto* t = gameObject()->Require<engine::Text>("Price")) t->text = product.metadata.localizedPriceString;
  SpeakPlayersLanguage(gameObject(),
                       {{"Store", "Store/Confirm"}, {"Buy/Text", "Store/Buy"}, {"Cancel/Text", "Store/Cancel"}});
  for (auto [path, buy] : {std::pair{"Buy", true}, std::pair{"Cancel", false}}) {
    auto* button = gameObject()->Require<engine::Button>(path);
    if (!button) continue;
    // Clears what was attached before, so one press gives one answer.
    button->RemoveAllListeners();
    // `buy = buy` makes a plain copy, since C++17 lambdas cannot capture a structured binding by
    // name.
    button->AddListener([service, buy = buy] { service->DialogAnswer(buy); });
  }
}

}  // namespace

// ---- factory

Simulated<PurchasingService, StoreSimulator> MakeLocalPurchasing(engine::Engine& engine, FileStore& dataDir,
                                                                 const Resources& assets, const Settings& settings,
                                                                 const Device& device) {
  return MakeSimulated<PurchasingService, StoreSimulator, LocalStore>(engine, dataDir, assets, settings, device);
}

}  // namespace platform
