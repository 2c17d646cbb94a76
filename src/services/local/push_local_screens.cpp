// The local push service's own screens, played through the engine: the permission prompt
// (root "PushPermission"), in-app messages (root "InAppMessage") chosen by their conditions,
// and the developer panel (root "PushDevPanel") with canned notifications and messages.
// Everything here runs on the main thread.
//
// Index: message file · conditions · attach and teardown · permission prompt · in-app
// messages · developer panel
#include <algorithm>
#include <cstdlib>

#include "engine/button.h"
#include "engine/engine.h"
#include "engine/graphic.h"
#include "foundation/log.h"
#include "services/local/push_local.h"

namespace platform {

namespace {

// Returning false means `error` now says why and the caller gives up. An absent optional key
// returns true and leaves `out` untouched, so the caller's default stays; a present value that is
// neither text nor number fails even when the key is optional.
bool ReadText(const Json& j, const char* key, std::string& out, std::string& error, bool required) {
  if (!j.Has(key)) {
    if (required) error = std::string("\"") + key + "\" is missing";
    return !required;
  }
  if (j.Get(key).IsString()) {
    out = j.Get(key).AsString();
    return true;
  }
  if (j.Get(key).IsNumber()) {  // a number is kept as its JSON text ("3")
    out = j.Get(key).Dump();
    return true;
  }
  error = std::string("\"") + key + "\" must be a text";
  return false;
}

// Fills `out` as it goes, so a failure can leave it half filled; ParseInAppMessages then drops it.
// The `return error = ..., false` form uses the comma operator: the message is assigned first,
// then false is returned.
bool ParseMessage(const Json& m, InAppMessage& out, std::string& error) {
  if (!m.IsObject()) return error = "a message must be an object", false;
  if (!ReadText(m, "id", out.id, error, true) || !ReadText(m, "title", out.title, error, false) ||
      !ReadText(m, "body", out.body, error, false))
    return false;
  if (out.id.empty()) return error = "a message needs a non-empty \"id\"", false;
  Json conditions = m.Get("conditions");
  if (!conditions.IsArray() || conditions.Size() == 0)
    return error = out.id + ": \"conditions\" must be a non-empty list", false;
  for (size_t i = 0; i < conditions.Size(); ++i) {
    Json c = conditions.At(i);
    InAppMessage::Condition cond;
    if (!c.IsObject()) return error = out.id + ": a condition must be an object", false;
    bool isTrigger = c.Has("trigger"), isTag = c.Has("tag");
    // Equal flags mean the condition names both sources or neither, and both cases are refused,
    // because `kind` can hold just one.
    if (isTrigger == isTag) return error = out.id + ": a condition names one \"trigger\" or one \"tag\"", false;
    cond.kind = isTrigger ? "trigger" : "tag";
    // The order of these reads matters: `op` has to be in `cond` before the last call works out
    // whether "value" is required. With "exists" the value may be left out; with another op a
    // missing value stops the parse.
    if (!ReadText(c, cond.kind.c_str(), cond.key, error, true) || !ReadText(c, "op", cond.op, error, true) ||
        !ReadText(c, "value", cond.value, error, cond.op != "exists"))
      return error = out.id + ": " + error, false;
    static const char* kOps[] = {"==", "!=", ">", ">=", "<", "<=", "exists"};
    bool known = false;
    for (const char* op : kOps) known = known || cond.op == op;
    if (!known) return error = out.id + ": unknown \"op\" " + cond.op, false;
    out.conditions.push_back(cond);
  }
  Json buttons = m.Get("buttons");
  // The upper limit matches the two button slots, "Panel/Primary" and "Panel/Secondary", that
  // ShowInAppMessage fills.
  if (!buttons.IsArray() || buttons.Size() < 1 || buttons.Size() > 2)
    return error = out.id + ": \"buttons\" must list one or two buttons", false;
  for (size_t i = 0; i < buttons.Size(); ++i) {
    InAppMessage::Choice choice;
    // An entry that is not an object fails before ReadText runs, leaving `error` empty; hence the
    // test below, which adds a detail when there is one.
    if (!buttons.At(i).IsObject() || !ReadText(buttons.At(i), "text", choice.text, error, true) ||
        !ReadText(buttons.At(i), "click", choice.clickName, error, false))
      return error = out.id + ": a button is {\"text\", \"click\"}" + (error.empty() ? "" : ": " + error), false;
    out.buttons.push_back(choice);
  }
  Json translations = m.Get("translations");
  if (m.Has("translations")) {
    if (!translations.IsObject()) return error = out.id + ": \"translations\" must be an object of languages", false;
    for (const std::string& code : translations.Keys()) {
      Json t = translations.Get(code);
      InAppMessage::Texts texts;
      if (!t.IsObject() || !ReadText(t, "title", texts.title, error, false) ||
          !ReadText(t, "body", texts.body, error, false))
        return error = out.id + ": the \"" + code + "\" translation is {\"title\", \"body\", \"buttons\"}", false;
      Json labels = t.Get("buttons");
      // A label that is not a string is stored as an empty text rather than skipped, to keep
      // labels and buttons matched by index. With ["Oui", 3] the list becomes "Oui" and "", and
      // the second button falls back to the message's own text.
      for (size_t i = 0; labels.IsArray() && i < labels.Size(); ++i)
        texts.buttons.push_back(labels.At(i).IsString() ? labels.At(i).AsString() : "");
      out.translations[code] = texts;
    }
  }
  return true;
}

// When a sample has both keys, "message" wins and the notification is not read. The id is not
// checked against the message list here; an unknown one is logged by ShowInAppMessage when its row
// is tapped.
bool ParseSample(const Json& s, PushSample& out, std::string& error) {
  if (!s.IsObject() || !ReadText(s, "label", out.label, error, true))
    return error = "a sample needs a \"label\"", false;
  if (s.Has("message")) return ReadText(s, "message", out.messageId, error, true);
  if (!s.Has("notification") || !s.Get("notification").IsObject())
    return error = out.label + ": a sample has a \"message\" id or a \"notification\" object", false;
  Json n = s.Get("notification");
  PushNotification notification;
  if (!ReadText(n, "body", notification.body, error, false)) return false;
  if (n.Has("additionalData")) notification.additionalData = n.Get("additionalData");
  out.notification = notification;
  return true;
}

// The whole text must be a number: "3" gives 3, while "3 days" stops at the space and gives
// nothing. The empty text needs its own test, since strtod would return 0 with `end` already on
// the terminator and so pass for a number.
std::optional<double> Number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (*end != '\0') return std::nullopt;
  return v;
}

}  // namespace

