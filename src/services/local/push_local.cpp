// The local push service: its state (app id, tags, triggers, unique outcomes, permission
// prompts) is rewritten atomically to a JSON file after every change and read back at start.
#include "services/local/push_local.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/log.h"

namespace platform {

namespace {

// Keeps the push state in memory and mirrors it to one JSON file. Load fills the members at
// construction, taking the file whole or not at all; after that, a change is made under the mutex
// and SaveLocked rewrites the full state through WriteAtomically. Tag and trigger changes then
// have the messages checked with the mutex released. Notifications and clicks that arrive before
// their handler wait in queues, which live in memory only, as does the list of set-up steps. A
// permission prompt answers at once from the stored answer or waits for the screen.
bool ReadTextMap(const Json& j, std::map<std::string, std::string>& out, std::string* error) {
  if (!j.IsObject()) {
    if (error) *error = "expected an object";
    return false;
  }
  std::map<std::string, std::string> values;
  for (const auto& key : j.Keys()) {
    std::string inner;
    if (!JsonRead(j.Get(key), values[key], &inner)) {
      if (error) *error = "\"" + key + "\": " + inner;
      return false;
    }
  }
  out = std::move(values);
  return true;
}

Json WriteTextMap(const std::map<std::string, std::string>& values) {
  Json o = Json::Object();
  for (const auto& [key, value] : values) o.Set(key, Json::String(value));
  return o;
}

// Writes `text` to a temporary file beside `path`, flushes it to disk and renames it over
// `path`, so a reader sees the old state or the new one and never half of one.
bool WriteAtomically(const std::string& path, const std::string& text, std::string& error) {
  // Placed in the same directory because rename cannot cross file systems. The name is fixed, so
  // two saves must not overlap; callers ensure that by holding the mutex.
  std::string temp = path + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    // Interrupted before any byte was taken: try again. A partial write goes on from where it
    // stopped, so if 60 of 100 bytes are taken, the next call offers the last 40.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::strerror(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      return false;
    }
    written += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    error = std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  // The target is untouched up to this point, so each failure above leaves the previous state in
  // place.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    error = std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

LocalPush::LocalPush(std::string statePath) : statePath_(std::move(statePath)) { Load(); }

void LocalPush::Load() {
  std::error_code ec;
  if (!std::filesystem::exists(statePath_, ec)) {
    std::lock_guard<std::mutex> lock(mutex_);
    SaveLocked();  // a first start: create the file
    return;
  }
  std::ifstream in(statePath_, std::ios::binary);
  bool readable = in.is_open();
  std::ostringstream buffer;
  if (readable) buffer << in.rdbuf();

  Json state;
  // This text stays when the file cannot be opened, since Parse is then never called.
  std::string error = "cannot be read";
  bool ok = readable && Json::Parse(buffer.str(), state, &error);
  if (ok && !state.IsObject()) {
    ok = false;
    error = "not a JSON object";
  }
  // Everything is read into locals first, so a bad field late in the file cannot leave the members
  // half filled.
  std::string appId;
  std::map<std::string, std::string> tags, triggers;
  std::vector<std::string> outcomes;
  int prompts = 0;
  bool answer = false, answered = false;
  std::vector<std::string> shown;
  // Reads one field. An absent key keeps the local's default and is no error; after the first
  // failure the remaining fields are skipped, so `error` names the field that broke.
  auto field = [&](const char* key, auto read) {
    if (!ok || !state.Has(key)) return;
    std::string inner;
    if (!read(state.Get(key), &inner)) {
      ok = false;
      error = std::string("\"") + key + "\": " + inner;
    }
  };
  field("appId", [&](const Json& j, std::string* e) { return JsonRead(j, appId, e); });
  field("tags", [&](const Json& j, std::string* e) { return ReadTextMap(j, tags, e); });
  field("triggers", [&](const Json& j, std::string* e) { return ReadTextMap(j, triggers, e); });
  field("outcomes", [&](const Json& j, std::string* e) { return JsonRead(j, outcomes, e); });
  field("permissionPrompts", [&](const Json& j, std::string* e) { return JsonRead(j, prompts, e); });
  field("permissionAnswer", [&](const Json& j, std::string* e) { return JsonRead(j, answer, e); });
  field("permissionAnswered", [&](const Json& j, std::string* e) { return JsonRead(j, answered, e); });
  field("inAppShown", [&](const Json& j, std::string* e) { return JsonRead(j, shown, e); });

  std::lock_guard<std::mutex> lock(mutex_);
  if (!ok) {
    // The unreadable file is moved away before SaveLocked writes the empty state under its name.
    // An earlier file already set aside is replaced.
    std::string aside = statePath_ + ".unreadable";
    if (std::rename(statePath_.c_str(), aside.c_str()) == 0)
      LogWarning("Push: state file " + statePath_ + " is unreadable (" + error + "); kept as " + aside +
                 ", starting empty");
    else
      LogWarning("Push: state file " + statePath_ + " is unreadable (" + error + ") and could not be kept aside (" +
                 std::strerror(errno) + "); starting empty");
    SaveLocked();
    return;
  }
  appId_ = std::move(appId);
  tags_ = std::move(tags);
  triggers_ = std::move(triggers);
  for (auto& name : outcomes)  // unique, in first-sent order, even if the file repeats one
    if (std::find(outcomes_.begin(), outcomes_.end(), name) == outcomes_.end()) outcomes_.push_back(std::move(name));
  permissionPrompts_ = prompts;
  permissionAnswer_ = answer;
  permissionAnswered_ = answered;
  inAppShown_ = std::move(shown);
}

// The caller must hold mutex_: std::mutex cannot be locked twice by one thread, so this method
// doesn't take it. A failed write is only logged; memory keeps the change, and the next save that
// succeeds writes it too, as the full state goes out each time.
void LocalPush::SaveLocked() const {
  Json state = Json::Object();
  state.Set("appId", Json::String(appId_));
  state.Set("tags", WriteTextMap(tags_));
  state.Set("triggers", WriteTextMap(triggers_));
  state.Set("outcomes", JsonWrite(outcomes_));
  state.Set("permissionPrompts", Json::Int(permissionPrompts_));
  state.Set("permissionAnswer", Json::Bool(permissionAnswer_));
  state.Set("permissionAnswered", Json::Bool(permissionAnswered_));
  state.Set("inAppShown", JsonWrite(inAppShown_));
  std::string error;
  if (!WriteAtomically(statePath_, state.Dump(true) + "\n", error))
    LogError("Push: cannot write state file " + statePath_ + ": " + error);
}

void LocalPush::SetTag(const std::string& key, const std::string& value) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = tags_.find(key);
    // Setting the same value again costs no disk write and doesn't check the messages either.
    if (it != tags_.end() && it->second == value) return;
    tags_[key] = value;
    SaveLocked();
  }
  // Outside the block, so the mutex is free: the methods of this class take it themselves and
  // would deadlock if called with it held.
  CheckMessages();
}

