// The push, analytics, opened and type driver commands.
#include "frontend/headless/driver_push.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/engine.h"
#include "engine/input_field.h"
#include "services/local/analytics_sim.h"
#include "services/local/push_sim.h"
#include "services/portable/browser_sim.h"

namespace frontend {

using nlohmann::json;

namespace {

// Four commands share this code: "push" steers the push simulator, "analytics" and "opened" list
// what the game has sent or opened, and "type" enters text into a field. Each handler parses the
// command text, refuses unknown fields through OnlyKeys, does its work and returns the extra
// fields of the answer as JSON text. Errors are thrown as std::runtime_error for Driver::Handle to
// report. The handlers look up their services in the context at each call and run no frames
// themselves.
void OnlyKeys(const json& cmd, std::initializer_list<const char*> allowed, const char* what) {
  for (auto& [key, value] : cmd.items()) {
    if (key == "cmd") continue;
    bool ok = false;
    for (const char* a : allowed) ok = ok || key == a;
    if (!ok) throw std::runtime_error(std::string(what) + " does not take \"" + key + "\"");
  }
}

// Taken after the command has acted, so the answer shows its effect. An empty message name becomes
// null, meaning that no in-app message is on screen.
json PushState(const platform::PushSimulator& push) {
  std::string showing = push.InAppMessageShowing();
  return {{"tags", push.Tags()},
          {"triggers", push.Triggers()},
          {"outcomes", push.Outcomes()},
          {"appId", push.AppId()},
          {"setup", push.SetupSteps()},
          {"permission",
           {{"prompts", push.PermissionPrompts()},
            {"answered", push.PermissionAnswered()},
            {"accepted", push.PermissionAnswer()},
            {"showing", push.PermissionPromptShowing()}}},
          {"inAppShowing", showing.empty() ? json(nullptr) : json(showing)},
          {"inAppShown", push.InAppMessagesShown()}};
}

std::string HandlePush(platform::Context& ctx, const std::string& commandJson) {
  json cmd = json::parse(commandJson);
  OnlyKeys(cmd, {"open", "click", "permission", "show"}, "push");
  // "cmd" itself is one of the fields, so two means one action. With no action the command only
  // reports the state.
  if (cmd.size() > 2) throw std::runtime_error("give one of \"open\", \"click\", \"permission\" or \"show\"");
  if (!ctx.pushSim) throw std::runtime_error("this push service cannot be steered");
  platform::PushSimulator& push = *ctx.pushSim;

  if (cmd.contains("open")) {
    const json& open = cmd["open"];
    if (!open.is_object()) throw std::runtime_error("\"open\" must be an object with \"body\" and \"additionalData\"");
    // The same check serves the inner object, with the quoted name as the subject of the message.
    OnlyKeys(open, {"body", "additionalData"}, "\"open\"");
    platform::PushNotification n;
    if (open.contains("body")) {
      if (!open["body"].is_string()) throw std::runtime_error("\"body\" must be a text");
      n.body = open["body"];
    }
    // A null counts as absent, and the notification's additionalData is then left as it was made.
    if (open.contains("additionalData") && !open["additionalData"].is_null()) {
      if (!open["additionalData"].is_object()) throw std::runtime_error("\"additionalData\" must be an object");
      platform::Json data;
      // The notification carries the platform's own Json type, so the data goes over as text:
      // written out by one library and parsed by the other.
      platform::Json::Parse(open["additionalData"].dump(), data);
      n.additionalData = data;
    }
    push.OpenNotification(n);
  } else if (cmd.contains("click")) {
    if (!cmd["click"].is_string()) throw std::runtime_error("\"click\" must be a text");
    push.ClickInAppMessage(cmd["click"].get<std::string>());
  } else if (cmd.contains("permission")) {
    if (!cmd["permission"].is_boolean()) throw std::runtime_error("\"permission\" must be true or false");
    push.SetPermissionAnswer(cmd["permission"].get<bool>());
  } else if (cmd.contains("show")) {
    if (!cmd["show"].is_string()) throw std::runtime_error("\"show\" must be a message id");
    // The simulator may decline, and that must be reported as an error; the state alone would not
    // say why nothing appeared.
    if (!push.ShowInAppMessage(cmd["show"].get<std::string>()))
      throw std::runtime_error("cannot show the in-app message \"" + cmd["show"].get<std::string>() +
                               "\" (unknown, another on screen, or no screens)");
  }
  return PushState(push).dump();
}

std::string HandleAnalytics(platform::Context& ctx, const std::string& commandJson) {
  // With an empty list of allowed fields, anything besides "cmd" is refused.
  OnlyKeys(json::parse(commandJson), {}, "analytics");
  if (!ctx.analyticsSim) throw std::runtime_error("there is no analytics service");
  json events = json::array();
  for (auto& e : ctx.analyticsSim->Events())
    events.push_back({{"event", e.name}, {"parameters", e.parameters}, {"time", e.time}});
  return json{{"events", events}}.dump();
}

std::string HandleOpened(platform::Context& ctx, const std::string& commandJson) {
  OnlyKeys(json::parse(commandJson), {}, "opened");
  if (!ctx.browserSim) throw std::runtime_error("there is no browser");
  json list = json::array();
  for (auto& o : ctx.browserSim->Opened()) {
    json entry = {{"url", o.url}, {"via", o.via}, {"launched", o.launched}};
    // The title and the error appear only when there is one, so a reader must test for the key.
    if (!o.title.empty()) entry["title"] = o.title;
    if (!o.error.empty()) entry["error"] = o.error;
    list.push_back(entry);
  }
  return json{{"opened", list}}.dump();
}

std::string HandleType(platform::Context& ctx, const std::string& commandJson) {
  json cmd = json::parse(commandJson);
  OnlyKeys(cmd, {"path", "text", "backspace"}, "type");
  if (!cmd.contains("path") || !cmd["path"].is_string()) throw std::runtime_error("type needs a text \"path\"");
  if (cmd.contains("text") && !cmd["text"].is_string()) throw std::runtime_error("\"text\" must be a text");
  int backspaces = 0;
  if (cmd.contains("backspace")) {
    // The range is tested in a wide type before the value is taken as an int. A number written
    // with a fraction, even 2.0, is not an integer to the JSON library and is refused.
    if (!cmd["backspace"].is_number_integer() || cmd["backspace"].get<long long>() < 0 ||
        cmd["backspace"].get<long long>() > 100000)
      throw std::runtime_error("\"backspace\" must be a whole number from 0 to 100000");
    backspaces = cmd["backspace"].get<int>();
  }
  std::string path = cmd["path"];
  engine::GameObject* o = ctx.engine->FindPath(path);
  if (!o) throw std::runtime_error("no object at " + path);
  // The checks go from the object to its visibility, its kind and its readiness for input, so the
  // message names the first thing that stops the typing, and nothing has changed by then.
  if (!o->activeInHierarchy()) throw std::runtime_error("the object at " + path + " is not visible");
  auto* field = o->GetComponent<engine::InputField>();
  if (!field) throw std::runtime_error("the object at " + path + " is not a text field");
  if (!field->interactable) throw std::runtime_error("the text field at " + path + " does not take input");
  field->Focus();
  // Backspaces come before the text, so one command can replace the content: a count larger than
  // the text is long clears it, since the loop stops as soon as Backspace reports false.
  for (int i = 0; i < backspaces && field->Backspace(); ++i) {
  }
  if (cmd.contains("text")) field->Type(cmd["text"].get<std::string>());
  // Answers with what the field now holds, which need not be what was typed. Bytes that are not
  // valid UTF-8 are replaced, where a plain dump would throw and turn typing already done into an
  // error answer.
  return json{{"text", field->text}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// The handlers keep a reference to the context, which must therefore outlive their use by the
// driver.
void AddPushCommands(Driver& driver, platform::Context& context) {
  driver.AddCommand("push", [&context](const std::string& c) { return HandlePush(context, c); });
  driver.AddCommand("analytics", [&context](const std::string& c) { return HandleAnalytics(context, c); });
  driver.AddCommand("opened", [&context](const std::string& c) { return HandleOpened(context, c); });
  driver.AddCommand("type", [&context](const std::string& c) { return HandleType(context, c); });
}

}  // namespace frontend
