// Store purchasing: set-up of the purchase service from the product catalogue, the purchase
// guards, delivered purchases (checked, then granted once per transaction; one that cannot be
// stored stays pending with the store), failures and restores.
#include "monetisation/purchaser.h"

#include "data/data.h"
#include "foundation/log.h"
#include "monetisation/iap_confirmation.h"
#include "services/context.h"
#include "services/receipts.h"
#include "services/sync_point.h"
#include "ui/error_load_popup.h"
#include "ui/screen_singleton.h"

namespace {

constexpr const char* kDeveloperPayload = "developerPayload";
constexpr const char* kPublicKeySetting = "store_public_key";
// The error popup's type for a purchase that could not be stored.
constexpr const char* kNotStoredError = "Purchase Not Stored";

// Looked up anew on each call rather than cached, because the context and its service can go away
// before the components that use them. Callers must handle null.
platform::PurchasingService* Service() {
  return platform::Context::Exists() ? platform::Context::Current().purchasing.get() : nullptr;
}

// "id: {0}\nstore-specific id: {1}\ntype: {2}\nenabled: {3}\n"
std::string DefinitionLine(const platform::ProductDefinition& d) {
  return "id: " + d.id + "\nstore-specific id: " + d.storeSpecificId + "\ntype: " + platform::ProductTypeName(d.type) +
         "\nenabled: " + (d.enabled ? "enabled" : "disabled") + "\n";
}

}  // namespace

// ---- the products

const platform::Product* Purchaser::getProductById(const std::string& str) {
  Purchaser* purchaser = Screen<Purchaser>();
  // The controller is null until OnInitialized has run, so price lookups made earlier get null and
  // show an empty text.
  if (!purchaser || !purchaser->m_Controller) return nullptr;
  // Iterates by reference because the element's address is returned; the address of a loop copy
  // would dangle.
  for (const platform::Product& p : purchaser->m_Controller->products())
    if (p.definition.id == str) return &p;
  return nullptr;
}

// ---- creation and set-up

void Purchaser::Awake() {
  // An instance that does not get the singleton slot stops here and never registers with the
  // purchase service.
  if (!ClaimScreenSingleton(this)) return;
  Startt();
}

void Purchaser::OnDestroy() {
  // m_Service is only compared, not dereferenced, until it proves to be the service the context
  // still holds. At shutdown, or after a context change, the old pointer may refer to a destroyed
  // object.
  if (m_Service && Service() == m_Service) m_Service->Detach(this);
  m_Service = nullptr;
  m_Controller = nullptr;
}

void Purchaser::Startt() {
  platform::PurchasingService* service = Service();
  if (!service) {
    platform::LogWarning("Purchaser: there is no in-app purchase service");
    return;
  }
  // Remembered before Initialize hands `this` to the service, so that OnDestroy can detach it
  // whether or not the set-up ever succeeds.
  m_Service = service;
  platform::ConfigurationBuilder builder;
  // Both conditions must hold; any other platform or store takes the Apple branch in
  // RestorePurchases and CanRestore.
  m_IsGooglePlayStoreSelected = service->RuntimePlatform() == "Android" && service->SelectedAppStore() == "GooglePlay";
  for (const platform::CatalogueItem& item : service->LoadDefaultCatalogue()) {
    // A product with its own ids per store passes them as a store-to-id map; otherwise the
    // catalogue id is registered alone.
    if (!item.storeIds.empty()) {
      std::map<std::string, std::string> ids;
      for (auto& [store, id] : item.storeIds) ids[store] = id;
      builder.AddProduct(item.id, item.type, ids);
    } else {
      builder.AddProduct(item.id, item.type);
    }
  }
  // Comes last, since the builder must hold the whole catalogue by now. The outcome arrives in
  // OnInitialized or OnInitializeFailed.
  service->Initialize(this, builder);
}

// From here on purchases, price lookups and restores work: each of them tests one of the pointers
// set here. They are borrowed from the service, and OnDestroy clears the controller.
void Purchaser::OnInitialized(platform::StoreController& controller, platform::ExtensionProvider& extensions) {
  m_Controller = &controller;
  m_AppleExtensions = &extensions.Apple();
  m_TransactionHistoryExtensions = &extensions.TransactionHistory();
  m_GooglePlayStoreExtensions = &extensions.GooglePlay();
  // The listener can outlive this component, so it holds a Ref and tests it before the call
  // instead of capturing `this`.
  engine::Ref<Purchaser> self(this);
  m_AppleExtensions->RegisterPurchaseDeferredListener([self](const platform::Product& item) {
    if (self) self->OnDeferred(item);
  });
  data::EventManager("AppOpen");
  LogProductDefinitions();
}

