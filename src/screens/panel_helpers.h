// Small layout helpers for the menu's panels: a label filled from a translation term, and a
// switch that buttons bound in the layout use to show or hide a panel.
#pragma once
#include <string>

#include "engine/all.h"

// Sets the Text on its object to the term's translation whenever the object is switched on.
class LocalizedText : public engine::Cloneable<LocalizedText> {
 public:
  std::string term;
  void OnEnable() override;
  void ReadLayout(const platform::Json& fields, engine::LayoutReader& reader) override;
};

// Layout-bound "Show" and "Hide" of its own object.
class PanelSwitch : public engine::Cloneable<PanelSwitch> {
 public:
  void Show() { gameObject()->SetActive(true); }
  void Hide() { gameObject()->SetActive(false); }
};

void RegisterPanelHelpers(engine::ComponentRegistry& registry);
