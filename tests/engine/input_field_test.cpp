// The text input widget: focus by tap, typed characters within the maximum length, backspace
// over whole characters, the placeholder, and a layout button passing the field's text as the
// argument of its bound call (also in a copied template).
#include <gtest/gtest.h>

#include "engine/all.h"
#include "engine/input_field.h"

#include <cmath>

using namespace engine;

namespace {

// Records the arguments of its bound method.
struct Sink : Cloneable<Sink> {
  std::vector<std::string> received;
};

const char* kLayout = R"({"name": "Form", "rect": {"fill": true}, "components": [{"type": "Sink"}], "children": [
  {"name": "Field", "rect": {"anchor": [0.5, 0.75], "size": [600, 200]},
   "components": [{"type": "Image"}, {"type": "InputField", "textLabel": "./Text", "placeholder": "./Hint", "maxLength": 5}],
   "children": [{"name": "Text", "components": [{"type": "Text"}]},
                {"name": "Hint", "components": [{"type": "Text", "text": "Type here"}]}]},
  {"name": "Other", "rect": {"anchor": [0.5, 0.5], "size": [600, 200]},
   "components": [{"type": "Image"}, {"type": "InputField"}]},
  {"name": "Send", "rect": {"anchor": [0.5, 0.25], "size": [300, 120]},
   "components": [{"type": "Image"}, {"type": "Button", "onClick": [
     {"target": "", "component": "Sink", "method": "Take", "argumentFrom": "Field"},
     {"target": "", "component": "Sink", "method": "Take", "argument": "fixed"}]}]}
]})";

struct InputFieldTest : ::testing::Test {
  Engine engine{nullptr};
  GameObject* form = nullptr;
  void SetUp() override {
    engine.SetFixedStep(1.0 / 60);
    engine.SetScreenSize(1080, 1920);
    engine.registry().Register<Sink>("Sink");
    engine.registry().RegisterMethod(
        "Sink", "Take", [](Component& c, const std::string& a) { static_cast<Sink&>(c).received.push_back(a); });
    std::vector<GameObject*> tops;
    ASSERT_TRUE(engine.BuildLayout(kLayout, "test", nullptr, tops));
    form = tops[0];
    engine.RunFrame();
  }
  InputField* Field(GameObject* root, const char* path) { return root->Find(path)->GetComponent<InputField>(); }
  void TapAt(float x, float y) {  // origin top left
    engine.PointerDown({x, y});
    engine.PointerUp({x, y});
    engine.RunFrame();
  }
};

}  // namespace

TEST_F(InputFieldTest, TapFocusesOneFieldAtATimeAndThePlaceholderGivesWay) {
  InputField* field = Field(form, "Field");
  InputField* other = Field(form, "Other");
  EXPECT_EQ(InputField::Focused(engine), nullptr);
  EXPECT_TRUE(form->Find("Field/Hint")->activeSelf());

  TapAt(540, 480);  // the first field
  EXPECT_EQ(InputField::Focused(engine), field);
  EXPECT_FALSE(form->Find("Field/Hint")->activeSelf());
  field->Type("ab");
  EXPECT_EQ(form->Find("Field/Text")->GetComponent<Text>()->text, std::string("ab") + InputField::kCaret);

  TapAt(540, 960);  // the second takes the focus
  EXPECT_EQ(InputField::Focused(engine), other);
  EXPECT_FALSE(field->focused());
  EXPECT_EQ(form->Find("Field/Text")->GetComponent<Text>()->text, "ab");

  field->SetText("");
  engine.RunFrame();
  EXPECT_TRUE(form->Find("Field/Hint")->activeSelf());  // empty and unfocused again

  form->Find("Other")->SetActive(false);  // switched off: loses the focus
  EXPECT_EQ(InputField::Focused(engine), nullptr);
}