// ---- message file

bool ParseInAppMessages(const std::string& jsonText, std::vector<InAppMessage>& messages,
                        std::vector<PushSample>& samples, std::string* error) {
  Json doc;
  std::string e;
  if (!Json::Parse(jsonText, doc, &e)) {
    if (error) *error = e;
    return false;
  }
  // Everything is read into local lists and handed over at the end, so a failure anywhere leaves
  // the caller's messages and samples as they were. Once `ok` is false the later loops are
  // skipped, which keeps the first error.
  std::vector<InAppMessage> readMessages;
  std::vector<PushSample> readSamples;
  bool ok = doc.IsObject();
  if (!ok) e = "not a JSON object";
  Json list = doc.Get("messages");
  if (ok && !list.IsArray()) ok = false, e = "\"messages\" must be a list";
  for (size_t i = 0; ok && i < list.Size(); ++i) {
    InAppMessage m;
    ok = ParseMessage(list.At(i), m, e);
    // Ids must be unique because they serve as the key for finding a message, for remembering that
    // it was shown and for naming the one on screen.
    for (auto& other : readMessages)
      if (ok && other.id == m.id) ok = false, e = "two messages have the id " + m.id;
    if (ok) readMessages.push_back(std::move(m));
  }
  Json sampleList = doc.Get("devPanel");
  if (ok && doc.Has("devPanel") && !sampleList.IsArray()) ok = false, e = "\"devPanel\" must be a list";
  for (size_t i = 0; ok && sampleList.IsArray() && i < sampleList.Size(); ++i) {
    PushSample s;
    ok = ParseSample(sampleList.At(i), s, e);
    if (ok) readSamples.push_back(std::move(s));
  }
  if (!ok) {
    if (error) *error = e;
    return false;
  }
  messages = std::move(readMessages);
  samples = std::move(readSamples);
  return true;
}

// ---- conditions

bool ConditionHolds(const InAppMessage::Condition& c, const std::map<std::string, std::string>& triggers,
                    const std::map<std::string, std::string>& tags) {
  const auto& values = c.kind == "tag" ? tags : triggers;
  auto it = values.find(c.key);
  // A key that was never set fails every op, "!=" included: with no "level" tag, the condition
  // level != 3 does not hold.
  if (it == values.end()) return false;
  if (c.op == "exists") return true;
  // Values are compared as numbers when both sides parse, so "10" > "9" holds and "3.0" == "3"
  // holds, though neither would as text. If either side is not a number, the comparison falls back
  // to exact text.
  auto a = Number(it->second), b = Number(c.value);
  if (a && b) {
    if (c.op == "==") return *a == *b;
    if (c.op == "!=") return *a != *b;
    if (c.op == ">") return *a > *b;
    if (c.op == ">=") return *a >= *b;
    if (c.op == "<") return *a < *b;
    if (c.op == "<=") return *a <= *b;
    return false;
  }
  if (c.op == "==") return it->second == c.value;
  if (c.op == "!=") return it->second != c.value;
  return false;  // an order between texts that are not numbers never holds
}