void LocalPush::SetTrigger(const std::string& key, const std::string& value) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = triggers_.find(key);
    if (it != triggers_.end() && it->second == value) return;
    triggers_[key] = value;
    SaveLocked();
  }
  CheckMessages();
}

void LocalPush::SendOutcome(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A vector with a search, not a set, because the order of first sending is kept. A repeated name
  // is dropped without a save.
  if (std::find(outcomes_.begin(), outcomes_.end(), name) != outcomes_.end()) return;
  outcomes_.push_back(name);
  SaveLocked();
}

std::map<std::string, std::string> LocalPush::Tags() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A copy made under the lock, so the caller can read it while other threads change the tags.
  return tags_;
}

std::map<std::string, std::string> LocalPush::Triggers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return triggers_;
}

std::vector<std::string> LocalPush::Outcomes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outcomes_;
}

void LocalPush::Init(const std::string& appId) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded directly instead of through RecordSetup, which would lock the mutex already held
  // here. The step is noted even when the app id hasn't changed.
  setupSteps_.push_back("Init " + appId);
  if (appId_ == appId) return;
  appId_ = appId;
  SaveLocked();
}

// Handlers and deliveries run on the main thread only, and the handlers are called with no
// lock held, so they may set tags or send outcomes themselves.
void LocalPush::SetNotificationOpenedHandler(std::function<void(const PushNotification&)> handler) {
  RecordSetup("NotificationOpenedHandler");
  notificationHandler_ = std::move(handler);
  // Hands over what arrived before the handler, oldest first. An empty handler leaves the queue as
  // it is for the next one.
  while (notificationHandler_ && !pendingNotifications_.empty()) {
    PushNotification next = std::move(pendingNotifications_.front());
    pendingNotifications_.pop_front();
    notificationHandler_(next);
  }
}

