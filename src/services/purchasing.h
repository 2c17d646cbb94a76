// The in-app purchase service as the game sees it: a product catalogue, initialisation with a
// listener, purchases that complete, fail or are deferred, restores, and small store
// extensions. The local service simulates a store on screen through the engine; the driver
// steers it through its other face, StoreSimulator (local/).
//
// Index: products and receipts · reasons · extensions · controller and listener ·
// configuration · the service
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Device;
class FileStore;
class Resources;
class Settings;

// ---- Products and receipts

enum class ProductType { Consumable, NonConsumable, Subscription };
const char* ProductTypeName(ProductType t);                            // "Consumable", "NonConsumable", "Subscription"
std::optional<ProductType> ParseProductType(const std::string& name);  // any case

struct ProductDefinition {
  std::string id;               // the game's product id
  std::string storeSpecificId;  // the id in the selected store
  ProductType type = ProductType::Consumable;
  bool enabled = true;
};

struct ProductMetadata {
  std::string localizedPriceString;
  std::string localizedTitle;
};

// Proof of a payment, signed by the store. The signature covers every other field.
struct Receipt {
  std::string store;
  std::string transactionId;
  std::string productId;
  std::string storeSpecificId;
  std::string payload;       // the developer payload given with the purchase
  std::string purchaseDate;  // "yyyy-MM-dd HH:mm:ss", local time
  std::string signature;     // base64
  // The exact bytes the signature covers (each field length-prefixed, so none can spill
  // into another).
  std::string SignedText() const;
};

struct Product {
  ProductDefinition definition;
  ProductMetadata metadata;
  std::optional<Receipt> receipt;  // set while a purchase of it is being delivered
  bool hasReceipt() const { return receipt.has_value(); }
};

// ---- Reasons

enum class InitializationFailureReason { PurchasingUnavailable, NoProductsAvailable, AppNotKnown };
const char* InitializationFailureReasonName(InitializationFailureReason r);

enum class PurchaseFailureReason {
  PurchasingUnavailable,
  ExistingPurchasePending,
  ProductUnavailable,
  SignatureInvalid,
  UserCancelled,
  PaymentDeclined,
  DuplicateTransaction,
  Unknown,
};
const char* PurchaseFailureReasonName(PurchaseFailureReason r);  // the enumerator's name
std::optional<PurchaseFailureReason> ParsePurchaseFailureReason(const std::string& name);

// What the game answers for a delivered purchase: complete closes the transaction at once;
// pending keeps it until ConfirmPendingPurchase.
enum class ProcessingResult { Complete, Pending };

// ---- Extensions

class AppleExtensions {
 public:
  virtual ~AppleExtensions() = default;
  // Called when a purchase waits for someone's approval ("ask to buy").
  virtual void RegisterPurchaseDeferredListener(std::function<void(const Product&)> listener) = 0;
  virtual void RestoreTransactions(std::function<void(bool success)> callback) = 0;
};

class GooglePlayStoreExtensions {
 public:
  virtual ~GooglePlayStoreExtensions() = default;
  virtual void RestoreTransactions(std::function<void(bool success)> callback) = 0;
};

struct PurchaseFailureDescription {
  std::string productId;
  PurchaseFailureReason reason = PurchaseFailureReason::Unknown;
  std::string message;
};

class TransactionHistoryExtensions {
 public:
  virtual ~TransactionHistoryExtensions() = default;
  // The store's own name for the error of the last failed purchase ("Unknown" when none).
  virtual std::string GetLastStoreSpecificPurchaseErrorCode() const = 0;
  virtual std::optional<PurchaseFailureDescription> GetLastPurchaseFailureDescription() const = 0;
};

class ExtensionProvider {
 public:
  virtual ~ExtensionProvider() = default;
  virtual AppleExtensions& Apple() = 0;
  virtual GooglePlayStoreExtensions& GooglePlay() = 0;
  virtual TransactionHistoryExtensions& TransactionHistory() = 0;
};

// ---- Controller and listener

class StoreController {
 public:
  virtual ~StoreController() = default;
  virtual const std::vector<Product>& products() const = 0;  // in catalogue order
  virtual const Product* WithId(const std::string& productId) const = 0;
  virtual void InitiatePurchase(const std::string& productId, const std::string& payload) = 0;
  // Closes a purchase the listener answered pending.
  virtual void ConfirmPendingPurchase(const std::string& transactionId) = 0;
};

// Every call comes on the main thread, from the engine's frames.
class StoreListener {
 public:
  virtual ~StoreListener() = default;
  virtual void OnInitialized(StoreController& controller, ExtensionProvider& extensions) = 0;
  virtual void OnInitializeFailed(InitializationFailureReason error) = 0;
  // `product.receipt` holds the purchase's receipt.
  virtual ProcessingResult ProcessPurchase(const Product& product) = 0;
  virtual void OnPurchaseFailed(const Product& product, PurchaseFailureReason reason) = 0;
};

// ---- Configuration

// One item of the default product catalogue (assets/products.json).
struct CatalogueItem {
  std::string id;
  ProductType type = ProductType::Consumable;
  std::vector<std::pair<std::string, std::string>> storeIds;  // (store name, id in that store)
  std::map<std::string, std::string> prices;                  // store name (or "default") -> text
  std::string title;
  bool enabled = true;
};
// Reads the catalogue text; items without an id or with an unknown type are skipped with a
// reason in `problems`. False (and `error`) when the text is not a catalogue at all.
bool ParseCatalogue(const std::string& text, std::vector<CatalogueItem>& items, std::string* error,
                    std::vector<std::string>* problems = nullptr);
// Reads the catalogue file `name` of the assets; empty when it cannot be read or is not a
// catalogue, with the reason and any item left out logged.
std::vector<CatalogueItem> ReadCatalogue(const Resources& assets, const std::string& name);

// The products a game asks the store for.
class ConfigurationBuilder {
 public:
  struct Entry {
    std::string id;
    ProductType type = ProductType::Consumable;
    std::map<std::string, std::string> storeIds;  // store name -> id; empty: the product id
  };
  void AddProduct(const std::string& id, ProductType type, std::map<std::string, std::string> storeIds = {});
  const std::vector<Entry>& products() const { return products_; }

 private:
  std::vector<Entry> products_;
};

// ---- The service

class PurchasingService {
 public:
  virtual ~PurchasingService() = default;

  virtual std::string RuntimePlatform() const = 0;   // "Android", "IPhonePlayer", "LinuxPlayer"
  virtual std::string SelectedAppStore() const = 0;  // "GooglePlay", "AppleAppStore", ...
  // The default product catalogue delivered with the app; empty (with an error logged) when
  // it cannot be read.
  virtual std::vector<CatalogueItem> LoadDefaultCatalogue() = 0;
  // Answers through the listener on a later frame. Called again, it does nothing but warn.
  virtual void Initialize(StoreListener* listener, const ConfigurationBuilder& builder) = 0;
  // Forgets the listener (the game object behind it is going away).
  virtual void Detach(StoreListener* listener) = 0;
};

}  // namespace platform
