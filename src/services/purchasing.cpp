// The store's own parts, whichever store is behind it: the names of types and reasons, the
// product catalogue file, and the configuration the game builds.
#include <cctype>

#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/resources.h"
#include "services/purchasing.h"

namespace platform {

// ---- names

const char* ProductTypeName(ProductType t) {
  switch (t) {
    case ProductType::Consumable: return "Consumable";
    case ProductType::NonConsumable: return "NonConsumable";
    case ProductType::Subscription: return "Subscription";
  }
  // The switch has no default, so a new enumerator needs its own case here; without one, its value
  // falls through to this line and is named "Consumable". ParseProductType compares against these
  // same texts, so changing one also changes which "type" a catalogue may use.
  return "Consumable";
}

namespace {
std::string LowerCase(std::string s) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF, and a plain char may be negative for bytes above 127.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// ParsePurchaseFailureReason searches only this list. A new reason must be added here as well as
// to the switch in PurchaseFailureReasonName, or its name will not parse back.
constexpr PurchaseFailureReason kAllFailureReasons[] = {
    PurchaseFailureReason::PurchasingUnavailable, PurchaseFailureReason::ExistingPurchasePending,
    PurchaseFailureReason::ProductUnavailable,    PurchaseFailureReason::SignatureInvalid,
    PurchaseFailureReason::UserCancelled,         PurchaseFailureReason::PaymentDeclined,
    PurchaseFailureReason::DuplicateTransaction,  PurchaseFailureReason::Unknown};
}  // namespace

// The whole name must match apart from case: "subscription" gives Subscription, while
// "Subscription " with a trailing space gives nothing.
std::optional<ProductType> ParseProductType(const std::string& name) {
  for (ProductType t : {ProductType::Consumable, ProductType::NonConsumable, ProductType::Subscription})
    if (LowerCase(name) == LowerCase(ProductTypeName(t))) return t;
  return std::nullopt;
}

const char* InitializationFailureReasonName(InitializationFailureReason r) {
  switch (r) {
    case InitializationFailureReason::PurchasingUnavailable: return "PurchasingUnavailable";
    case InitializationFailureReason::NoProductsAvailable: return "NoProductsAvailable";
    case InitializationFailureReason::AppNotKnown: return "AppNotKnown";
  }
  return "PurchasingUnavailable";
}

const char* PurchaseFailureReasonName(PurchaseFailureReason r) {
  switch (r) {
    case PurchaseFailureReason::PurchasingUnavailable: return "PurchasingUnavailable";
    case PurchaseFailureReason::ExistingPurchasePending: return "ExistingPurchasePending";
    case PurchaseFailureReason::ProductUnavailable: return "ProductUnavailable";
    case PurchaseFailureReason::SignatureInvalid: return "SignatureInvalid";
    case PurchaseFailureReason::UserCancelled: return "UserCancelled";
    case PurchaseFailureReason::PaymentDeclined: return "PaymentDeclined";
    case PurchaseFailureReason::DuplicateTransaction: return "DuplicateTransaction";
    case PurchaseFailureReason::Unknown: return "Unknown";
  }
  return "Unknown";
}

std::optional<PurchaseFailureReason> ParsePurchaseFailureReason(const std::string& name) {
  for (PurchaseFailureReason r : kAllFailureReasons)
    if (LowerCase(name) == LowerCase(PurchaseFailureReasonName(r))) return r;
  // Nothing is not the same as the Unknown reason: the text "unknown" parses to
  // PurchaseFailureReason::Unknown, and a text that matches no reason ends here.
  return std::nullopt;
}

// ---- catalogue

bool ParseCatalogue(const std::string& text, std::vector<CatalogueItem>& items, std::string* error,
                    std::vector<std::string>* problems) {
  Json root;
  if (!Json::Parse(text, root, error)) return false;
  Json list = root.IsObject() ? root.Get("products") : Json();
  if (!list.IsArray()) {
    if (error) *error = "a catalogue is an object whose \"products\" is an array";
    return false;
  }
  // Cleared only once the text has proved to be a catalogue, so after a false return the caller's
  // items are as they were. `problems` is never cleared, only added to.
  items.clear();
  // The index is the zero-based place in the file's array and counts skipped entries too, so the
  // third product is reported as "product 2".
  auto problem = [&](size_t i, const std::string& what) {
    if (problems) problems->push_back("product " + std::to_string(i) + ": " + what);
  };
  for (size_t i = 0; i < list.Size(); ++i) {
    Json j = list.At(i);
    if (!j.IsObject() || !j.Get("id").IsString() || j.Get("id").AsString().empty()) {
      problem(i, "no text \"id\"");
      continue;
    }
    CatalogueItem item;
    item.id = j.Get("id").AsString();
    std::string typeName = j.Get("type").IsString() ? j.Get("type").AsString() : "";
    auto type = ParseProductType(typeName);
    // Leaving the item out keeps a mistyped type from passing as Consumable, the default in
    // CatalogueItem.
    if (!type) {
      problem(i, "\"" + item.id + "\" has an unknown type \"" + typeName + "\"");
      continue;
    }
    item.type = *type;
    if (j.Get("title").IsString()) item.title = j.Get("title").AsString();
    // A value of another kind is ignored without a problem being noted: "enabled" given as the
    // text "false" leaves the item enabled.
    if (j.Get("enabled").kind() == Json::Kind::Bool) item.enabled = j.Get("enabled").AsBool();
    Json ids = j.Get("storeIds");
    // The array test sits in the loop condition, so a "storeIds" of another kind is passed over
    // silently. A bad pair inside an array is reported and dropped, but the item itself stays.
    for (size_t k = 0; ids.IsArray() && k < ids.Size(); ++k) {
      Json pair = ids.At(k);
      if (pair.IsObject() && pair.Get("store").IsString() && pair.Get("id").IsString())
        item.storeIds.emplace_back(pair.Get("store").AsString(), pair.Get("id").AsString());
      else
        problem(i, "\"" + item.id + "\" has a store id that is not {\"store\", \"id\"}");
    }
    Json prices = j.Get("prices");
    if (prices.IsObject())
      for (const std::string& store : prices.Keys())
        if (prices.Get(store).IsString()) item.prices[store] = prices.Get(store).AsString();
    items.push_back(std::move(item));
  }
  // Skipped products do not make the parse fail; if every one is skipped, the result is still true
  // with `items` empty.
  return true;
}

// ---- configuration

void ConfigurationBuilder::AddProduct(const std::string& id, ProductType type,
                                      std::map<std::string, std::string> storeIds) {
  products_.push_back(Entry{id, type, std::move(storeIds)});
}

std::vector<CatalogueItem> ReadCatalogue(const Resources& assets, const std::string& name) {
  std::vector<CatalogueItem> items;
  auto text = assets.LoadText(name);
  if (!text) {
    LogError("Store: the product catalogue " + name + " cannot be read");
    return items;
  }
  std::string error;
  std::vector<std::string> problems;
  if (!ParseCatalogue(*text, items, &error, &problems)) {
    LogError("Store: the product catalogue " + name + " is malformed: " + error);
    return {};
  }
  // Reached only when the parse succeeded. For a file products.json whose third entry lacks an id,
  // the line reads: Store: products.json: product 2: no text "id" (left out).
  for (auto& p : problems) LogWarning("Store: " + name + ": " + p + " (left out)");
  return items;
}

}  // namespace platform
