/*
 * Keeps each option and prompt as an integer preference, 1 or 0, under the key its Key overload
 * gives. Options are read with a default of 1 and prompts with 0, so a prompt never stored counts
 * as unseen. The setters only write the preference; ApplyStored carries sounds, music and language
 * on to the engine and the localisation, so it has to run after one of those changes.
 */
#include "data/player_options.h"

#include "engine/all.h"
#include "services/context.h"

namespace options {

namespace {
const char* Key(Option o) {
  switch (o) {
    case Option::Zoom: return "tv_opt_zoom";
    case Option::Answers: return "tv_opt_answers";
    case Option::Sounds: return "tv_opt_sounds";
    case Option::Music: return "tv_opt_music";
  }
  return "";
}
const char* Key(Prompt p) {
  switch (p) {
    case Prompt::FindThem: return "tv_seen_find_prompt";
    case Prompt::WrongTap: return "tv_seen_wrong_prompt";
    case Prompt::StarsRule: return "tv_seen_stars_rule";
  }
  return "";
}
}  // namespace

bool OptionOn(Option option) { return platform::PrefsStore().GetInt(Key(option), 1) != 0; }
void SetOption(Option option, bool on) { platform::PrefsStore().SetInt(Key(option), on ? 1 : 0); }

std::string ChosenLanguage() { return platform::PrefsStore().GetString("tv_opt_language", ""); }
void SetChosenLanguage(const std::string& code) { platform::PrefsStore().SetString("tv_opt_language", code); }

void ApplyStored(platform::Context& ctx) {
  platform::Prefs& prefs = *ctx.prefs;
  if (ctx.engine) {
    ctx.engine->soundEffectsOn = prefs.GetInt(Key(Option::Sounds), 1) != 0;
    ctx.engine->musicOn = prefs.GetInt(Key(Option::Music), 1) != 0;
  }
  std::string language = prefs.GetString("tv_opt_language", "");
  // SetLanguage is tried only with a stored code; when there is none, or it returns false, the
  // settings' "language" value goes to ChooseLanguage instead.
  if (language.empty() || !ctx.localisation.SetLanguage(language))
    ctx.localisation.ChooseLanguage(ctx.settings.Get("language"));
}

bool PromptSeen(Prompt prompt) { return platform::PrefsStore().GetInt(Key(prompt), 0) != 0; }
void SetPromptSeen(Prompt prompt) { platform::PrefsStore().SetInt(Key(prompt), 1); }

}  // namespace options
