// The "store" driver command over platform::StoreSimulator.
#include "frontend/headless/driver_store.h"
#include "services/local/store_sim.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace frontend {

using nlohmann::json;
using Service = platform::StoreSimulator;

namespace {

// Sorts the records by one test: Deferred ones go under "deferred", and a record in whatever other
// state goes under "pending". Empty dialog and restore strings become null, so a reader can tell
// "none" from a name.
json StateJson(const Service::State& s) {
  json products = json::array();
  for (auto& p : s.products)
    products.push_back({{"id", p.definition.id},
                        {"storeSpecificId", p.definition.storeSpecificId},
                        {"type", platform::ProductTypeName(p.definition.type)},
                        {"enabled", p.definition.enabled},
                        {"price", p.metadata.localizedPriceString},
                        {"title", p.metadata.localizedTitle}});
  json pending = json::array(), deferred = json::array();
  for (auto& r : s.records) {
    json entry = {{"id", r.transactionId}, {"product", r.productId}};
    (r.state == platform::PurchaseState::Deferred ? deferred : pending).push_back(entry);
  }
  return {{"initialized", s.initialized},
          {"store", s.store},
          {"products", products},
          {"pending", pending},
          {"deferred", deferred},
          {"dialog", s.dialogProduct.empty() ? json(nullptr) : json(s.dialogProduct)},
          {"next", s.nextOutcome},
          {"completed", s.purchasesCompleted},
          {"failed", s.purchasesFailed},
          {"restoredVia", s.lastRestoreVia.empty() ? json(nullptr) : json(s.lastRestoreVia)}};
}

// "complete", "defer", "dialog" (when allowed) or "fail:<reason>".
Service::NextOutcome ParseOutcome(const json& value, bool allowDeferAndDialog) {
  // A value that is not a string becomes empty text, which matches no branch and so reaches the
  // last throw with its list of accepted words.
  std::string text = value.is_string() ? value.get<std::string>() : "";
  Service::NextOutcome out;
  if (text == "complete")
    out.outcome = Service::Outcome::Complete;
  else if (allowDeferAndDialog && text == "defer")
    out.outcome = Service::Outcome::Defer;
  else if (allowDeferAndDialog && text == "dialog")
    out.outcome = Service::Outcome::Dialog;
  else if (text.rfind("fail:", 0) == 0) {
    // Drops the five characters of "fail:", so "fail:UserCancelled" looks up "UserCancelled".
    auto reason = platform::ParsePurchaseFailureReason(text.substr(5));
    if (!reason)
      throw std::runtime_error("unknown failure reason \"" + text.substr(5) +
                               "\" (UserCancelled, PaymentDeclined, ProductUnavailable, PurchasingUnavailable, "
                               "SignatureInvalid, DuplicateTransaction, ExistingPurchasePending, Unknown)");
    out.outcome = Service::Outcome::Fail;
    out.reason = *reason;
  } else {
    // "defer" and "dialog" also land here when they are not allowed. The flag tells which key the
    // value came from, so the message can name it.
    throw std::runtime_error(allowDeferAndDialog
                                 ? "\"next\" must be \"dialog\", \"complete\", \"defer\" or \"fail:<reason>\""
                                 : "\"as\" must be \"complete\" or \"fail:<reason>\"");
  }
  return out;
}

// Checks the command's keys and values before it touches the simulator, so a malformed command
// throws with the state unchanged. With neither "next" nor "resolve" it only reads the state.
std::string HandleStore(platform::Context& ctx, const std::string& commandJson) {
  if (!ctx.purchasingSim) throw std::runtime_error("there is no in-app purchase service");
  Service& store = *ctx.purchasingSim;
  json cmd = json::parse(commandJson);
  // An unknown key is refused, because a misspelled "next" would otherwise pass as a plain state
  // query and seem to succeed.
  for (auto& [key, value] : cmd.items())
    if (key != "cmd" && key != "next" && key != "resolve" && key != "as")
      throw std::runtime_error("store takes \"next\", or \"resolve\" with \"as\"; not \"" + key + "\"");
  bool next = cmd.contains("next"), resolve = cmd.contains("resolve");
  if (next && resolve) throw std::runtime_error("give either \"next\" or \"resolve\", not both");
  if (cmd.contains("as") && !resolve) throw std::runtime_error("\"as\" goes with \"resolve\"");
  if (next) {
    store.SetNextOutcome(ParseOutcome(cmd["next"], true));
  } else if (resolve) {
    if (!cmd["resolve"].is_string()) throw std::runtime_error("\"resolve\" must be a transaction id or product id");
    if (!cmd.contains("as")) throw std::runtime_error("\"resolve\" needs \"as\"");
    // False limits the answer to complete or fail: a purchase that is already deferred cannot be
    // deferred again or sent to a dialog.
    Service::NextOutcome how = ParseOutcome(cmd["as"], false);
    std::string id = cmd["resolve"];
    // The reason is filled in only for "fail:"; for "complete" it is left as NextOutcome
    // constructs it.
    if (!store.ResolveDeferred(id, how.outcome, how.reason))
      throw std::runtime_error("no deferred purchase \"" + id + "\"");
  }
  return StateJson(store.GetState()).dump();
}

}  // namespace

// The context is captured by reference, so it must outlive the registered command. The simulator
// is looked up on each call, so registering works without one and the command then throws.
void AddStoreCommands(Driver& driver, platform::Context& context) {
  driver.AddCommand("store", [&context](const std::string& commandJson) { return HandleStore(context, commandJson); });
}

}  // namespace frontend