// ---- attach and teardown

void LocalPush::AttachEngine(engine::Engine& engine, const std::string& messagesJson, bool showScreens) {
  // The engine is kept as a plain pointer and not owned, so it must outlive every later use of the
  // screens. Nothing is checked here: a message whose conditions already hold waits for the next
  // CheckMessages.
  engine_ = &engine;
  showScreens_ = showScreens;
  std::string error;
  if (!messagesJson.empty() && !ParseInAppMessages(messagesJson, messages_, samples_, &error))
    LogError("Push: the in-app message file is malformed (" + error + "); no in-app message will show");
}

// ---- permission prompt

void LocalPush::ShowPermissionPrompt() {
  if (prompt_) return;  // already asking: the answer goes to every waiting request
  engine::GameObject* root = prompt_.Open(*engine_);
  // Without a screen nobody could tap an answer, so the waiting requests are answered now instead
  // of being left in the queue.
  if (!root) {
    LogError("Push: the permission prompt cannot be shown; answering with the answer so far");
    FinishPermission();
    return;
  }
  SpeakPlayersLanguage(root, {{"Panel/Title", "Push/PermissionTitle"},
                              {"Panel/Body", "Push/PermissionBody"},
                              {"Panel/Deny/Text", "Push/Deny"},
                              {"Panel/Allow/Text", "Push/Allow"}});
  // A tap takes the same route as an answer given through PushSimulator, so both are handled in
  // one place.
  if (auto* allow = root->Require<engine::Button>("Panel/Allow"))
    allow->AddListener([this] { SetPermissionAnswer(true); });
  if (auto* deny = root->Require<engine::Button>("Panel/Deny"))
    deny->AddListener([this] { SetPermissionAnswer(false); });
}

void LocalPush::FinishPermission() {
  prompt_.Close();
  bool answer = PermissionAnswer();
  // The queue is moved out before any response runs. A response that asks for permission again
  // then adds to the emptied member, not to the list being walked. The answer is read once, so all
  // waiting requests get the same one.
  auto waiting = std::move(pendingResponses_);
  pendingResponses_.clear();
  for (auto& response : waiting)
    if (response) response(answer);
}

bool LocalPush::PermissionPromptShowing() const { return bool(prompt_); }

// ---- in-app messages

std::string LocalPush::InAppMessageShowing() const { return message_ ? messageOnScreen_ : std::string(); }

// Takes `mutex_` itself, so it must not be called with the lock already held: a std::mutex cannot
// be locked twice by one thread.
std::vector<std::string> LocalPush::InAppMessagesShown() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inAppShown_;
}

// Pausing leaves a message already on screen alone and just stops CheckMessages from choosing
// another. Resuming checks at once, so a message that became due during the pause need not wait
// for the next change.
void LocalPush::PauseInAppMessages(bool paused) {
  messagesPaused_ = paused;
  if (!paused) CheckMessages();
}

// Shows at most one message per call: the first in file order that has not been shown and whose
// conditions all hold. File order is therefore the priority, and CloseMessage calls this again for
// the next one.
void LocalPush::CheckMessages() {
  if (!engine_ || !showScreens_ || message_ || messagesPaused_) return;
  // Works on copies, so no lock is held here when ShowInAppMessage takes `mutex_` for itself.
  auto triggers = Triggers(), tags = Tags();
  auto shown = InAppMessagesShown();
  for (const InAppMessage& m : messages_) {
    if (std::find(shown.begin(), shown.end(), m.id) != shown.end()) continue;
    bool all = true;
    for (const auto& c : m.conditions) all = all && ConditionHolds(c, triggers, tags);
    if (!all) continue;
    ShowInAppMessage(m.id);
    return;
  }
}

