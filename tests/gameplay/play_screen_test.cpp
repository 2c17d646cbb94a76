// The play screen from its template: the picture fit, markers and taps (places, wrong taps,
// circles, overlap), the clock and its final countdown, hints, and the end of the level.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>

#include "data/data.h"
#include "engine/all.h"
#include "foundation/image.h"
#include "gameplay/game.h"
#include "screens/game_over.h"
#include "support/game_session.h"
#include "support/large_png.h"
#include "support/loopback_server.h"

using nlohmann::json;

namespace {

std::string Place(int type, float x, float y, float sx, float sy = 0) {
  char buf[300];
  std::snprintf(buf, sizeof buf,
                "{\"type\":%d,\"size\":{\"x\":%g,\"y\":%g},\"position\":{\"x\":%g,\"y\":%g,\"z\":0},"
                "\"rotation\":{\"x\":0,\"y\":0,\"z\":0},\"scale\":{\"x\":1,\"y\":1,\"z\":1}}",
                type, sx, sy, x, y);
  return buf;
}

std::string LevelLine(int id, const std::string& places, int category = 1) {
  return "{\"id\":" + std::to_string(id) + ",\"category_id\":" + std::to_string(category) + ",\"url1\":\"p" +
         std::to_string(id) + "a.png\",\"url2\":\"p" + std::to_string(id) + "b.png\",\"points\":[" + places + "]}";
}

// The content server for the pictures that are not cached: it answers those a test serves,
// "p5a.png" only when the test ends, and every other one with 404.
struct HeldContent {
  std::mutex mutex;
  std::condition_variable wake;
  bool closing = false;
  std::map<std::string, std::string> served;
  LoopbackServer http;
  HeldContent() {
    http.server().Get(R"(/Tavrins/Level/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mutex);
      if (req.matches[1] == "p5a.png") wake.wait_for(lock, std::chrono::seconds(10), [this] { return closing; });
      if (auto it = served.find(req.matches[1]); it != served.end())
        res.set_content(it->second, "image/png");
      else
        res.status = 404;
    });
    http.Start();
  }
  void Serve(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(mutex);
    served[name] = std::string(bytes.begin(), bytes.end());
  }
  ~HeldContent() {
    {
      std::lock_guard lock(mutex);
      closing = true;
    }
    wake.notify_all();
  }
};

struct PlayScreen : ::testing::Test {
  HeldContent content;
  TempDir assets{"tavrin-assets"}, data{"tavrin-data"};
  std::unique_ptr<GameSession> game;
  Game* screen = nullptr;
  const std::string P1 = "CanvasGame(Clone)/Safe/Mask1/Image1";
  const std::string P2 = "CanvasGame(Clone)/Safe/Mask2/Image2";

  void SetUp() override {
    CopyAssets(assets.path());
    WriteFile(assets / "catalogue/categories.txt",
              "{\"id\":1,\"imageName\":\"city\",\"price\":0}\n{\"id\":2,\"imageName\":\"city\",\"price\":0}");
    WriteFile(assets / "catalogue/levels.txt",
              LevelLine(1, Place(2, -0.25f, 0.2f, 0.1f) + "," + Place(0, 0.25f, -0.2f, 0.08f) + "," +
                               Place(1, 0, 0, 0.1f, 0.05f)) +
                  "\n" + LevelLine(2, Place(0, 0, 0, 0.2f) + "," + Place(0, 0.05f, 0, 0.2f)) + "\n" + LevelLine(3, "") +
                  "\n" + LevelLine(4, "", 2) + "\n" + LevelLine(5, "", 2));  // 4 and 5: not cached
    // The pictures are already in the cache folder: no network is needed.
    for (int id = 1; id <= 3; ++id)
      for (const char* side : {"a", "b"}) {
        auto png = platform::EncodePng(*platform::SolidTexture(900, 720, 0x336699FF));
        std::string path = data / ("p" + std::to_string(id) + side + ".png");
        WriteFile(path, std::string(png.begin(), png.end()));
      }
    game = std::make_unique<GameSession>(
        GameSession::Config{.assetsDir = assets.path(),
                            .dataDir = data.path(),
                            .settings = {"geo_base_url=http://127.0.0.1:9", "tracking_base_url=http://127.0.0.1:9",
                                         "content_base_url=" + content.http.url()}});
    game->Step(61);
  }
  // Starts a level on a new play screen, optionally with another zone for the pictures.
  void Start(int levelId, engine::Vector2 zone = {}) {
    engine::GameObject* o = game->engine().Instantiate("CanvasGame");
    ASSERT_NE(o, nullptr);
    screen = o->GetComponent<Game>();
    if (zone.x > 0) o->Find("Safe/ImageZone/ImageSizeMax")->rect.sizeDelta = zone;
    screen->StartLevel(data::getLevelWithId(levelId));
    // A frame for each picture read from the cache, then one frame before the layout.
    for (int i = 0; i < 10 && !screen->inGame; ++i) game->Step(1);
    ASSERT_TRUE(screen->inGame) << Log();
  }
  std::string Log() {
    std::string out;
    for (auto& l : game->context().log.Since(0)) out += l.text + "\n";
    return out;
  }
  json Rect(const std::string& path) { return game->Find(path)["rect"]; }
  // Taps at a point given as fractions of the object's rect (0,0 top left).
  void TapIn(const std::string& path, float fx, float fy) {
    json r = Rect(path);
    game->Cmd({{"cmd", "tap"},
               {"x", r[0].get<float>() + fx * r[2].get<float>()},
               {"y", r[1].get<float>() + fy * r[3].get<float>()}});
  }
  int Plays(const std::string& sound) {
    return game->engine().FindPath("CanvasGame(Clone)/" + sound)->GetComponent<engine::SoundSource>()->playCount();
  }
  float Remaining() { return screen->fOver - float(game->engine().time()); }
};

}  // namespace

