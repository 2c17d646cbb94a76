// Rewarded and plain video adverts end to end in one process: the engine, the local
// advertising service with its advert on screen, the ads controller and the driver's "ads"
// command.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "data/data.h"
#include "data/game_reset.h"
#include "engine/all.h"
#include "frontend/headless/driver.h"
#include "frontend/headless/driver_ads.h"
#include "monetisation/ad_manager.h"
#include "services/local/ads_sim.h"
#include "support/temp_dir.h"
#include "ui/screen_singleton.h"

namespace {

using nlohmann::json;

// In seconds, handed to the simulated service by the fixture. Tests step just short of and just
// past these limits: 2 - 0.1 = 1.9 finds a placement unready, and 0.2 more makes 2.1 and finds it
// ready.
constexpr double kReadyDelay = 2, kAdvertSeconds = 5;

// Drives a real engine, ads controller and simulated service in one process. Commands go in as
// JSON through the driver, requests go through the controller's static methods, and results come
// back as "name:true" or "name:false" in `calls`, in order of arrival. Time passes when a test
// advances it, so a state checked without an Advance is the immediate effect of the step before
// it.
struct Ads : ::testing::Test {
  platform::Context ctx;
  std::unique_ptr<frontend::Driver> driver;
  std::vector<std::string> calls;

  // The order matters: the game id is set before a controller can be made, the engine is built on
  // the resources, the ads service on the engine, and the driver last, over the filled context.
  // The reset comes first because tests leave data::TestMode() switched on, and another test
  // expects the advert's test label hidden.
  Ads() {
    ResetGameForTests();
    ctx.log.SetEcho(false);
    ctx.settings.Set("ads_game_id", "3519842");
    ctx.resources = std::make_unique<platform::Resources>(RepoAssets());
    ctx.engine = std::make_unique<engine::Engine>(ctx.resources.get());
    ctx.engine->SetFixedStep(1.0 / 60);
    platform::MakeLocalAds(*ctx.engine, kReadyDelay, kAdvertSeconds).MoveTo(ctx.ads, ctx.adsSim);
    driver = std::make_unique<frontend::Driver>(ctx);
    frontend::AddAdsCommands(*driver, ctx);
  }
  ~Ads() override {
    // The driver was built over `ctx`, so it goes first, while the context is still whole.
    driver.reset();
    ResetGameForTests();
  }

  AdManager* MakeController() { return ctx.engine->CreateObject("AdManager")->AddComponent<AdManager>(); }
  // A live controller with both placements ready.
  AdManager* ReadyController() {
    // 2.1 seconds pass, just over the ready delay, so a rewarded request is accepted straight
    // afterwards.
    AdManager* m = MakeController();
    Advance(kReadyDelay + 0.1);
    return m;
  }
  void Advance(double seconds) { Cmd({{"cmd", "advance"}, {"seconds", seconds}}); }
  // The command and its answer both travel as text, as they would from outside. An answer without
  // "ok" counts as a failure unless `mayFail` is set; a failure is recorded but the answer is
  // still returned, so the test runs on.
  json Cmd(const json& command, bool mayFail = false) {
    json answer = json::parse(driver->Handle(command.dump()));
    if (!mayFail) {
      EXPECT_TRUE(answer.value("ok", false)) << command.dump() << " -> " << answer.dump();
    }
    return answer;
  }
  json State() { return Cmd({{"cmd", "ads"}}); }
  bool Visible(const std::string& path) {
    json a = Cmd({{"cmd", "find"}, {"path", path}});
    // "found" is tested first, so "visible" is not read for an object that does not exist.
    return a["found"].get<bool>() && a["visible"].get<bool>();
  }
  std::string TextAt(const std::string& path) { return Cmd({{"cmd", "find"}, {"path", path}})["text"]; }
  Completion Record(const std::string& name) {
    // `name` is captured by copy because the controller keeps the callback after the caller's
    // string is gone. `this` is a plain pointer, so the callback must not run once the fixture is
    // destroyed.
    return [this, name](bool value) { calls.push_back(name + (value ? ":true" : ":false")); };
  }
  bool LogHas(const std::string& line) { return ctx.log.Contains(line); }
  int LogCount(const std::string& line) {
    int n = 0;
    // Counts lines whose whole text equals `line`; a longer line that contains it does not count.
    for (auto& l : ctx.log.Since(0)) n += l.text == line;
    return n;
  }
};

}  // namespace

