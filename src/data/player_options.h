// The player's own options, kept in the preferences under keys of this game's own: zoom of
// the pictures, the answers shown after a loss, sound effects, music, the language, and the
// one-time prompts already seen. Every option is on when never set.
#pragma once
#include <string>

namespace platform {
class Context;
}

namespace options {

enum class Option { Zoom, Answers, Sounds, Music };
bool OptionOn(Option option);
void SetOption(Option option, bool on);

// "" for the device's language, otherwise a language code ("en", "fr").
std::string ChosenLanguage();
void SetChosenLanguage(const std::string& code);

// Puts the stored sound, music and language options into effect (at start and on change).
void ApplyStored(platform::Context& context);

// One-time prompts: true once the player has been shown it.
enum class Prompt { FindThem, WrongTap, StarsRule };
bool PromptSeen(Prompt prompt);
void SetPromptSeen(Prompt prompt);

}  // namespace options
