// A whole game with the local store, started (and started again) on one data directory, plus
// the paths and small helpers the purchase, shop and special-deal tests share.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/data.h"
#include "support/game_session.h"
#include "support/temp_dir.h"

inline const std::string kShop = "Shop/Safe/";
inline const std::string kPacks = "Shop/Safe/Scroll View/Viewport/Content/";
inline const std::string kDeal = "SpecialDeal/";

struct StoreGame : ::testing::Test {
  TempDir data{"tavrin-store"};
  std::unique_ptr<GameSession> game;

  // Starts the game (again) on the same data directory and runs the boot to the menu.
  void Start(std::vector<std::string> extra = {}) {
    game.reset();
    std::vector<std::string> settings = {"geo_base_url=http://127.0.0.1:9", "content_base_url=http://127.0.0.1:9",
                                         "tracking_base_url=http://127.0.0.1:9"};
    settings.insert(settings.end(), extra.begin(), extra.end());
    GameSession::Config config;
    config.dataDir = data.path();
    config.settings = settings;
    game = std::make_unique<GameSession>(config);
    game->Step(61);  // the store answers on the first frames; the boot hands over after one second
  }
  void TearDown() override { game.reset(); }

  nlohmann::json Store(const nlohmann::json& extra = nlohmann::json::object(), bool mayFail = false) {
    nlohmann::json cmd = {{"cmd", "store"}};
    cmd.update(extra);
    return game->Cmd(cmd, mayFail);
  }
  std::string Text(const std::string& path) {
    auto t = game->Find(path)["text"];
    return t.is_string() ? t.get<std::string>() : "";
  }
  int Pref(const std::string& key) { return game->context().prefs->GetInt(key, 0); }
  int LogCount(const std::string& text) {
    int n = 0;
    for (auto& line : game->context().log.Since(0)) n += line.text == text;
    return n;
  }
  bool LogHasError(const std::string& start) {
    for (auto& line : game->context().log.Since(0))
      if (line.level == platform::LogLevel::Error && line.text.rfind(start, 0) == 0) return true;
    return false;
  }
  void OpenShop() {
    game->Tap("CategoryScreen/Safe/Header/ShopButton");
    ASSERT_TRUE(game->Visible("Shop"));
  }
  // Buys through the store dialog, as the player does, and lets the store deliver.
  void BuyWithDialog(const std::string& button) {
    game->Tap(kPacks + button);
    ASSERT_TRUE(game->Visible("StoreDialog/Buy"));
    game->Tap("StoreDialog/Buy");
    game->Step();
  }
  static std::vector<std::string> Purchased() { return data::ListPackPurchased(); }
};