TEST_F(Ads, GameIdsAndCreation) {
  // The constructor's built-in id: the setting "ads_default_game_id", else a fixed 7-digit one.
  {
    AdManager plain;
    EXPECT_EQ(plain.gameId.size(), 7u);
    EXPECT_NE(plain.gameId, "3519842");
    // Changed between two constructions, so the second controller shows that the setting is read
    // each time one is built.
    ctx.settings.Set("ads_default_game_id", "7000001");
    AdManager configured;
    EXPECT_EQ(configured.gameId, "7000001");
  }

  // Set before the controller is made, because the service's test mode is checked below without
  // any time being advanced.
  data::TestMode() = true;
  AdManager* m = MakeController();
  EXPECT_EQ(Screen<AdManager>(), m);
  EXPECT_TRUE(m->gameObject()->persistent());
  EXPECT_EQ(m->gameId, "3519842");  // only this one reaches the service
  EXPECT_FALSE(m->bReady);
  json s = State();
  EXPECT_TRUE(s["initialized"]);
  EXPECT_EQ(s["gameId"], "3519842");
  EXPECT_TRUE(s["testMode"]);
  EXPECT_EQ(s["ready"], json({{"rewardedVideo", false}, {"video", false}}));
  EXPECT_EQ(s["showing"], nullptr);
  EXPECT_EQ(s["shown"], 0);
}

TEST_F(Ads, PlacementsBecomeReadyAfterTheDelayAndAgainAfterEachShow) {
  AdManager* m = MakeController();
  Advance(kReadyDelay - 0.1);
  EXPECT_FALSE(AdManager::bRewardedReady());
  EXPECT_FALSE(AdManager::bVideoAdsReady());
  EXPECT_FALSE(m->bReady);
  // A request made too early is dropped, not queued: the list at the end of the test holds
  // "r:true" and no "early".
  AdManager::ShowRewarded(Record("early"));
  EXPECT_TRUE(LogHas("ADS NOT READY"));
  EXPECT_EQ(ctx.engine->FindRoot("Advert"), nullptr);

  Advance(0.2);
  EXPECT_TRUE(AdManager::bRewardedReady());
  EXPECT_TRUE(AdManager::bVideoAdsReady());
  EXPECT_TRUE(m->bReady);

  AdManager::ShowRewarded(Record("r"));
  // The flag drops as soon as the advert is requested, before it has a result.
  EXPECT_FALSE(m->bReady);
  EXPECT_FALSE(AdManager::bRewardedReady());
  // Ends the advert at once instead of playing its 5 seconds, so the 1.9 seconds below are still
  // short of the new ready delay.
  Cmd({{"cmd", "ads"}, {"finish", "finished"}});
  Advance(kReadyDelay - 0.1);
  EXPECT_FALSE(AdManager::bRewardedReady());
  EXPECT_TRUE(AdManager::bVideoAdsReady());  // the other placement was not shown
  Advance(0.2);
  EXPECT_TRUE(AdManager::bRewardedReady());
  EXPECT_TRUE(m->bReady);
  EXPECT_EQ(calls, (std::vector<std::string>{"r:true"}));
}

