// Window sound: clips from the assets play on SDL's silent "dummy" device; no device means
// one warning and silence; clips outside the assets or missing are refused once each.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/sdl/audio.h"

namespace {

struct Audio {
  explicit Audio(const char* driver) {
    ::setenv("SDL_AUDIODRIVER", driver, 1);
    sound = std::make_unique<frontend::SdlAudio>(TAVRIN_SOURCE_DIR "/assets",
                                                 [this](const std::string& t) { warnings.push_back(t); });
  }
  ~Audio() { sound.reset(); }
  std::vector<std::string> warnings;
  std::unique_ptr<frontend::SdlAudio> sound;
};

TEST(SdlAudio, WithoutADeviceItWarnsOnceAndStaysSilent) {
  Audio a("no-such-driver");
  EXPECT_FALSE(a.sound->open());
  a.sound->Play("sounds/valid", 1);
  a.sound->Play("sounds/valid", 1);
  EXPECT_EQ(a.warnings, std::vector<std::string>{"No audio device: sound is off"});
}

TEST(SdlAudio, PlaysClipsFromTheAssetsAndRefusesOthersOnce) {
  Audio a("dummy");
  ASSERT_TRUE(a.sound->open()) << (a.warnings.empty() ? "" : a.warnings[0]);
  a.sound->Play("sounds/valid", 0.5f);
  a.sound->Play("sounds/tap", 7.f);  // a loud volume is held at full
  EXPECT_EQ(Mix_Playing(-1), 2);
  EXPECT_TRUE(a.warnings.empty());

  for (const char* clip : {"sounds/missing", "../assets/sounds/valid", "/etc/passwd", ""}) {
    a.sound->Play(clip, 1);
    a.sound->Play(clip, 1);
  }
  EXPECT_EQ(Mix_Playing(-1), 2);
  EXPECT_EQ(a.warnings.size(), 4u);
}

}  // namespace
