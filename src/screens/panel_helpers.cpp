// Translated labels and panel switches.
#include "screens/panel_helpers.h"

#include "services/context.h"

// Runs again at each switch-on, so a label picks up a changed language the next time its panel is
// shown.
void LocalizedText::OnEnable() {
  if (term.empty()) return;
  if (auto* text = gameObject()->GetComponent<engine::Text>()) text->text = platform::Loc().Get(term);
}

// A missing term is reported to the reader while the layout loads; OnEnable then leaves the
// label's text alone.
void LocalizedText::ReadLayout(const platform::Json& f, engine::LayoutReader& r) {
  engine::ReadField(f, "term", term, &r);
  if (term.empty()) r.Error("LocalizedText needs a \"term\"");
}

void RegisterPanelHelpers(engine::ComponentRegistry& r) {
  r.Register<LocalizedText>("LocalizedText");
  r.Register<PanelSwitch>("PanelSwitch");
  // The cast is unchecked: the component passed in must be a PanelSwitch.
  r.RegisterMethod("PanelSwitch", "Show",
                   [](engine::Component& c, const std::string&) { static_cast<PanelSwitch&>(c).Show(); });
  r.RegisterMethod("PanelSwitch", "Hide",
                   [](engine::Component& c, const std::string&) { static_cast<PanelSwitch&>(c).Hide(); });
}
