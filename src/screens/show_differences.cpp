#include "screens/show_differences.h"

#include "screens/game_over.h"
#include "services/context.h"

namespace answers {

using engine::GameObject;

void AddShowDifferences(GameOver& screen) {
  GameObject* root = screen.gameObject();
  GameObject* popup = screen.tFailed.get();
  GameObject* model = popup ? popup->Find("SkipButton") : nullptr;
  if (!model || popup->Find("ShowDifferencesButton")) return;
  engine::Engine& e = screen.engine();
  // Under the popup, in the style of its wide buttons.
  GameObject* button = e.Copy(model, popup);
  button->name = "ShowDifferencesButton";
  button->rect.anchorMin = button->rect.anchorMax = {0.5f, 0};
  button->rect.pivot = {0.5f, 1};
  button->rect.anchoredPosition = {0, -40};
  if (auto* caption = button->Find<engine::Text>("Caption"))
    caption->text = platform::Loc().Get("GameOver/ShowDifferences");
  if (GameObject* icon = button->Find("Icon")) icon->SetActive(false);
  // With no icon, the caption takes the middle of the button.
  if (GameObject* caption = button->Find("Caption")) {
    caption->rect.anchoredPosition = {0, 0};
    caption->rect.sizeDelta = {-80, 0};
  }
  if (auto* b = button->GetComponent<engine::Button>()) b->interactable = true;
  button->SetActive(true);

  // A clear layer over the whole screen while the popup is aside: the tap that brings it back.
  GameObject* back = e.CreateObject("ShowPopupAgain", root);
  back->rect.anchorMin = {0, 0};
  back->rect.anchorMax = {1, 1};
  back->rect.sizeDelta = {0, 0};
  auto* catcher = back->AddComponent<engine::Image>();
  catcher->color = {0, 0, 0, 0};
  catcher->raycastTarget = true;
  // What the tap does, said at the foot of the screen, below the pictures.
  GameObject* line = e.CreateObject("ContinueLine", back);
  line->rect.anchorMin = line->rect.anchorMax = {0.5f, 0};
  line->rect.pivot = {0.5f, 0};
  line->rect.anchoredPosition = {0, 30};
  line->rect.sizeDelta = {760, 170};  // over the hint button, which takes no part in it
  auto* pill = line->AddComponent<engine::Image>();
  pill->sprite = e.sprites().Get("ui/panel", platform::Assets());
  pill->type = engine::Image::Type::Sliced;
  pill->sliceScale = 0.5f;
  pill->color = {0.11f, 0.14f, 0.24f, 1};
  pill->raycastTarget = false;
  GameObject* words = e.CreateObject("Text", line);
  words->rect.anchorMin = {0, 0};
  words->rect.anchorMax = {1, 1};
  words->rect.sizeDelta = {-40, 0};
  auto* label = words->AddComponent<engine::Text>();
  label->text = platform::Loc().Get("GameOver/TapToContinue");
  label->fontSize = 46;
  label->bold = true;
  label->color = {1, 1, 1, 1};
  back->SetActive(false);
  GameObject* dim = root->Find("Dim");
  engine::Ref<GameObject> popupRef(popup), backRef(back), dimRef(dim);
  auto* again = back->AddComponent<engine::Button>();
  again->AddListener([popupRef, backRef, dimRef] {
    if (backRef) backRef->SetActive(false);
    if (dimRef) dimRef->SetActive(true);
    if (popupRef) popupRef->SetActive(true);
  });
  if (auto* b = button->GetComponent<engine::Button>())
    b->AddListener([popupRef, backRef, dimRef] {
      if (popupRef) popupRef->SetActive(false);
      if (dimRef) dimRef->SetActive(false);
      if (backRef) {
        backRef->SetAsLastSibling();
        backRef->SetActive(true);
      }
    });
}

}  // namespace answers