void Purchaser::LogProductDefinitions() {
  if (!m_Controller) return;
  for (const platform::Product& p : m_Controller->products()) platform::LogInfo(DefinitionLine(p.definition));
}

// Changes no state: m_Controller stays unset, so a later PurchasePack logs that purchasing is not
// initialized.
void Purchaser::OnInitializeFailed(platform::InitializationFailureReason error) {
  platform::LogInfo("Billing failed to initialize!");
  switch (error) {
    case platform::InitializationFailureReason::PurchasingUnavailable: platform::LogInfo("Billing disabled!"); break;
    case platform::InitializationFailureReason::NoProductsAvailable:
      platform::LogInfo("No products available for purchase!");
      break;
    case platform::InitializationFailureReason::AppNotKnown:
      platform::LogError("Is your App correctly uploaded on the relevant publisher console?");
      break;
  }
}

// ---- purchases

// One purchase at a time, of a product the store knows.
void Purchaser::PurchasePack(const std::string& str) {
  Purchaser* purchaser = Screen<Purchaser>();
  if (!purchaser) {
    platform::LogWarning("Purchaser.PurchasePack: there is no purchase controller");
    return;
  }
  if (purchaser->m_PurchaseInProgress) {
    platform::LogInfo("Please wait, purchase in progress");
    return;
  }
  if (!purchaser->m_Controller) {
    platform::LogError("Purchasing is not initialized");
    return;
  }
  if (!purchaser->m_Controller->WithId(str)) {
    platform::LogError("No product has id " + str);
    return;
  }
  // Raised before the store is called, because the store may answer within the call. Set
  // afterwards, it would overwrite the reset done by ProcessPurchase or OnPurchaseFailed and block
  // every later purchase.
  purchaser->m_PurchaseInProgress = true;
  purchaser->m_Controller->InitiatePurchase(str, kDeveloperPayload);
  platform::SyncPoint("purchase.started");
}

// The checks run in this order because the later two dereference the receipt. The product
// comparison matters even for a correctly signed receipt: without it, a receipt for one pack would
// unlock the rewards of another.
bool Purchaser::ReceiptHolds(const platform::Product& e) const {
  if (!e.receipt) {
    platform::LogError("Purchase receipt missing: " + e.definition.id + "; nothing is granted");
    return false;
  }
  if (e.receipt->productId != e.definition.id) {
    platform::LogError("Purchase receipt is for another product: " + e.definition.id + "; nothing is granted");
    return false;
  }
  if (!platform::VerifyReceipt(*e.receipt, platform::GameSettings().Get(kPublicKeySetting))) {
    platform::LogError("Purchase receipt rejected: " + e.definition.id + " (transaction " + e.receipt->transactionId +
                       "); nothing is granted");
    return false;
  }
  return true;
}

// Keeps a total and a count per product: a failed "pack1" raises "Purchase_canceled" and
// "Purchase_canceled_pack1". Rejected receipts are counted here too, not just cancelled purchases.
void Purchaser::CountFailure(const std::string& productId) {
  data::IncreaseAmountForPushTrigger("Purchase_canceled");
  data::IncreaseAmountForPushTrigger("Purchase_canceled_" + productId);
}