TEST_F(PlayScreen, PicturesFitTheZoneAndStack) {
  Start(1, {600, 400});
  auto* m1 = game->engine().FindPath("CanvasGame(Clone)/Safe/Mask1");
  auto* m2 = game->engine().FindPath("CanvasGame(Clone)/Safe/Mask2");
  EXPECT_FLOAT_EQ(m1->rect.size().x, 500);
  EXPECT_FLOAT_EQ(m1->rect.size().y, 400);
  EXPECT_FLOAT_EQ(m1->rect.anchoredPosition.y, 170);
  EXPECT_FLOAT_EQ(m2->rect.anchoredPosition.y, -240);
  EXPECT_EQ(m2->rect.size().x, 500);
  // One marker per place on each picture, one result indicator per place.
  EXPECT_EQ(game->Find(P1)["children"].size(), 4u + 3u);  // four templates and three markers
  EXPECT_EQ(game->Find("CanvasGame(Clone)/Safe/Header/ListHidden")["children"].size(), 1u + 3u);
  game->Step(1);  // the clock's first update: a little under 120 seconds, truncated
  EXPECT_EQ(game->Find("CanvasGame(Clone)/Safe/Header/Timer")["text"], "01 : 59");
  EXPECT_TRUE(game->LogHas("Level Ready"));
}

TEST_F(PlayScreen, FindingEveryPlaceWinsAtOnceWithoutTheLastValidSound) {
  Start(1);
  TapIn(P2 + "/PointButton(Clone)", 0.5f, 0.5f);  // the circle, on the second picture
  EXPECT_EQ(Plays("ValidSound"), 1);
  EXPECT_TRUE(screen->discovered[0]);
  TapIn(P1 + "/PointButton(Clone)", 0.5f, 0.5f);  // the same place on the first picture
  EXPECT_TRUE(game->LogHas("Already discovered"));
  EXPECT_EQ(Plays("ValidSound"), 1);
  TapIn(P1 + "/PointButton(Clone)[1]", 0.5f, 0.5f);
  TapIn(P1 + "/PointButton(Clone)[2]", 0.5f, 0.5f);
  EXPECT_EQ(Plays("ValidSound"), 2);
  EXPECT_FALSE(screen->inGame);
  EXPECT_EQ(screen->tracking.finished, 1);
  EXPECT_TRUE(game->Visible("CanvasGameOver(Clone)/PopupVictory"));
  auto* row = game->engine().FindPath("CanvasGame(Clone)/Safe/Header/ListHidden/Result(Clone)[2]");
  EXPECT_EQ(row->GetComponent<engine::Animator>()->TriggerCount("found"), 1);
}

