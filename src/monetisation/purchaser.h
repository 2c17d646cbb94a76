// The game's link to the in-app purchase service: configures and initialises it from the
// default product catalogue, starts purchases of packs (one at a time), checks each delivered
// receipt and hands the purchase to IAPConfirmation, counts failed purchases, and restores.
#pragma once
#include <string>

#include "engine/all.h"
#include "services/purchasing.h"

class Purchaser : public engine::Component, public platform::StoreListener {
 public:
  static void PurchasePack(const std::string& str);
  // The initialised product with that id; null when none matches or before initialisation.
  static const platform::Product* getProductById(const std::string& str);
  static void RestorePurchases();
  // Whether the store in use can restore purchases (it has a restore extension).
  static bool CanRestore();

  void OnInitialized(platform::StoreController& controller, platform::ExtensionProvider& extensions) override;
  void OnInitializeFailed(platform::InitializationFailureReason error) override;
  platform::ProcessingResult ProcessPurchase(const platform::Product& e) override;
  void OnPurchaseFailed(const platform::Product& item, platform::PurchaseFailureReason r) override;
  void OnDeferred(const platform::Product& item);
  void OnTransactionsRestored(bool success);

  bool purchaseInProgress() const { return m_PurchaseInProgress; }
  bool googlePlayStoreSelected() const { return m_IsGooglePlayStoreSelected; }

  void Awake() override;
  void OnDestroy() override;

 private:
  void Startt();
  void LogProductDefinitions();
  // The receipt of a delivered purchase is genuine and names the product delivered.
  bool ReceiptHolds(const platform::Product& e) const;
  void CountFailure(const std::string& productId);

  platform::PurchasingService* m_Service = nullptr;
  platform::StoreController* m_Controller = nullptr;
  platform::AppleExtensions* m_AppleExtensions = nullptr;
  platform::TransactionHistoryExtensions* m_TransactionHistoryExtensions = nullptr;
  platform::GooglePlayStoreExtensions* m_GooglePlayStoreExtensions = nullptr;
  bool m_IsGooglePlayStoreSelected = false;
  bool m_PurchaseInProgress = false;
};