void LocalPush::SetInAppMessageClickHandler(std::function<void(const std::string&)> handler) {
  RecordSetup("InAppMessageClickHandler");
  clickHandler_ = std::move(handler);
  while (clickHandler_ && !pendingClicks_.empty()) {
    std::string next = std::move(pendingClicks_.front());
    pendingClicks_.pop_front();
    clickHandler_(next);
  }
}

void LocalPush::OpenNotification(const PushNotification& notification) {
  if (notificationHandler_) {
    auto handler = notificationHandler_;  // the handler may replace itself
    handler(notification);
  } else {
    pendingNotifications_.push_back(notification);
  }
}

void LocalPush::ClickInAppMessage(const std::string& clickName) {
  ChooseInMessage(clickName);  // a click on the message on screen closes it
  if (clickHandler_) {
    // Copied for the same reason as in OpenNotification: the handler may set another in its place
    // while it runs.
    auto handler = clickHandler_;
    handler(clickName);
  } else {
    pendingClicks_.push_back(clickName);
  }
}

void LocalPush::PromptForPermission(std::function<void(bool accepted)> response) {
  bool answer, ask;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts each request, whether or not a screen is shown for it.
    ++permissionPrompts_;
    answer = permissionAnswer_;
    // A screen is worth showing only while nobody has answered, and only with an engine to draw it
    // and screens switched on.
    ask = !permissionAnswered_ && engine_ && showScreens_;
    SaveLocked();
  }
  if (!ask) {
    // Called before this method returns and with the mutex released. It gets the stored answer
    // even if the player has never been asked.
    if (response) response(answer);
    return;
  }
  pendingResponses_.push_back(std::move(response));
  ShowPermissionPrompt();
}

// Steps are kept in call order for this object's lifetime and never written to the state file.
void LocalPush::RecordSetup(const std::string& step) {
  std::lock_guard<std::mutex> lock(mutex_);
  setupSteps_.push_back(step);
}

void LocalPush::SetAutoPromptPermission(bool on) {
  RecordSetup(std::string("AutoPromptPermission ") + (on ? "true" : "false"));
}
void LocalPush::SetInAppLaunchUrls(bool on) { RecordSetup(std::string("InAppLaunchUrls ") + (on ? "true" : "false")); }
void LocalPush::FinishInit() { RecordSetup("FinishInit"); }
void LocalPush::SetInFocusDisplay(InFocusDisplay display) {
  // Indexed by the enum's value, so the order here must match InFocusDisplay, and a value added
  // there needs a name here.
  const char* names[] = {"None", "InAppAlert", "Notification"};
  RecordSetup(std::string("InFocusDisplay ") + names[static_cast<int>(display)]);
}
void LocalPush::SetLocationShared(bool shared) {
  RecordSetup(std::string("LocationShared ") + (shared ? "true" : "false"));
}

std::vector<std::string> LocalPush::SetupSteps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return setupSteps_;
}

std::string LocalPush::AppId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return appId_;
}

int LocalPush::PermissionPrompts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return permissionPrompts_;
}

bool LocalPush::PermissionAnswer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return permissionAnswer_;
}

bool LocalPush::PermissionAnswered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return permissionAnswered_;
}

void LocalPush::SetPermissionAnswer(bool accepted) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The second test matters for a first refusal: with false stored and nothing answered, false
    // equals the stored value, yet the answer must still be recorded. A second false then changes
    // nothing and saves nothing.
    if (permissionAnswer_ != accepted || !permissionAnswered_) {
      permissionAnswer_ = accepted;
      permissionAnswered_ = true;
      SaveLocked();
    }
  }
  // Runs even when the answer is unchanged, and with the mutex released.
  FinishPermission();
}

Simulated<PushService, PushSimulator> MakeLocalPush(const std::string& statePath) {
  // The state file is read, or created, during this call, because the constructor loads it.
  return MakeSimulated<PushService, PushSimulator, LocalPush>(statePath);
}

}  // namespace platform
