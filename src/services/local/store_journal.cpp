// The local store's journal file: {"transactions":[{"state":"paid"|"deferred","receipt":{...}}]},
// read and written through the field lists below.
#include "services/local/store_journal.h"

#include <filesystem>

#include "foundation/files.h"
#include "foundation/json.h"
#include "foundation/log.h"

namespace platform {

// Keeps the store's purchases as JSON text and turns that text back into transactions. Save writes
// the whole list through the field lists, which Load uses in the other direction, one record at a
// time. The state travels as a word, and PurchaseStateName supplies that word for both writing and
// parsing. Load gives an empty list when the file as a whole is of no use, while Save reports
// failure through its result.
const char* PurchaseStateName(PurchaseState s) { return s == PurchaseState::Deferred ? "deferred" : "paid"; }

std::optional<PurchaseState> ParsePurchaseState(const std::string& name) {
  // Each state is compared by its written name, so the two directions cannot differ in spelling. A
  // state missing from this list could be written but not read back.
  for (PurchaseState s : {PurchaseState::Paid, PurchaseState::Deferred})
    if (name == PurchaseStateName(s)) return s;
  return std::nullopt;
}

bool JsonRead(const Json& j, PurchaseState& out, std::string* error) {
  std::string name;
  if (!JsonRead(j, name, error)) return false;
  auto state = ParsePurchaseState(name);
  if (!state) {
    if (error) *error = "\"" + name + "\" is neither \"paid\" nor \"deferred\"";
    return false;
  }
  // Set only after the name is recognised, so a failed read leaves the caller's value as it was.
  out = *state;
  return true;
}

Json JsonWrite(PurchaseState s) { return Json::String(PurchaseStateName(s)); }

template <>
struct JsonFields<Receipt> {
  static void List(FieldList<Receipt>& f) {
    f("store", &Receipt::store);
    f("transactionId", &Receipt::transactionId);
    f("productId", &Receipt::productId);
    f("storeSpecificId", &Receipt::storeSpecificId);
    f("payload", &Receipt::payload);
    f("purchaseDate", &Receipt::purchaseDate);
    f("signature", &Receipt::signature);
  }
};

template <>
struct JsonFields<StoreTransaction> {
  static void List(FieldList<StoreTransaction>& f) {
    f("state", &StoreTransaction::state);
    f("receipt", &StoreTransaction::receipt);
  }
};

std::vector<StoreTransaction> StoreJournal::Load() {
  std::vector<StoreTransaction> transactions;
  auto text = dataDir_.ReadText(kFileName);
  // No text counts as an empty journal: nothing is logged or renamed.
  if (!text) return transactions;
  Json root;
  std::string error;
  if (!Json::Parse(*text, root, &error) || !root.Get("transactions").IsArray()) {
    LogError(std::string("Store: ") + kFileName + " is unreadable (" + error + "); it is kept aside");
    std::error_code ec;
    // The error_code form does not throw, so a failed rename still lets Load return its empty
    // list.
    std::filesystem::rename(dataDir_.PathOf(kFileName), dataDir_.PathOf(std::string(kFileName) + ".bad"), ec);
    return transactions;
  }
  // Record by record, so one damaged record costs only itself.
  Json list = root.Get("transactions");
  for (size_t i = 0; i < list.Size(); ++i) {
    Json record = list.At(i);
    StoreTransaction t;
    // A StoreTransaction starts as Paid, so the state must be present in the record; otherwise one
    // without it could pass as paid.
    bool complete = record.Has("state") && record.Get("receipt").IsObject() && JsonRead(record, t, nullptr) &&
                    !t.receipt.transactionId.empty();
    if (!complete) {
      LogWarning(std::string("Store: a record of ") + kFileName + " is incomplete; it is left out");
      continue;
    }
    transactions.push_back(std::move(t));
  }
  return transactions;
}

bool StoreJournal::Save(const std::vector<StoreTransaction>& transactions) {
  Json root = Json::Object();
  root.Set("transactions", JsonWrite(transactions));
  std::string text = root.Dump(true);
  std::string error;
  if (!dataDir_.Write(kFileName, std::vector<uint8_t>(text.begin(), text.end()), &error)) {
    LogError(std::string("Store: cannot write ") + kFileName + ": " + error);
    return false;
  }
  return true;
}

}  // namespace platform