TEST_F(Ads, SkipOnTheAdvertScreenAnswersFalse) {
  data::TestMode() = true;
  ReadyController();
  AdManager::ShowRewarded(Record("r"));
  engine::GameObject* advert = ctx.engine->FindRoot("Advert");
  ASSERT_NE(advert, nullptr);
  EXPECT_EQ(advert->sortOrder, 1000);
  EXPECT_EQ(TextAt("Advert/Title"), "ADVERT");
  EXPECT_EQ(TextAt("Advert/Placement"), "Watch to the end for your reward");
  EXPECT_EQ(TextAt("Advert/Countdown"), "5");
  EXPECT_TRUE(Visible("Advert/TestMode"));
  EXPECT_TRUE(Visible("Advert/Skip"));
  EXPECT_FALSE(Visible("Advert/Close"));
  EXPECT_EQ(State()["showing"], "rewardedVideo");

  Cmd({{"cmd", "tap"}, {"path", "Advert/Skip"}});
  EXPECT_EQ(calls, (std::vector<std::string>{"r:false"}));
  EXPECT_EQ(ctx.engine->FindRoot("Advert"), nullptr);
  EXPECT_EQ(State()["showing"], nullptr);
  // A skipped advert still counts as shown.
  EXPECT_EQ(State()["shown"], 1);
}

TEST_F(Ads, CloseAppearsWhenTheCountdownIsOverAndAnswersTrue) {
  ReadyController();
  AdManager::ShowRewarded(Record("r"));
  EXPECT_FALSE(Visible("Advert/TestMode"));
  Advance(2.5);
  // Half of the 5 seconds is left, and 2.5 is displayed as 3, not cut down to 2.
  EXPECT_EQ(TextAt("Advert/Countdown"), "3");
  EXPECT_FALSE(Visible("Advert/Close"));
  // A tap on the dark background does nothing, and nothing under the advert gets it.
  Cmd({{"cmd", "tap"}, {"x", 100}, {"y", 100}});
  EXPECT_TRUE(calls.empty());

  // 2.5 + 2.6 = 5.1 seconds in total, just past the end of the countdown.
  Advance(kAdvertSeconds - 2.5 + 0.1);
  EXPECT_FALSE(Visible("Advert/Countdown")) << "the countdown gives way to Close";
  EXPECT_TRUE(Visible("Advert/Close"));
  EXPECT_FALSE(Visible("Advert/Skip"));
  Cmd({{"cmd", "tap"}, {"path", "Advert/Close"}});
  EXPECT_EQ(calls, (std::vector<std::string>{"r:true"}));
  EXPECT_EQ(ctx.engine->FindRoot("Advert"), nullptr);
}

TEST_F(Ads, EachEndOfARewardedAdvertCallsBackOnce) {
  struct Case {
    const char* finish;
    const char* call;
    bool warned;
  };
  for (Case c :
       {Case{"failed", "r:false", true}, Case{"skipped", "r:false", false}, Case{"finished", "r:true", false}}) {
    SCOPED_TRACE(c.finish);
    calls.clear();
    ctx.log.Clear();
    // The controller survives from one case to the next. Making another would add a duplicate,
    // which removes itself.
    if (!Screen<AdManager>()) ReadyController();
    // Makes the placement ready by command, since the previous case has just used it and the delay
    // has not passed.
    Cmd({{"cmd", "ads"}, {"ready", true}, {"placement", "rewardedVideo"}});
    AdManager::ShowRewarded(Record("r"));
    Cmd({{"cmd", "ads"}, {"finish", c.finish}});
    // Leaves time for a repeated callback to turn up; `calls` must still hold exactly one entry.
    Advance(0.5);
    EXPECT_EQ(calls, (std::vector<std::string>{c.call}));
    // Failed and skipped both answer false; the warning in the log is what tells them apart.
    EXPECT_EQ(LogHas("The ad did not finish due to an error."), c.warned);
  }
}

TEST_F(Ads, ASecondRequestReplacesTheCallbackAndGetsTheFirstAdvertsResult) {
  ReadyController();
  AdManager::ShowRewarded(Record("first"));
  // The controller stores the new callback even though it refuses the show. One advert is shown,
  // its result goes to "second", and "first" is never answered.
  AdManager::ShowRewarded(Record("second"));
  EXPECT_TRUE(LogHas("ADS NOT READY"));
  EXPECT_EQ(State()["shown"], 1);
  Advance(kAdvertSeconds + 0.1);
  Cmd({{"cmd", "tap"}, {"path", "Advert/Close"}});
  Advance(kReadyDelay + 0.1);
  EXPECT_EQ(calls, (std::vector<std::string>{"second:true"}));
  // The callback outlives its advert; only a plain video clears it.
  EXPECT_TRUE(AdManager::action());
  AdManager::ShowVideoAds();
  EXPECT_FALSE(AdManager::action());
}