TEST_F(PlayScreen, WrongTapsMarkBothPicturesAndCostThirtySeconds) {
  Start(1);
  float before = Remaining();
  TapIn(P1, 0.9f, 0.9f);  // on the picture, far from every place
  EXPECT_NEAR(before - Remaining(), 30 + 1 / 60.f, 1e-3);
  EXPECT_EQ(Plays("FailSound"), 1);
  EXPECT_TRUE(game->Visible(P1 + "/Wrong(Clone)"));
  EXPECT_TRUE(game->Visible(P2 + "/Wrong(Clone)"));
  EXPECT_TRUE(game->Visible("CanvasGame(Clone)/Safe/Header/Timer/Malus"));
  // A tap inside a circle place's square but outside its circle is a wrong tap too.
  TapIn(P1 + "/PointButton(Clone)", 0.05f, 0.05f);
  EXPECT_EQ(Plays("FailSound"), 2);
  EXPECT_FALSE(screen->discovered[0]);
  game->Cmd({{"cmd", "advance"}, {"seconds", 2}});
  EXPECT_FALSE(game->Find(P1 + "/Wrong(Clone)")["found"].get<bool>());
  EXPECT_FALSE(game->Find(P2 + "/Wrong(Clone)")["found"].get<bool>());
}

TEST_F(PlayScreen, OverlappingPlacesGoToTheLaterOne) {
  Start(2);
  TapIn(P1 + "/PointButton(Clone)[1]", 0.3f, 0.5f);  // in both places
  EXPECT_FALSE(screen->discovered[0]);
  EXPECT_TRUE(screen->discovered[1]);
  TapIn(P1 + "/PointButton(Clone)", 0.05f, 0.5f);  // only in the first
  EXPECT_TRUE(screen->discovered[0]);
}

TEST_F(PlayScreen, ClockZeroWindowCountdownAndFailure) {
  Start(1);
  // Run to 0.5 seconds left: the display shows zero and the level goes on.
  game->Cmd({{"cmd", "advance"}, {"seconds", Remaining() - 0.5}});
  EXPECT_EQ(game->Find("CanvasGame(Clone)/Safe/Header/Timer")["text"], "00 : 00");
  EXPECT_TRUE(screen->inGame);
  int beeps = Plays("BipSound");
  EXPECT_EQ(beeps, 6);                                // the countdown began with less than six seconds left
  game->Cmd({{"cmd", "advance"}, {"seconds", 1.0}});  // -0.5: still zero
  EXPECT_TRUE(screen->inGame);
  game->Cmd({{"cmd", "advance"}, {"seconds", 0.55}});
  EXPECT_FALSE(screen->inGame);
  EXPECT_EQ(game->Find("CanvasGame(Clone)/Safe/Header/Timer")["text"], "00:00");
  EXPECT_TRUE(game->Visible("CanvasGameOver(Clone)/PopupFailed"));
  EXPECT_EQ(game->Prefs()["LevelFailed"], 1);
  EXPECT_EQ(game->Prefs()["Level_fail"], 1);
}

TEST_F(PlayScreen, WrongTapWithTwentyAndAHalfSecondsLeftFailsNextFrameWithoutABeep) {
  Start(1);
  game->Cmd({{"cmd", "advance"}, {"seconds", Remaining() - 20.5}});
  TapIn(P1, 0.9f, 0.9f);
  game->Step(1);
  EXPECT_FALSE(screen->inGame);
  EXPECT_EQ(Plays("BipSound"), 0);
}

TEST_F(PlayScreen, CountdownStopsOnVictory) {
  Start(2);
  game->Cmd({{"cmd", "advance"}, {"seconds", Remaining() - 4.5}});
  int beeps = Plays("BipSound");
  EXPECT_GE(beeps, 1);
  TapIn(P1 + "/PointButton(Clone)[1]", 0.5f, 0.5f);
  TapIn(P1 + "/PointButton(Clone)", 0.05f, 0.5f);
  ASSERT_FALSE(screen->inGame);
  beeps = Plays("BipSound");
  game->Cmd({{"cmd", "advance"}, {"seconds", 3}});
  EXPECT_EQ(Plays("BipSound"), beeps);
}

TEST_F(PlayScreen, HintsRevealInOrderAndTheLastEndsTheLevelTwoSecondsLater) {
  Start(2);
  game->Tap("CanvasGame(Clone)/Safe/HintButton");
  EXPECT_EQ(data::Hints(), 4);
  EXPECT_EQ(game->Prefs()["Hint_Amount"], 4);
  EXPECT_TRUE(screen->discovered[0]);
  EXPECT_EQ(screen->tracking.hints, 1);
  EXPECT_EQ(game->Find("CanvasGame(Clone)/Safe/HintButton/Amount/Text")["text"], "4");
  game->Tap("CanvasGame(Clone)/Safe/HintButton");
  EXPECT_TRUE(screen->discovered[1]);
  EXPECT_TRUE(screen->inGame);
  game->Cmd({{"cmd", "advance"}, {"seconds", 1.9}});
  EXPECT_TRUE(screen->inGame);
  game->Cmd({{"cmd", "advance"}, {"seconds", 0.2}});
  EXPECT_FALSE(screen->inGame);
  EXPECT_EQ(screen->tracking.hints, 2);
  game->Tap("CanvasGame(Clone)/Safe/HintButton");  // after the end: nothing
  EXPECT_EQ(data::Hints(), 3);
}

