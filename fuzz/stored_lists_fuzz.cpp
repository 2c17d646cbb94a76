// Fuzzes the stored progress texts (unlocked categories, finished levels, purchased packs)
// as the boot reads them back from preferences.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "data/data.h"
#include "fuzz_world.h"
#include "services/context.h"

namespace {

void BuildCatalogue() {
  data::Categories().clear();
  for (int c = 1; c <= 3; ++c) {
    auto cat = std::make_shared<classes::Category>();
    cat->id = c;
    cat->price = c == 3 ? 10 : 0;
    for (int l = 0; l < 3; ++l) {
      auto level = std::make_shared<classes::Level>();
      level->id = c * 10 + l;
      level->category_id = c;
      cat->levels.push_back(level);
    }
    data::Categories().push_back(cat);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static FuzzWorld world("lists");
  std::string text(reinterpret_cast<const char*>(bytes), size);
  platform::Prefs& prefs = *world.ctx->prefs;
  for (const char* key : {"Unlocked_Category", "Finished_level", "SaveListPurchased"}) {
    prefs.SetString(key, text);
  }
  BuildCatalogue();
  data::LoadListPurchased();
  data::LoadLevelFinished();
  data::LoadCategoryUnlocked();
  // Loading never invents records: every entry is one of the catalogue's own.
  for (auto& c : data::CategoriesUnlocked())
    if (!data::getCategoryWithId(c->id)) __builtin_trap();
  for (auto& l : data::LevelFinished())
    if (!data::getLevelWithId(l->id)) __builtin_trap();
  for (auto& [key, value] : prefs.All()) {
    (void)value;
    if (key.find(".unreadable") != std::string::npos) prefs.DeleteKey(key);
  }
  world.ctx->log.Clear();
  return 0;
}