TEST_F(Ads, ThePlainVideoEndsWithoutACallbackWhateverTheResult) {
  AdManager* m = ReadyController();
  for (const char* finish : {"failed", "skipped", "finished"}) {
    SCOPED_TRACE(finish);
    ctx.log.Clear();
    Cmd({{"cmd", "ads"}, {"ready", true}, {"placement", "video"}});
    // The rewarded placement must be reported ready too, or the controller would stop the request
    // below before it reached the service.
    Cmd({{"cmd", "ads"}, {"ready", true}, {"placement", "rewardedVideo"}});
    AdManager::ShowVideoAds();
    EXPECT_EQ(TextAt("Advert/Placement"), "The game goes on after this video");
    // A rewarded request while the video plays: the service refuses, but the callback stays
    // stored when the video ends.
    AdManager::ShowRewarded(Record("r"));
    EXPECT_TRUE(LogHas("an advert is already showing"));
    // Passing a request to the service clears the flag even when the service refuses it, so the
    // next request stops at the controller.
    EXPECT_FALSE(m->bReady);
    // The service still reports the rewarded placement ready, yet the controller refuses.
    EXPECT_TRUE(AdManager::bRewardedReady());
    AdManager::ShowRewarded(Record("r"));
    EXPECT_TRUE(LogHas("ADS NOT READY"));

    Cmd({{"cmd", "ads"}, {"finish", finish}});
    // The stored "r" callback stays silent for each of the three results, and a failed video logs
    // no warning, unlike a failed rewarded advert.
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(LogHas("The ad did not finish due to an error."));
    // With the screen free the service announces the rewarded placement again.
    EXPECT_TRUE(m->bReady);
  }
}

TEST_F(Ads, RightAfterARewardedAdvertTheControllerItselfRefuses) {
  ReadyController();
  AdManager::ShowRewarded(Record("first"));
  Cmd({{"cmd", "ads"}, {"finish", "finished"}});
  ASSERT_EQ(calls, (std::vector<std::string>{"first:true"}));
  // Before the service reports the placement ready again, the controller does not ask it.
  AdManager::ShowRewarded(Record("early"));
  // Exactly one refusal, and it is the controller's own: the service's "placement not ready" is
  // absent.
  EXPECT_EQ(LogCount("ADS NOT READY"), 1);
  EXPECT_FALSE(LogHas("placement not ready"));
  EXPECT_EQ(State()["shown"], 1);
  EXPECT_TRUE(State()["showing"].is_null());
  Advance(kReadyDelay + 0.1);
  EXPECT_EQ(calls, (std::vector<std::string>{"first:true"}));  // never answered
  AdManager::ShowRewarded(Record("later"));
  EXPECT_EQ(State()["shown"], 2);
}

TEST_F(Ads, ARefusedShowIsLoggedAndNeverAnswered) {
  AdManager* m = ReadyController();
  Cmd({{"cmd", "ads"}, {"ready", false}, {"placement", "rewardedVideo"}});
  EXPECT_TRUE(m->bReady);  // the controller's flag only follows ready reports
  // The flag is still true, so this request gets past the controller and the service is the one to
  // refuse it.
  AdManager::ShowRewarded(Record("r"));
  EXPECT_TRUE(LogHas("placement not ready"));
  EXPECT_EQ(ctx.engine->FindRoot("Advert"), nullptr);
  // Set unready stays unready: no delay brings it back by itself.
  Advance(kReadyDelay * 2);
  EXPECT_FALSE(AdManager::bRewardedReady());
  EXPECT_TRUE(calls.empty());
  // Set ready reports at once.
  Cmd({{"cmd", "ads"}, {"ready", true}, {"placement", "rewardedVideo"}});
  EXPECT_TRUE(m->bReady);
}

