// The game's one store of state for the whole run: the catalogue, the player's identity and
// progress, the event counters and the promotional schedule. Static members only.
//
// Index: identity and settings · catalogue · progress (stocks and lists) · counters and
// promotions · hooks installed by the screens · tests
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/classes.h"
#include "data/identity_list.h"

class data {
 public:
  data() = delete;

  // ---- Identity and settings
  static const std::string& UserId();
  // Reads the user id from "TavrinUserId", or makes and stores a new one (once per installation).
  static void LoadUserId();
  static bool& TestMode();
  static int& LevelWithoutAds();
  // Absent until the start-up geo lookup answers, and for the whole run when it fails.
  static std::optional<classes::UserInfo>& user_info();

  // ---- Catalogue (membership in every list is by identity)
  static std::vector<classes::CategoryPtr>& Categories();
  static classes::CategoryPtr getCategoryWithId(int val);  // null when there is none
  static classes::LevelPtr getLevelWithId(int val);        // null when there is none
  // The first level of the category, in order, that is not finished; null when none is left.
  static classes::LevelPtr getNextLevelInCategory(const classes::CategoryPtr& cat);

  // ---- Progress. A stock is saved on every change; a list by its save call after a change.
  static int Keys();
  static void LoadKeysInfo();
  static void KeyChanged(int val);
  static int Hints();
  static void LoadHintsInfo();
  static void HintChanged(int val);
  static IdentityList<classes::Category>& CategoriesUnlocked();
  static void LoadCategoryUnlocked();  // after the catalogue is built
  static void SaveCategoryUnlocked();
  static IdentityList<classes::Level>& LevelFinished();
  static void LoadLevelFinished();  // after the catalogue is built
  static void SaveLevelFinished();
  static std::vector<std::string>& ListPackPurchased();
  static void SaveListPurchased();
  static void LoadListPurchased();

  // ---- Counters and promotions
  // "AppOpen", "CloseShop", "LevelFailed" or "JustPurchase"; any other text does nothing.
  static void EventManager(const std::string& str);
  // The promotional pack to offer now, advancing and storing the schedule when it has ended.
  static classes::PromoDisplay GetCurrentPromo();
  // Counts a push trigger in preferences and hands the count to the push service.
  static void IncreaseAmountForPushTrigger(const std::string& key);

  // ---- Changes stored together
  // Runs `changes` (stock changes, list saves, counters) as one preferences transaction: all
  // of it is stored, or none. When it cannot be stored, every value it saved that the game
  // keeps a copy of (the stocks, the lists, the counters handed to the push service) is read
  // back from what is stored, so nothing shows what was not stored. True when stored.
  static bool SaveTogether(const std::function<void()>& changes);

  // ---- Hooks installed by the layers above
  // Run after every hint change, before the stock is saved (the play screen refreshes its
  // hint button).
  static void SetHintsDisplayHook(std::function<void()> hook);
  // Shows the special-deal popup with the pack offered.
  static void SetPromoPresenter(std::function<void(const classes::PromoDisplay&)> presenter);

  // ---- Tests: every field back to its process-start value, both hooks removed. Part of
  // ResetGameForTests (data/game_reset.h), the reset the tests call.
  static void ResetForTests();

 private:
  static void SaveKey();
  static void SaveHint();
  static void ShowPromo();
  static int IncrementPPref(const std::string& key);

  static std::string _userId;
  static std::optional<classes::UserInfo> _userInfo;
  static bool _testMode;
  static int _keys;
  static const std::string _keysKey;
  static int _hints;
  static const std::string _hintsKey;
  static std::vector<classes::CategoryPtr> _categories;
  static IdentityList<classes::Category> _categories_unlocked;
  static const std::string _categoriesUnlockedKey;
  static IdentityList<classes::Level> _level_finished;
  static const std::string _levelFinishedKey;
  static int iLevelWithoutAds;
  static float fLastShowPromo;
  static std::vector<std::string> listPackPurchased;

  static std::function<void()> hintsDisplayHook;
  static std::function<void(const classes::PromoDisplay&)> promoPresenter;
  static bool warnedNoPresenter;
};
