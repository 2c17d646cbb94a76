// Fuzzes what the push service hands the game: in-app message click names and the additional
// data of opened notifications, through the push controller's handlers, and the in-app
// message file. The first byte picks which; the rest is the input.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "data/data.h"
#include "fuzz_world.h"
#include "push/push_init.h"
#include "services/context.h"
#include "services/local/push_local.h"
#include "services/portable/browser_sim.h"

namespace {

struct World : FuzzWorld {
  World() : FuzzWorld("push") {
    platform::MakeSystemBrowser("xdg-open", /*dryRun=*/true).MoveTo(ctx->browser, ctx->browserSim);
    ctx->settings.Set("support_base_url", "https://support.example.invalid");
    ctx->device.SetModel("Fuzz  Phone");
    ctx->device.SetSystem("Fuzz OS 1");
    data::user_info() = classes::UserInfo{"France", "FR", "Paris", "success"};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static World world;
  if (size == 0) return 0;
  std::string input(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  switch (bytes[0] % 3) {
    case 0: PushInit::HandleInAppMessageClicked(input); break;
    case 1: {
      platform::PushNotification n{"fuzz", std::nullopt};
      platform::Json data;
      if (platform::Json::Parse(input, data)) n.additionalData = data;
      PushInit::HandleNotificationOpened(n);
      break;
    }
    default: {
      std::vector<platform::InAppMessage> messages;
      std::vector<platform::PushSample> samples;
      std::string error;
      if (platform::ParseInAppMessages(input, messages, samples, &error))
        for (auto& m : messages)
          for (auto& c : m.conditions) platform::ConditionHolds(c, {{c.key, "3"}}, {{c.key, c.value}});
      break;
    }
  }
  world.ctx->log.Clear();
  if (world.ctx->browserSim->Opened().size() > 1000)
    platform::MakeSystemBrowser("xdg-open", true).MoveTo(world.ctx->browser, world.ctx->browserSim);
  return 0;
}