// The returned value decides what the store does next: Complete closes the transaction, Pending
// leaves it with the store for another delivery. The steps go from checking the receipt, through
// looking for an earlier grant, to storing the rewards, and a valid purchase is completed only
// when its grant is stored.
platform::ProcessingResult Purchaser::ProcessPurchase(const platform::Product& e) {
  const std::string id = e.definition.id;
  if (!ReceiptHolds(e)) {
    // A receipt that does not hold counts as a failed purchase; the transaction is closed so
    // that a forged record is not offered again at every start.
    CountFailure(id);
    m_PurchaseInProgress = false;
    return platform::ProcessingResult::Complete;
  }
  // The receipt can be dereferenced here because ReceiptHolds has already rejected a missing one.
  const std::string& transaction = e.receipt->transactionId;
  if (IAPConfirmation::TransactionGranted(transaction)) {
    // Delivered again (the game died before the store closed it, or the record was replayed):
    // the store is told it is done, and nothing is granted twice.
    platform::LogInfo("Purchase already granted: " + id + " (transaction " + transaction + "); confirmed again");
    return platform::ProcessingResult::Complete;
  }
  platform::LogInfo("Purchase OK: " + id);
  // Cleared before the grant is attempted, so both Pending exits below also leave the player able
  // to start another purchase.
  m_PurchaseInProgress = false;
  auto* confirmation = gameObject()->GetComponent<IAPConfirmation>();
  if (!confirmation) {
    // Closing it would lose a paid purchase: the store keeps it until a build that can grant it.
    platform::LogError("Purchaser: no IAPConfirmation on the \"Purchaser\" object; " + id +
                       " is not granted and stays with the store");
    return platform::ProcessingResult::Pending;
  }
  platform::SyncPoint("grant.before");
  // Rewards and a non-empty transaction id are saved together. If the game stops after this save
  // but before the store closes the transaction, the next delivery is caught by TransactionGranted
  // above and adds nothing.
  if (!confirmation->ProductUnlocked(id, transaction)) {
    // Nothing of it is stored: the store keeps the purchase and delivers it at the next start.
    platform::LogError("Purchase not stored: " + id + " (transaction " + transaction +
                       "); it stays with the store until the next start");
    ErrorLoadPopup::Show(kNotStoredError, nullptr);
    return platform::ProcessingResult::Pending;
  }
  platform::SyncPoint("grant.after_commit");
  return platform::ProcessingResult::Complete;
}

void Purchaser::OnPurchaseFailed(const platform::Product& item, platform::PurchaseFailureReason r) {
  platform::LogInfo("Purchase failed: " + item.definition.id);
  platform::LogInfo(platform::PurchaseFailureReasonName(r));
  CountFailure(item.definition.id);
  // The extension is set in OnInitialized, so a failure reported without it still gets counted and
  // logged, just without the store's details.
  if (m_TransactionHistoryExtensions) {
    platform::LogInfo("Store specific error code: " +
                      m_TransactionHistoryExtensions->GetLastStoreSpecificPurchaseErrorCode());
    if (auto description = m_TransactionHistoryExtensions->GetLastPurchaseFailureDescription())
      platform::LogInfo("Purchase failure description message: " + description->message);
  }
  // Lets PurchasePack accept a new request after the failure.
  m_PurchaseInProgress = false;
}

void Purchaser::OnDeferred(const platform::Product& item) {
  platform::LogInfo("Purchase deferred: " + item.definition.id);
}

// ---- restore

void Purchaser::RestorePurchases() {
  Purchaser* purchaser = Screen<Purchaser>();
  if (!purchaser) {
    platform::LogWarning("Purchaser.RestorePurchases: there is no purchase controller");
    return;
  }
  // The store may answer after the screen is gone; the Ref then tests false and the answer is
  // dropped.
  engine::Ref<Purchaser> self(purchaser);
  auto done = [self](bool success) {
    if (self) self->OnTransactionsRestored(success);
  };
  // Each branch names its store as well as its extension, so Google Play without its extension
  // ends in the error instead of falling through to Apple's restore.
  if (purchaser->m_IsGooglePlayStoreSelected && purchaser->m_GooglePlayStoreExtensions)
    purchaser->m_GooglePlayStoreExtensions->RestoreTransactions(done);
  else if (!purchaser->m_IsGooglePlayStoreSelected && purchaser->m_AppleExtensions)
    purchaser->m_AppleExtensions->RestoreTransactions(done);
  else
    platform::LogError("Purchasing is not initialized");
}

// Makes the same choice of store as RestorePurchases, so true means that call would reach an
// extension. Change the two together.
bool Purchaser::CanRestore() {
  Purchaser* purchaser = Screen<Purchaser>();
  return purchaser && (purchaser->m_IsGooglePlayStoreSelected ? purchaser->m_GooglePlayStoreExtensions != nullptr
                                                              : purchaser->m_AppleExtensions != nullptr);
}

// Only logs the result; rewards are granted in ProcessPurchase, not here.
void Purchaser::OnTransactionsRestored(bool success) {
  platform::LogInfo(std::string("Transactions restored.") + (success ? "True" : "False"));
}
