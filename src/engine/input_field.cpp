// The text input widget.
#include "engine/input_field.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/layout.h"
#include "foundation/json.h"

namespace engine {

namespace {

// The length of the well-formed UTF-8 sequence starting at `i`, or 0 when it is broken
// (overlong forms, surrogates and values past U+10FFFF count as broken).
size_t SequenceAt(const std::string& s, size_t i) {
  unsigned char c = s[i];
  size_t n;
  unsigned cp;
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf)
    n = 2, cp = c & 0x1f;
  else if (c >= 0xe0 && c <= 0xef)
    n = 3, cp = c & 0x0f;
  else if (c >= 0xf0 && c <= 0xf4)
    n = 4, cp = c & 0x07;
  else
    return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    unsigned char d = s[i + k];
    if ((d & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3f);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

}  // namespace

size_t Utf8Length(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xc0) != 0x80) ++n;
  return n;
}

void InputField::Focus() {
  if (!interactable) return;
  for (InputField* other : engine().FindActiveComponents<InputField>())
    if (other != this) other->Blur();
  focused_ = true;
  Refresh();
}

bool InputField::Type(const std::string& utf8) {
  size_t length = Utf8Length(text);
  bool added = false;
  for (size_t i = 0; i < utf8.size();) {
    size_t n = SequenceAt(utf8, i);
    if (n == 0) {
      ++i;  // a broken byte
      continue;
    }
    unsigned char c = utf8[i];
    bool control = n == 1 && (c < 0x20 || c == 0x7f);
    if (!control) {
      if (maxLength > 0 && length >= size_t(maxLength)) break;
      text.append(utf8, i, n);
      ++length;
      added = true;
    }
    i += n;
  }
  Refresh();
  return added;
}

bool InputField::Backspace() {
  if (text.empty()) return false;
  size_t end = text.size() - 1;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  text.erase(end);
  Refresh();
  return true;
}

void InputField::SetText(const std::string& utf8) {
  text.clear();
  Type(utf8);
}

InputField* InputField::Focused(Engine& engine) {
  for (InputField* f : engine.FindActiveComponents<InputField>())
    if (f->focused_ && f->isActiveAndEnabled()) return f;
  return nullptr;
}

void InputField::OnPointerClick(const PointerEvent&) { Focus(); }

// The height of `label`'s text in canvas units, as the front end draws it (an estimate
// without one: half the font size a character, lines of 1.25 times the font size).
static float TextHeight(const Engine& engine, const Text& label, float width) {
  float scale = engine.canvasScale();
  if (engine.measureText && scale > 0)
    return engine.measureText(label.text, label.fontSize * scale, label.bold, label.wrap ? width * scale : 0).y / scale;
  float perLine = std::max(1.f, std::floor(width / (label.fontSize * 0.5f)));
  float lines = 0, run = 0;
  for (char c : label.text + "\n") {
    if (c == '\n') {
      lines += std::max(1.f, std::ceil(run / perLine));
      run = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++run;
    }
  }
  return lines * label.fontSize * 1.25f;
}

void InputField::Refresh() {
  if (Text* label = textLabel.get()) {
    std::string shown = focused_ ? text + kCaret : text;
    if (!alignKnown_) topAlign_ = label->vAlign, alignKnown_ = true;
    if (label->text != shown) {
      label->text = shown;
      // A text taller than its box shows its last lines, where the caret is; the field's mask
      // clips the rest.
      Vector2 box = label->rect().size();
      bool overflows = !shown.empty() && TextHeight(engine(), *label, box.x) > box.y;
      label->vAlign = overflows ? VAlign::Bottom : topAlign_;
    }
  }
  if (GameObject* p = placeholder.get()) {
    bool show = text.empty() && !focused_;
    if (p->activeSelf() != show) p->SetActive(show);
  }
}

void InputField::RemapReferences(const CloneMap& map) {
  textLabel = map.Map(textLabel);
  placeholder = map.Map(placeholder);
}

void InputField::ReadLayout(const platform::Json& f, LayoutReader& r) {
  ReadField(f, "maxLength", maxLength, &r);
  std::string initial;
  if (ReadField(f, "text", initial, &r)) SetText(initial);
  ReadField(f, "interactable", interactable, &r);
  std::string path;
  if (ReadField(f, "textLabel", path, &r)) textLabel = r.ComponentAt<Text>(path);
  if (ReadField(f, "placeholder", path, &r)) placeholder = Ref<GameObject>(r.Object(path));
}

}  // namespace engine