// Beyond conditions and earlier showings, this also ignores the pause and `showScreens_`;
// CheckMessages tests those before calling. That is how the developer panel can show a message
// while automatic ones are off.
bool LocalPush::ShowInAppMessage(const std::string& id) {
  if (!engine_ || message_) return false;
  const InAppMessage* m = nullptr;
  for (const auto& candidate : messages_)
    if (candidate.id == id) m = &candidate;
  if (!m) {
    LogWarning("Push: no in-app message \"" + id + "\"");
    return false;
  }
  {
    // The showing is recorded before the screen opens, so a message whose screen fails to open
    // counts as shown and CheckMessages does not pick it again. The search keeps one entry per id
    // when a message is replayed. The block ends the lock before any engine call.
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(inAppShown_.begin(), inAppShown_.end(), id) == inAppShown_.end()) inAppShown_.push_back(id);
    SaveLocked();
  }
  engine::GameObject* root = message_.Open(*engine_);
  if (!root) {
    LogError("Push: the in-app message \"" + id + "\" cannot be shown");
    return false;
  }
  messageOnScreen_ = id;
  // The player's language when the message has it.
  const InAppMessage::Texts* texts = nullptr;
  // The code must match a translation key exactly. With no language source or no match, `texts`
  // stays null and the message's own texts are used.
  if (languageCode) {
    auto found = m->translations.find(languageCode());
    if (found != m->translations.end()) texts = &found->second;
  }
  // The fallback is made text by text: a translation with a title but an empty body shows its own
  // title above the original body.
  auto Pick = [](const std::string& own, const std::string* other) {
    return other && !other->empty() ? *other : own;
  };
  if (auto* t = root->Require<engine::Text>("Panel/Title")) t->text = Pick(m->title, texts ? &texts->title : nullptr);
  if (auto* t = root->Require<engine::Text>("Panel/Body")) t->text = Pick(m->body, texts ? &texts->body : nullptr);
  const char* slots[] = {"Panel/Primary", "Panel/Secondary"};
  for (size_t i = 0; i < 2; ++i) {
    auto* button = root->Require<engine::Button>(slots[i]);
    if (!button) continue;
    // With one button, the second pass has i = 1 and size 1, so the secondary slot is hidden and
    // gets no listener.
    bool used = i < m->buttons.size();
    button->gameObject()->SetActive(used);
    if (!used) continue;
    if (auto* t = root->Require<engine::Text>(std::string(slots[i]) + "/Text"))
      t->text = Pick(m->buttons[i].text, texts && i < texts->buttons.size() ? &texts->buttons[i] : nullptr);
    std::string clickName = m->buttons[i].clickName;
    // The message closes before its click is delivered. CloseMessage may open the next due
    // message, so the click handler can run with another message already on screen.
    button->AddListener([this, clickName] {
      CloseMessage();
      if (!clickName.empty()) ClickInAppMessage(clickName);
    });
  }
  if (auto* close = root->Require<engine::Button>("Panel/Close")) close->AddListener([this] { CloseMessage(); });
  return true;
}

// The order matters. The screen must be closed first, or CheckMessages would return at its
// `message_` test. The id must be cleared before the check, since ShowInAppMessage may set it to
// the next message's id, which a later clear would wipe.
void LocalPush::CloseMessage() {
  message_.Close();
  messageOnScreen_.clear();
  CheckMessages();  // a message that became due meanwhile comes next
}

// Closes the message on screen if one of its buttons has this click name; an empty or unmatched
// name leaves it open. It does not deliver the click itself.
void LocalPush::ChooseInMessage(const std::string& clickName) {
  if (!message_) return;
  for (const auto& m : messages_)
    if (m.id == messageOnScreen_)
      for (const auto& b : m.buttons)
        if (!clickName.empty() && b.clickName == clickName) {
          // Leaves the loops straight after closing, because CloseMessage may have put another
          // message's id in `messageOnScreen_`, and going on would compare against that one.
          CloseMessage();
          return;
        }
}

// ---- developer panel

void LocalPush::ToggleDevPanel() {
  if (devPanel_) {
    devPanel_.Close();
    return;
  }
  if (engine_) BuildDevPanel();
}

// Uses `engine_` without a test, so it relies on ToggleDevPanel having checked it. The rows are
// built anew from `samples_` at each opening.
void LocalPush::BuildDevPanel() {
  engine::GameObject* root = devPanel_.Open(*engine_);
  if (!root) {
    LogError("Push: the developer panel cannot be shown");
    return;
  }
  if (auto* close = root->Require<engine::Button>("Panel/Close")) close->AddListener([this] { ToggleDevPanel(); });
  // This row is the template: each sample gets a copy under the same parent, named "Row0", "Row1"
  // and so on, and each copy is switched on explicitly.
  engine::GameObject* row = root->Require<engine::GameObject>("Panel/List/Row");
  if (!row) return;
  engine::GameObject* list = row->parent();
  for (size_t i = 0; i < samples_.size(); ++i) {
    engine::GameObject* copy = engine_->Copy(row, list);
    copy->name = "Row" + std::to_string(i);
    copy->SetActive(true);
    if (auto* t = copy->Require<engine::Text>("Text")) t->text = samples_[i].label;
    auto* button = copy->GetComponent<engine::Button>();
    if (!button) continue;
    // The listener holds its own copy of the sample, so it does not depend on `samples_`, which a
    // later AttachEngine may replace.
    PushSample sample = samples_[i];
    button->AddListener([this, sample] {
      ToggleDevPanel();  // out of the way of what the sample shows
      if (sample.notification)
        OpenNotification(*sample.notification);
      else
        ShowInAppMessage(sample.messageId);
    });
  }
}

}  // namespace platform