// With no hint left, the hint button works exactly while a rewarded advert is ready; a click
// on it while none is ready does nothing.
TEST_F(PlayScreen, WithNoHintLeftTheHintButtonFollowsTheAdvertsReadiness) {
  const std::string button = "CanvasGame(Clone)/Safe/HintButton";
  auto ready = [&](bool on) { game->Cmd({{"cmd", "ads"}, {"ready", on}, {"placement", "rewardedVideo"}}); };
  Start(1);
  data::HintChanged(-data::Hints());
  ready(false);
  game->Step(1);
  EXPECT_EQ(game->Find(button)["interactable"], false);
  EXPECT_TRUE(game->Visible(button + "/Ads"));
  game->Tap(button);
  EXPECT_FALSE(game->Visible("Advert"));
  EXPECT_FALSE(screen->discovered[0]);
  ready(true);
  game->Step(1);
  EXPECT_EQ(game->Find(button)["interactable"], true);
  ready(false);
  game->Step(1);
  EXPECT_EQ(game->Find(button)["interactable"], false);
  ready(true);
  game->Step(1);
  game->Tap(button);
  EXPECT_TRUE(game->Visible("Advert"));
  game->Cmd({{"cmd", "ads"}, {"finish", "finished"}});
  EXPECT_TRUE(screen->discovered[0]);
  EXPECT_EQ(data::Hints(), 0);
}

TEST_F(PlayScreen, ALevelWithoutPlacesCanOnlyFail) {
  Start(3);
  EXPECT_TRUE(screen->discovered.empty());
  EXPECT_TRUE(screen->tracking.timings.empty());
  game->Tap("CanvasGame(Clone)/Safe/HintButton");
  EXPECT_EQ(data::Hints(), 5);
  EXPECT_TRUE(screen->inGame);
}

TEST_F(PlayScreen, AFailedLoadAndACancelledDownloadRemoveTheScreenAndOpenNoSession) {
  auto playScreens = [&] {
    int n = 0;
    for (engine::GameObject* r : game->engine().Roots()) n += r->name == "CanvasGame(Clone)" && !r->pendingRemoval();
    return n;
  };
  auto sessions = [&] {
    int n = 0;
    json requests = game->Cmd({{"cmd", "requests"}})["requests"];
    for (auto& r : requests) n += r["url"].get<std::string>().find("session") != std::string::npos;
    return n;
  };
  // A picture the server does not have: "Level Failed", the loading error; confirming removes
  // the screen.
  game->engine().Instantiate("CanvasGame")->GetComponent<Game>()->StartLevel(data::getLevelWithId(4));
  EXPECT_TRUE(game->Visible("LoadingScreen"));
  game->Settle();
  game->Step(2);
  EXPECT_TRUE(game->LogHas("Level Failed"));
  ASSERT_TRUE(game->Visible("ErrorLoadPopup"));
  EXPECT_EQ(game->Find("ErrorLoadPopup/Popup/Text")["text"],
            game->context().localisation.Get("Errors/Level Loading/message"));
  EXPECT_FALSE(game->Visible("LoadingScreen"));
  EXPECT_EQ(playScreens(), 1);  // until the player confirms
  game->Tap("ErrorLoadPopup/Popup/ValidButton");
  game->Step();
  EXPECT_EQ(playScreens(), 0);
  EXPECT_FALSE(game->Visible("ErrorLoadPopup"));
  EXPECT_TRUE(game->Visible("CategoryScreen"));

  // A cancel while the server holds the picture: the request is released, nothing is cached.
  game->engine().Instantiate("CanvasGame")->GetComponent<Game>()->StartLevel(data::getLevelWithId(5));
  game->Step(3);
  platform::HttpRequestPtr held = game->context().http->History().back();
  ASSERT_NE(held->url.find("p5a.png"), std::string::npos);
  ASSERT_FALSE(held->isDone());
  game->Tap("LoadingScreen/Background/CancelButton");
  game->Step();
  EXPECT_EQ(playScreens(), 0);
  EXPECT_FALSE(game->Visible("LoadingScreen"));
  EXPECT_TRUE(held->released());
  EXPECT_EQ(game->context().http->InFlight(), 0);
  EXPECT_FALSE(std::filesystem::exists(data / "p5a.png"));
  EXPECT_FALSE(game->Visible("ErrorLoadPopup"));
  EXPECT_EQ(sessions(), 0);
  EXPECT_EQ(data::LevelFinished().size(), 0u);
}

