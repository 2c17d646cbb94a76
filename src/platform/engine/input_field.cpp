// The text input widget.
#include "platform/engine/input_field.h"

#include "platform/engine/engine.h"
#include "platform/engine/layout.h"
#include "platform/json.h"

namespace engine {

namespace {

// The length of the well-formed UTF-8 sequence starting at `i`, or 0 when it is broken
// (overlong forms, surrogates and values past U+10FFFF count as broken).
size_t SequenceAt(const std::string& s, size_t i) {
  unsigned char c = s[i];
  size_t n;
  unsigned cp;
  if (c < 0x80) return 1;
  // The ranges leave out lead bytes that can't start a valid sequence: 0x80-0xbf are continuation
  // bytes, 0xc0 and 0xc1 could only begin overlong forms, and 0xf5 upward would pass U+10FFFF.
  if (c >= 0xc2 && c <= 0xdf) n = 2, cp = c & 0x1f;
  else if (c >= 0xe0 && c <= 0xef) n = 3, cp = c & 0x0f;
  else if (c >= 0xf0 && c <= 0xf4) n = 4, cp = c & 0x07;
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    unsigned char d = s[i + k];
    if ((d & 0xc0) != 0x80) return 0;
    // Each continuation byte adds six low bits: E2 82 AC goes 0x2, 0x82, 0x20ac.
    cp = (cp << 6) | (d & 0x3f);
  }
  // Two-byte forms need no overlong test, since a lead of at least 0xc2 already gives 0x80 or
  // more.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff))
    return 0;
  return n;
}

}  // namespace

size_t Utf8Length(const std::string& text) {
  size_t n = 0;
  // Counts the bytes that are not continuation bytes, so 61 C3 A9 gives 2.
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

// Appends at the end of the text, dropping broken bytes and control characters, newline and tab
// included. Returns false when nothing was added.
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
      // The limit counts code points, not bytes, and zero or less means no limit. With maxLength 3
      // and "ab" present, typing "cd" adds only "c".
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
  // Steps back over continuation bytes to the lead byte, so a whole code point goes: 61 C3 A9 is
  // cut at index 1, leaving 61.
  size_t end = text.size() - 1;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  text.erase(end);
  Refresh();
  return true;
}

// Goes through Type, so the same filtering and length limit apply.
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

void InputField::Refresh() {
  // The caret is added only to the label, so `text` never contains it.
  if (Text* label = textLabel.get()) label->text = focused_ ? text + kCaret : text;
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
  // Read before "text", because SetText cuts the initial text to this limit.
  ReadField(f, "maxLength", maxLength, &r);
  std::string initial;
  if (ReadField(f, "text", initial, &r)) SetText(initial);
  ReadField(f, "interactable", interactable, &r);
  std::string path;
  if (ReadField(f, "textLabel", path, &r)) textLabel = r.ComponentAt<Text>(path);
  if (ReadField(f, "placeholder", path, &r)) placeholder = Ref<GameObject>(r.Object(path));
}

}  // namespace engine
