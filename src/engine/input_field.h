// A one-line text input: a tap gives it the keyboard focus, the front end hands it typed
// characters and backspaces, a placeholder label shows while it is empty, and a maximum length
// in characters caps what it takes. The text is UTF-8.
#pragma once
#include <string>

#include "engine/button.h"
#include "engine/graphic.h"
#include "engine/object.h"

namespace engine {

class InputField : public Cloneable<InputField>, public IPointerClickHandler {
 public:
  std::string text;
  int maxLength = 500;          // characters; 0 or less: no limit
  Ref<Text> textLabel;          // shows the text (and a caret while focused)
  Ref<GameObject> placeholder;  // shown while the text is empty
  bool interactable = true;

  bool focused() const { return focused_; }
  // Takes the focus from every other field of the engine.
  void Focus();
  void Blur() {
    focused_ = false;
    Refresh();
  }
  // Appends what fits of `utf8`; control characters and broken UTF-8 are dropped. Answers
  // whether anything was added.
  bool Type(const std::string& utf8);
  // Removes the last character; false when empty.
  bool Backspace();
  void SetText(const std::string& utf8);

  // The active field holding the focus, or null.
  static InputField* Focused(Engine& engine);

  void OnPointerClick(const PointerEvent&) override;
  void OnEnable() override { Refresh(); }
  void OnDisable() override { focused_ = false; }
  void Update() override { Refresh(); }
  void RemapReferences(const CloneMap& map) override;
  void ReadLayout(const platform::Json& fields, LayoutReader& reader) override;

  static constexpr const char* kCaret = "|";

 private:
  void Refresh();
  Fresh<bool> focused_;
  VAlign topAlign_ = VAlign::Top;  // the label's own alignment, used while its text fits
  bool alignKnown_ = false;
};

// The count of UTF-8 characters in `text` (continuation bytes are not counted).
size_t Utf8Length(const std::string& text);

}  // namespace engine