// A 16384 x 16384 picture (a few hundred kilobytes on the wire) is over the pixel budget: the
// level fails as with a broken picture, nothing of it is cached, and the game plays on.
TEST_F(PlayScreen, APictureOverThePixelBudgetFailsTheLevelLikeABrokenOneAndTheGameGoesOn) {
  content.Serve("p4a.png", LargePng(16384, 16384));
  content.Serve("p4b.png", platform::EncodePng(*platform::SolidTexture(900, 720, 0x336699FF)));
  engine::GameObject* failing = game->engine().Instantiate("CanvasGame");
  failing->GetComponent<Game>()->StartLevel(data::getLevelWithId(4));
  game->Settle();
  game->Step(2);
  EXPECT_TRUE(game->LogHas("Level Failed"));
  bool refused = false;
  for (auto& line : game->context().log.Since(0))
    refused |= line.text.rfind("Downloaded picture p4a.png is not a picture: PNG: picture too large", 0) == 0;
  EXPECT_TRUE(refused);
  EXPECT_FALSE(data::getLevelWithId(4)->image1);
  EXPECT_FALSE(std::filesystem::exists(data / "pictures/p4a.png"));
  EXPECT_TRUE(std::filesystem::exists(data / "pictures/p4b.png"));
  ASSERT_TRUE(game->Visible("ErrorLoadPopup"));
  EXPECT_EQ(game->Find("ErrorLoadPopup/Popup/Text")["text"],
            game->context().localisation.Get("Errors/Level Loading/message"));
  game->Tap("ErrorLoadPopup/Popup/ValidButton");
  game->Step();
  EXPECT_TRUE(game->Visible("CategoryScreen"));

  Start(1);
  EXPECT_TRUE(screen->inGame);
}

TEST_F(PlayScreen, TapAreasFollowTheMarkersTypeScaleAndRotation) {
  using Type = classes::Point::PointType;
  // The picture is 500 x 400 on screen; offsets are in pixels from the place's centre, with
  // y downwards as on the screen. Place sizes are fractions of the picture's width (100 px for
  // 0.2) and, for a rectangle's height, of its height (40 px for 0.1).
  struct Case {
    Type type;
    float sizeX, sizeY, scaleX, scaleY, rotation, dx, dy;
    bool found;
  };
  const Case cases[] = {
      {Type::Square, 0.2f, 0, 1, 1, 0, 49, 0, true},
      {Type::Square, 0.2f, 0, 1, 1, 0, 51, 0, false},
      {Type::Square, 0.2f, 0, 2, 1, 0, 99, 0, true},  // twice as wide
      {Type::Square, 0.2f, 0, 2, 1, 0, 0, 51, false},
      {Type::Square, 0.2f, 0, 2, 1, 90, 99, 0, false},  // turned upright
      {Type::Square, 0.2f, 0, 2, 1, 90, 0, -99, true},
      {Type::Rectangle, 0.3f, 0.1f, 1, 1, 0, 0, 19, true},
      {Type::Rectangle, 0.3f, 0.1f, 1, 1, 0, 0, 21, false},
      {Type::Rectangle, 0.3f, 0.1f, 1, 1, 45, 50, -50, true},  // along its length, turned anticlockwise
      {Type::Rectangle, 0.3f, 0.1f, 1, 1, 45, 50, 50, false},  // across it
      {Type::Circle, 0.2f, 0, 1, 1, 0, 35, 35, true},          // 49.5 px from the centre
      {Type::Circle, 0.2f, 0, 1, 1, 0, 40, 40, false},         // inside the square, outside the circle
      {Type::Circle, 0.2f, 0, 1, 1, 0, 49.5f, 0, true},
      {Type::Circle, 0.2f, 0, 1, 1, 0, 50, 0, false},  // exactly at the radius: outside
      {Type::Circle, 0.2f, 0, 1, 1, 0, 0, -50, false},
      {Type::Circle, 0.2f, 0, 2, 1, 0, 95, 0, true},  // an ellipse twice as wide
      {Type::Circle, 0.2f, 0, 2, 1, 0, 0, 55, false},
  };
  auto level = data::getLevelWithId(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.type) << " scale " << c.scaleX << "x" << c.scaleY << " rot "
                                      << c.rotation << " at " << c.dx << "," << c.dy);
    classes::Point p;
    p.type = c.type;
    p.size = {c.sizeX, c.sizeY};
    p.position = {0, 0, 0};
    p.rotation = {0, 0, c.rotation};
    p.scale = {c.scaleX, c.scaleY, 1};
    level->points = {p};
    Start(3, {600, 400});
    json r = Rect(P1);
    ASSERT_FLOAT_EQ(r[2].get<float>(), 500);
    float cx = r[0].get<float>() + 250, cy = r[1].get<float>() + 200;
    float before = screen->fOver;
    game->Cmd({{"cmd", "tap"}, {"x", cx + c.dx}, {"y", cy + c.dy}});
    EXPECT_EQ(screen->discovered[0], c.found);
    EXPECT_EQ(screen->fOver == before, c.found);  // a wrong tap costs time
    for (engine::GameObject* root : game->engine().Roots())
      if (root->name == "CanvasGame(Clone)" || root->name == "CanvasGameOver(Clone)") game->engine().Destroy(root);
    game->Step(2);
  }
  level->points.clear();
}