TEST_F(InputFieldTest, TypingKeepsWholeCharactersWithinTheMaximumLength) {
  InputField* field = Field(form, "Field");  // at most 5 characters
  struct Case {
    const char* typed;
    const char* kept;
  };
  for (Case c : {Case{"abc", "abc"}, Case{"abcdefgh", "abcde"}, Case{"T\xc3\xa9l\xc3\xa9phone", "T\xc3\xa9l\xc3\xa9p"},
                 Case{"a\nb\tc\x7f"
                      "d",
                      "abcd"},  // control characters dropped
                 Case{"a\xff\xc3"
                      "b\xed\xa0\x80"
                      "c",
                      "abc"},  // broken UTF-8 dropped
                 Case{"\xf0\x9f\x99\x82"
                      "xy",
                      "\xf0\x9f\x99\x82xy"}}) {
    SCOPED_TRACE(c.typed);
    field->SetText("");
    field->Type(c.typed);
    EXPECT_EQ(field->text, c.kept);
  }
  field->SetText("a\xc3\xa9\xf0\x9f\x99\x82");
  EXPECT_TRUE(field->Backspace());
  EXPECT_EQ(field->text, "a\xc3\xa9");
  EXPECT_TRUE(field->Backspace());
  EXPECT_EQ(field->text, "a");
  EXPECT_TRUE(field->Backspace());
  EXPECT_FALSE(field->Backspace());
  EXPECT_EQ(field->text, "");
}

TEST_F(InputFieldTest, ButtonPassesTheFieldTextAtClickTimeAlsoInACopy) {
  Field(form, "Field")->Type("hi");
  TapAt(540, 1440);  // Send
  Field(form, "Field")->Backspace();
  TapAt(540, 1440);
  EXPECT_EQ(form->GetComponent<Sink>()->received, (std::vector<std::string>{"hi", "fixed", "h", "fixed"}));

  GameObject* copy = engine.Copy(form, nullptr);
  copy->GetComponent<Sink>()->received.clear();
  Field(copy, "Field")->SetText("copy");
  copy->Find("Send")->GetComponent<Button>()->Click();
  // The copy's own field and sink; the original hears nothing.
  EXPECT_EQ(copy->GetComponent<Sink>()->received, (std::vector<std::string>{"copy", "fixed"}));
  EXPECT_EQ(form->GetComponent<Sink>()->received.size(), 4u);

  engine.DestroyImmediate(copy->Find("Field"));  // a field that is gone: that call is skipped
  copy->Find("Send")->GetComponent<Button>()->Click();
  EXPECT_EQ(copy->GetComponent<Sink>()->received, (std::vector<std::string>{"copy", "fixed", "fixed"}));
}

// A text taller than its label's box shows its last lines, where the caret is (the field's
// mask clips the first ones); a text that fits keeps the label's own alignment. Measured by the
// front end when it can, estimated otherwise.
TEST(InputFieldOverflow, ALongTextShowsItsLastLinesAndTheCaret) {
  Engine engine{nullptr};
  engine.SetScreenSize(1080, 1920);
  std::vector<GameObject*> tops;
  ASSERT_TRUE(engine.BuildLayout(R"({"name": "Form", "rect": {"fill": true}, "children": [
     {"name": "Field", "rect": {"anchor": [0.5, 0.5], "size": [400, 120]},
      "components": [{"type": "Image"}, {"type": "InputField", "textLabel": "./Text", "maxLength": 0}, {"type": "Mask"}],
      "children": [{"name": "Text", "rect": {"fill": true},
                    "components": [{"type": "Text", "fontSize": 40, "align": "left top"}]}]}]})",
                                 "test", nullptr, tops));
  auto* field = tops[0]->Find<InputField>("Field");
  auto* label = tops[0]->Find<Text>("Field/Text");
  engine.RunFrame();
  field->Focus();
  for (bool measured : {false, true}) {
    SCOPED_TRACE(measured ? "measured" : "estimated");
    if (measured)  // a front end's measure: 20 pixels a character, lines of 50 pixels
      engine.measureText = [](const std::string& t, float, bool, float wrap) {
        float lines = std::ceil(float(Utf8Length(t)) * 20 / wrap);
        return Vector2{wrap, lines * 50};
      };
    field->SetText("");
    field->Type("Short");
    engine.RunFrame();
    EXPECT_EQ(label->vAlign, VAlign::Top);
    field->Type(" and then a long story about the third level, told over several lines");
    engine.RunFrame();
    EXPECT_EQ(label->vAlign, VAlign::Bottom);
    EXPECT_EQ(label->text.back(), InputField::kCaret[0]) << "the caret ends the text shown";
  }
}
