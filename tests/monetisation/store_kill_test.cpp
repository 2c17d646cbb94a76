// The real binary killed (SIGKILL) after the player paid and before the reward: the next start
// grants the purchase, and only once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

using nlohmann::json;

namespace {

const std::string kBinary = std::string(TAVRIN_BINARY_DIR) + "/tavrin";

// The game as a child process driven through its stdin and stdout.
class GameProcess {
 public:
  explicit GameProcess(const std::string& dataDir) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 2);
      close(in[1]);
      close(out[0]);
      std::vector<std::string> args = {kBinary, "--headless", "--driver", "--data-dir", dataDir,
                                       "--set", "geo_base_url=http://127.0.0.1:9",
                                       "--set", "content_base_url=http://127.0.0.1:9",
                                       "--set", "tracking_base_url=http://127.0.0.1:9"};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(kBinary.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    toGame_ = fdopen(in[1], "w");
    fromGame_ = fdopen(out[0], "r");
  }
  ~GameProcess() {
    Kill();
    if (toGame_) fclose(toGame_);
    if (fromGame_) fclose(fromGame_);
  }
  json Cmd(const json& c) {
    fputs((c.dump() + "\n").c_str(), toGame_);
    fflush(toGame_);
    std::string line;
    char buf[1 << 16];
    while (fgets(buf, sizeof buf, fromGame_)) {
      line += buf;
      if (!line.empty() && line.back() == '\n') break;
    }
    json answer = json::parse(line.empty() ? "{}" : line, nullptr, false);
    EXPECT_TRUE(answer.is_object() && answer.value("ok", false)) << c.dump() << " -> " << line;
    return answer;
  }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* toGame_ = nullptr;
  FILE* fromGame_ = nullptr;
};

const std::string kPacks = "Shop/Safe/Scroll View/Viewport/Content/";

int Keys(GameProcess& game) { return game.Cmd({{"cmd", "prefs"}})["prefs"].value("Key_Amount", -1); }

}  // namespace

TEST(StoreKill, APurchasePaidBeforeAKillIsGrantedAtTheNextStartOnce) {
  ASSERT_TRUE(std::filesystem::exists(kBinary)) << "build the tavrin target first";
  TempDir data("tavrin-kill");
  int keysBefore = 0;
  {
    GameProcess game(data.path());
    game.Cmd({{"cmd", "step"}, {"frames", 70}});
    keysBefore = Keys(game);
    game.Cmd({{"cmd", "tap"}, {"path", "CategoryScreen/Safe/Header/ShopButton"}});
    game.Cmd({{"cmd", "tap"}, {"path", kPacks + "50KeysButton"}});
    game.Cmd({{"cmd", "tap"}, {"path", "StoreDialog/Buy"}});  // paid; the reward would come next frame
    json store = game.Cmd({{"cmd", "store"}});
    ASSERT_EQ(store["pending"].size(), 1u) << store.dump();
    EXPECT_EQ(Keys(game), keysBefore);
    game.Kill();
  }
  {
    GameProcess game(data.path());
    game.Cmd({{"cmd", "step"}, {"frames", 70}});
    EXPECT_EQ(Keys(game), keysBefore + 50);
    EXPECT_EQ(game.Cmd({{"cmd", "prefs"}})["prefs"]["SaveListPurchased"], R"({"array":["tavrinpackkey3"]})");
    EXPECT_TRUE(game.Cmd({{"cmd", "store"}})["pending"].empty());
    game.Kill();  // killed again, after the reward: nothing is owed any more
  }
  {
    GameProcess game(data.path());
    game.Cmd({{"cmd", "step"}, {"frames", 70}});
    EXPECT_EQ(Keys(game), keysBefore + 50);
  }
}