// The victory's stars as earned on the play screen: one fewer for each wrong tap and for a
// slow find (over a minute), never fewer than one.
TEST_F(PlayScreen, VictoryStarsCountWrongTapsAndTime) {
  struct Case {
    const char* name;
    int wrongTaps;
    float extraSeconds;
    int stars;
  } cases[] = {
      {"clean and fast", 0, 0, 3},
      {"one wrong tap", 1, 0, 2},
      {"one wrong tap, slow", 1, 61, 1},
      {"three wrong taps", 3, 0, 1},
  };
  const std::string popup = "CanvasGameOver(Clone)/PopupVictory/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(1);
    const float corners[][2] = {{0.9f, 0.9f}, {0.1f, 0.9f}, {0.9f, 0.1f}};
    for (int i = 0; i < c.wrongTaps; ++i) TapIn(P1, corners[i][0], corners[i][1]);
    if (c.extraSeconds > 0) game->Cmd({{"cmd", "advance"}, {"seconds", c.extraSeconds}});
    for (const char* place : {"", "[1]", "[2]"}) TapIn(P1 + "/PointButton(Clone)" + place, 0.5f, 0.5f);
    ASSERT_TRUE(game->Visible(popup + "Stars"));
    int gold = 0;
    for (int i = 1; i <= 3; ++i) {
      engine::Color color =
          game->engine().FindPath(popup + "Stars/Star" + std::to_string(i))->GetComponent<engine::Image>()->color;
      bool earned = color.b < 0.6f;  // gold; the missed ones are a pale grey
      EXPECT_EQ(earned, i <= c.stars) << "star " << i;
      gold += earned;
    }
    EXPECT_EQ(gold, c.stars);
    game->Step(24);  // the popup takes taps 0.4 s after it opens
    game->Tap(popup + "MenuButton");
    game->Step(2);
  }
  EXPECT_EQ(StarsEarned(0, 5, 10), 1) << "hints count like wrong taps, down to one star";
  EXPECT_EQ(StarsEarned(0, 1, 10), 2);
}

// The found-counter dots sit clear of the top picture on screens of every shape, even while a
// dot swells as its place is found.
TEST_F(PlayScreen, FoundCounterDotsStayClearOfThePictures) {
  Start(1);
  TapIn(P1 + "/PointButton(Clone)", 0.5f, 0.5f);
  for (auto [w, h] : {std::pair{1080, 1920}, std::pair{540, 960}, std::pair{720, 1600}, std::pair{1200, 1600},
                      std::pair{1080, 2400}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    game->engine().SetScreenSize(w, h);
    game->Step(8);  // mid-swell of the found dot
    float pictureTop = Rect("CanvasGame(Clone)/Safe/Mask1")[1].get<float>();
    for (const char* dot : {"Result(Clone)", "Result(Clone)[1]"}) {
      json r = Rect(std::string("CanvasGame(Clone)/Safe/Header/ListHidden/") + dot);
      EXPECT_LE(r[1].get<float>() + r[3].get<float>(), pictureTop) << dot;
    }
  }
}
