// The boot loader: reads the player's identity and progress, starts the geo lookup, builds
// the catalogue from the two catalogue assets, fills the progress bar, switches the menus on
// after one second, asks for the notification permission and removes the boot object.
#pragma once
#include <string>
#include <vector>

#include "data/classes.h"
#include "engine/all.h"

class loader : public engine::Component {
 public:
  std::string categories_text;  // the categories asset (a path under assets/)
  std::string levels_text;      // the levels asset
  std::vector<classes::CategoryPtr> cats;
  std::vector<engine::Ref<engine::GameObject>> to_activate;
  engine::Ref<engine::Image> imgProgress;

  void Start() override;
  void ReadLayout(const platform::Json& fields, engine::LayoutReader& reader) override;

 private:
  engine::Task Loading();
  engine::Task GetUserInfo();
};