TEST_F(Ads, ASecondControllerRemovesItselfAndResultsArriveOnce) {
  AdManager* first = ReadyController();
  engine::GameObject* other = ctx.engine->CreateObject("AdManager2");
  other->AddComponent<AdManager>();
  EXPECT_EQ(Screen<AdManager>(), first);
  EXPECT_FALSE(LogHas("Ads: Initialize called again (game id 3519842); the first set-up stays"));
  // A Ref turns false once its object is destroyed; the raw pointer could not be tested after
  // that.
  engine::Ref<engine::GameObject> otherRef(other);
  Advance(0.1);
  EXPECT_FALSE(otherRef);
  EXPECT_EQ(ctx.engine->CountActive<AdManager>(), 1);

  AdManager::ShowRewarded(Record("r"));
  Cmd({{"cmd", "ads"}, {"finish", "skipped"}});
  // A single entry shows that the removed duplicate did not also pass the result on.
  EXPECT_EQ(calls, (std::vector<std::string>{"r:false"}));

  // Once the live controller is gone, the service reports to nobody.
  ctx.engine->DestroyImmediate(first->gameObject());
  EXPECT_FALSE(Screen<AdManager>());
  Cmd({{"cmd", "ads"}, {"ready", true}, {"placement", "rewardedVideo"}});
  // The request is static, so it can be made with no controller alive; its callback is never
  // called.
  AdManager::ShowRewarded(Record("late"));
  EXPECT_EQ(calls, (std::vector<std::string>{"r:false"}));
}

TEST_F(Ads, AnAdvertRemovedFromOutsideEndsFailed) {
  ReadyController();
  AdManager::ShowRewarded(Record("r"));
  // Bypasses Skip, Close and the driver's "finish". The service must still notice the loss, report
  // a failure and free the screen for the next advert.
  ctx.engine->DestroyImmediate(ctx.engine->FindRoot("Advert"));
  Advance(0.1);
  EXPECT_EQ(calls, (std::vector<std::string>{"r:false"}));
  EXPECT_TRUE(LogHas("The ad did not finish due to an error."));
  EXPECT_EQ(State()["showing"], nullptr);
}

TEST_F(Ads, DriverCommandErrors) {
  struct Case {
    json command;
    const char* error;
  };
  std::vector<Case> before = {
      {{{"cmd", "ads"}, {"ready", true}, {"placement", "rewardedVideo"}},
       "the advertising service is not initialised yet"},
  };
  // No controller has been made yet, so nothing has initialised the service and the command is
  // refused.
  for (auto& c : before) EXPECT_EQ(Cmd(c.command, true)["error"], c.error) << c.command.dump();

  ReadyController();
  // No advert is showing during these cases. "done" still gets the complaint about its value, so
  // the value is checked before the advert is looked for.
  std::vector<Case> cases = {
      {{{"cmd", "ads"}, {"finish", "finished"}}, "no advert is showing"},
      {{{"cmd", "ads"}, {"finish", "done"}}, "\"finish\" must be \"finished\", \"skipped\" or \"failed\""},
      {{{"cmd", "ads"}, {"ready", true}}, "\"ready\" needs a text \"placement\""},
      {{{"cmd", "ads"}, {"ready", "yes"}, {"placement", "video"}}, "\"ready\" must be true or false"},
      {{{"cmd", "ads"}, {"ready", true}, {"placement", "banner"}}, "no placement \"banner\""},
      {{{"cmd", "ads"}, {"placement", "video"}}, "\"placement\" goes with \"ready\""},
      {{{"cmd", "ads"}, {"ready", true}, {"placement", "video"}, {"finish", "failed"}},
       "give either \"ready\" or \"finish\", not both"},
      {{{"cmd", "ads"}, {"show", "video"}}, "ads takes \"ready\" with \"placement\", or \"finish\"; not \"show\""},
  };
  for (auto& c : cases) {
    json a = Cmd(c.command, true);
    EXPECT_FALSE(a["ok"]) << c.command.dump();
    EXPECT_EQ(a["error"], c.error) << c.command.dump();
  }
  // None of the refused commands put an advert on screen.
  EXPECT_EQ(State()["shown"], 0);
}
