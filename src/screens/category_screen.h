// The main menu: one entry per category in a scrolling list (title, banner, price, lock,
// completed mark, progress), the keys and hints counters, and the rating prompt. A screen
// singleton that other screens refresh through CategoryScreen::RefreshScreen. Entries exist
// for the rows in view only (engine::RecycledList), each named by its category's id.
#pragma once
#include <string>
#include <vector>

#include "data/classes.h"
#include "engine/all.h"

class CategoryScreen : public engine::Component {
 public:
  // Fills every entry again from the store, then runs the rating prompt step.
  static void RefreshScreen();
  // A banner that came after the boot (the web page fetches the banners once the game runs;
  // `file` under the assets, "Banners/city.jpg"): the categories that show it take it, and the
  // menu's entries show it.
  static void BannerArrived(const std::string& file);

  engine::Ref<engine::GameObject> parent;  // the list container
  engine::Ref<engine::GameObject> child;   // the entry template
  engine::Ref<engine::Text> tmpHints;
  engine::Ref<engine::Text> tmpKeys;  // its parent object carries the "anim" animator
  std::vector<engine::Ref<engine::GameObject>> RateObjs;
  std::string GameTemplate = "CanvasGame";

  // Operations the layout binds controls to.
  void ClickShop();
  void RateUs();
  void ImproveApp(const std::string& str);
  void RateClickAction();

  void Awake() override;
  void Update() override;
  void ReadLayout(const platform::Json& fields, engine::LayoutReader& reader) override;

 private:
  void Startt();
  engine::GameObject* InstantCat(const classes::CategoryPtr& cat);
  void FillEntry(engine::GameObject* entry, const classes::CategoryPtr& cat);
  void RefreshEntries();  // what RefreshScreen does
  void FillEntries();     // every entry in view from the store
  bool bCatLocked(const classes::CategoryPtr& cat) const;
  bool bCatCompleted(const classes::CategoryPtr& cat) const;
  int iCatProgress(const classes::CategoryPtr& cat) const;
  void ClickCategory(const classes::CategoryPtr& cat);
  void UnlockCategory(const classes::CategoryPtr& cat);
  void GoCategory(const classes::CategoryPtr& cat);
  void DisplayRateFeeback();

  std::vector<classes::CategoryPtr> listed_;  // the categories when the list was built, in order
  engine::Ref<engine::RecycledList> list_;
};

// The methods of CategoryScreen that layouts may bind buttons to.
void RegisterCategoryScreen(engine::ComponentRegistry& registry);
