// The player's extras through the driver. Zoom and pan of the two pictures and the gestures
// that drive them: taps while zoomed find the same places and make the same wrong marks as at
// 1x, a pan is no tap, the pan stays inside the picture, a new level starts at 1x, the option
// switches it off; the category list scrolls by a drag. The answers after a loss.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "data/data.h"
#include "data/player_options.h"
#include "foundation/image.h"
#include "gameplay/game.h"
#include "gameplay/picture_zoom.h"
#include "screens/category_screen.h"
#include "screens/daily_puzzle.h"
#include "support/game_session.h"
#include "ui/screen_singleton.h"

using nlohmann::json;

namespace {

std::string Place(int type, float x, float y, float size) {
  char buf[300];
  std::snprintf(buf, sizeof buf,
                "{\"type\":%d,\"size\":{\"x\":%g,\"y\":%g},\"position\":{\"x\":%g,\"y\":%g,\"z\":0},"
                "\"rotation\":{\"x\":0,\"y\":0,\"z\":0},\"scale\":{\"x\":1,\"y\":1,\"z\":1}}",
                type, size, size, x, y);
  return buf;
}

struct Pt {
  float x, y;
};

struct Zoom : ::testing::Test {
  TempDir assets{"tavrin-assets"}, data{"tavrin-data"};
  std::unique_ptr<GameSession> game;
  Game* screen = nullptr;
  const std::string P1 = "CanvasGame(Clone)/Safe/Mask1/Image1";
  const std::string P2 = "CanvasGame(Clone)/Safe/Mask2/Image2";

  void SetUp() override {
    CopyAssets(assets.path());
    WriteFile(assets / "catalogue/categories.txt", "{\"id\":1,\"imageName\":\"city\",\"price\":0}");
    std::string levels;
    for (int id = 1; id <= 2; ++id)
      levels += std::string(id > 1 ? "\n" : "") + "{\"id\":" + std::to_string(id) + ",\"category_id\":1,\"url1\":\"p" +
                std::to_string(id) + "a.png\",\"url2\":\"p" + std::to_string(id) + "b.png\",\"points\":[" +
                Place(2, -0.25f, 0.2f, 0.06f) + "," + Place(0, 0.3f, -0.3f, 0.06f) + "]}";
    // Level 3: three places side by side, a sign's width apart, one at the picture's edge.
    levels += "\n{\"id\":3,\"category_id\":1,\"url1\":\"p3a.png\",\"url2\":\"p3b.png\",\"points\":[" +
              Place(2, 0.1f, 0.1f, 0.06f) + "," + Place(2, 0.17f, 0.1f, 0.06f) + "," + Place(0, 0.47f, 0.1f, 0.06f) + "]}";
    WriteFile(assets / "catalogue/levels.txt", levels);
    for (int id = 1; id <= 3; ++id)
      for (const char* side : {"a", "b"}) {
        auto png = platform::EncodePng(*platform::SolidTexture(900, 720, 0x336699FF));
        WriteFile(data / ("p" + std::to_string(id) + side + ".png"), std::string(png.begin(), png.end()));
      }
    game = std::make_unique<GameSession>(
        GameSession::Config{.assetsDir = assets.path(),
                            .dataDir = data.path(),
                            .settings = {"geo_base_url=http://127.0.0.1:9", "tracking_base_url=http://127.0.0.1:9",
                                         "content_base_url=http://127.0.0.1:9"}});
    game->Step(61);
    ASSERT_TRUE(Screen<CategoryScreen>()) << "the boot handed over";
  }
  void Start(int levelId) {
    engine::GameObject* o = game->engine().Instantiate("CanvasGame");
    ASSERT_NE(o, nullptr);
    screen = o->GetComponent<Game>();
    Load(levelId);
  }
  void Load(int levelId) {
    screen->inGame = false;  // when the screen is used again
    screen->StartLevel(data::getLevelWithId(levelId));
    for (int i = 0; i < 10 && !screen->inGame; ++i) game->Step(1);
    ASSERT_TRUE(screen->inGame);
  }
  json Rect(const std::string& path) { return game->Find(path)["rect"]; }
  Pt Centre(const std::string& path) {
    json r = Rect(path);
    return {r[0].get<float>() + r[2].get<float>() / 2, r[1].get<float>() + r[3].get<float>() / 2};
  }
  Pt In(const std::string& path, float fx, float fy) {
    json r = Rect(path);
    return {r[0].get<float>() + fx * r[2].get<float>(), r[1].get<float>() + fy * r[3].get<float>()};
  }
  void Tap(Pt p) { game->Cmd({{"cmd", "tap"}, {"x", p.x}, {"y", p.y}}); }
  void Drag(Pt from, Pt to, int frames = 6) {
    game->Cmd({{"cmd", "drag"}, {"from", {from.x, from.y}}, {"to", {to.x, to.y}}, {"frames", frames}});
  }
  void Pinch(Pt c, float scale) {
    game->Cmd({{"cmd", "pinch"}, {"center", {c.x, c.y}}, {"scale", scale}, {"frames", 5}});
  }
  void Wheel(Pt c, float delta) { game->Cmd({{"cmd", "wheel"}, {"x", c.x}, {"y", c.y}, {"delta", delta}}); }
  float Scale(const std::string& path) { return game->engine().FindPath(path)->rect.localScale.x; }
  int WrongMarks(const std::string& picture = "") {
    int n = 0;
    json kids = game->Find(picture.empty() ? P1 : picture)["children"];
    for (auto& c : kids) n += c.get<std::string>().rfind("Wrong(Clone)", 0) == 0;
    return n;
  }
  engine::Vector2 LastWrongMark() {
    auto* img = game->engine().FindPath(P1);
    for (size_t i = img->ChildCount(); i-- > 0;)
      if (img->Child(i)->name == "Wrong(Clone)") return img->Child(i)->rect.anchoredPosition;
    ADD_FAILURE() << "no wrong mark";
    return {};
  }
};

}  // namespace

// Each way of zooming, to 2x and then 4x around the first place, then a pan: the place's
// marker stays where the player sees it, grows with the picture, and a tap there finds it.
TEST_F(Zoom, ZoomedAndPannedTapsFindThePlaceWhereItIsSeen) {
  enum How { ByPinch, ByWheel, ByDoubleTap };
  for (How how : {ByPinch, ByWheel, ByDoubleTap}) {
    SCOPED_TRACE(how);
    Start(1);
    const std::string marker = P1 + "/PointButton(Clone)";
    Pt c = Centre(marker);
    float w1 = Rect(marker)[2].get<float>();
    if (how == ByPinch) Pinch(c, 2);
    if (how == ByWheel) Wheel(c, std::log(2.f) / std::log(1.25f));
    if (how == ByDoubleTap) {
      Tap(c);  // the first tap of the two finds the place as any tap would
      EXPECT_TRUE(screen->discovered[0]);
      Tap(c);
    }
    EXPECT_NEAR(Scale(P1), 2, 1e-3);
    EXPECT_NEAR(Scale(P2), 2, 1e-3);
    EXPECT_NEAR(Rect(marker)[2].get<float>(), 2 * w1, 1);
    EXPECT_NEAR(Centre(marker).x, c.x, 1);
    EXPECT_NEAR(Centre(marker).y, c.y, 1);
    Wheel(c, 4);  // past 4x: held at 4x
    EXPECT_NEAR(Scale(P1), 4, 1e-3);
    float fOver = screen->fOver;
    Drag({c.x + 40, c.y + 30}, {c.x + 140, c.y + 80});
    EXPECT_EQ(screen->fOver, fOver) << "a pan is no wrong tap";
    EXPECT_EQ(WrongMarks(), 0);
    Pt seen = Centre(marker);
    EXPECT_NEAR(seen.x, c.x + 100, 1);
    EXPECT_NEAR(seen.y, c.y + 50, 1);
    Pt seen2 = Centre(P2 + "/PointButton(Clone)");  // the other picture moved alike
    EXPECT_NEAR(seen2.x, seen.x, 1);
    Tap(seen);
    EXPECT_TRUE(screen->discovered[0]);
    EXPECT_FALSE(screen->discovered[1]);
    EXPECT_EQ(screen->fOver, fOver);
    game->engine().Destroy(game->engine().FindRoot("CanvasGame(Clone)"));
    game->Step(1);
  }
}

// A point that is wrong at 1x is wrong while zoomed, and its mark sits at the same picture
// point; a press that moves less than the slop is still a tap, a longer one is a pan.
TEST_F(Zoom, WrongTapsWhileZoomedLandAtTheSamePicturePoint) {
  Start(1);
  Pt p = In(P1, 0.6f, 0.6f), centre = In(P1, 0.5f, 0.5f);
  Tap(p);
  ASSERT_EQ(WrongMarks(), 1);
  engine::Vector2 at1x = LastWrongMark();
  game->Cmd({{"cmd", "advance"}, {"seconds", 2.1}});  // the marks go
  Pinch(centre, 2);
  float fOver = screen->fOver;
  Tap({centre.x + 2 * (p.x - centre.x), centre.y + 2 * (p.y - centre.y)});
  EXPECT_NEAR(fOver - screen->fOver, 30, 1e-3);
  ASSERT_EQ(WrongMarks(), 1);  // the marks at 1x have gone
  EXPECT_NEAR(LastWrongMark().x, at1x.x, 0.5f);
  EXPECT_NEAR(LastWrongMark().y, at1x.y, 0.5f);
  struct Case {
    float moved;
    bool tap;
  };
  for (Case k : {Case{8, true}, Case{60, false}}) {
    SCOPED_TRACE(k.moved);
    fOver = screen->fOver;
    Pt from = In(P1, 0.7f, 0.3f);
    Drag(from, {from.x + k.moved, from.y}, 2);
    EXPECT_EQ(screen->fOver != fOver, k.tap);
  }
}

// Rapid wrong taps with zoom on, as at 1x without it: each costs its 30 seconds and leaves its
// own pair of marks, removed 2 seconds after its own tap; none zooms, and a mark already there
// takes no tap.
TEST_F(Zoom, RapidWrongTapsEachCountAndNoneZooms) {
  struct Case {
    const char* name;
    float apartPx;
    int apartFrames;
  };
  const Case cases[] = {
      {"10 px apart, a tenth of a second apart", 10, 6},
      {"at one spot, a third of a second apart (40 frames of a 120 Hz screen)", 0, 20},
      {"at one spot, 40 frames apart", 0, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(1);
    float fOver = screen->fOver;
    int fails =
        game->engine().FindPath("CanvasGame(Clone)/FailSound")->GetComponent<engine::SoundSource>()->playCount();
    Pt p = In(P1, 0.6f, 0.6f);
    for (int i = 0; i < 3; ++i) {
      if (i > 0) game->Step(c.apartFrames - 1);  // the tap runs a frame of its own
      Tap({p.x + i * c.apartPx, p.y});
    }
    EXPECT_NEAR(fOver - screen->fOver, 90, 1e-3);
    EXPECT_EQ(game->engine().FindPath("CanvasGame(Clone)/FailSound")->GetComponent<engine::SoundSource>()->playCount(),
              fails + 3);
    EXPECT_EQ(Scale(P1), 1);
    EXPECT_EQ(WrongMarks(P1), 3);
    EXPECT_EQ(WrongMarks(P2), 3);
    game->Step(120 - 2 * c.apartFrames);  // two seconds after the first tap
    EXPECT_EQ(WrongMarks(P1), 2);
    EXPECT_EQ(WrongMarks(P2), 2);
    game->Step(c.apartFrames);
    EXPECT_EQ(WrongMarks(P1), 1);
    game->engine().Destroy(game->engine().FindRoot("CanvasGame(Clone)"));
    game->Step(1);
  }
}

// A double tap zooms only when its second tap counted for nothing, on a found place: a wrong
// tap and then a find, or two wrong taps while zoomed in, are taps and no more.
TEST_F(Zoom, ADoubleTapZoomsOnlyWhenItsTapCountedForNothing) {
  Start(1);
  const std::string marker = P1 + "/PointButton(Clone)";
  Pt c = Centre(marker);
  float fOver = screen->fOver;
  Tap({c.x + 35, c.y});  // beside the circle: a wrong tap
  game->Step(5);
  Tap(c);  // 35 px and a tenth of a second later: the find
  EXPECT_TRUE(screen->discovered[0]);
  EXPECT_NEAR(fOver - screen->fOver, 30, 1e-3);
  EXPECT_EQ(Scale(P1), 1);
  game->Step(5);
  Tap(c);  // the found place again: "Already discovered", and the zoom
  EXPECT_TRUE(game->LogHas("Already discovered"));
  EXPECT_NEAR(Scale(P1), 2, 1e-3);
  EXPECT_NEAR(Scale(P2), 2, 1e-3);
  fOver = screen->fOver;
  int marks = WrongMarks();
  Pt wrong = In("CanvasGame(Clone)/Safe/Mask1", 0.7f, 0.3f);
  Tap(wrong);
  game->Step(5);
  Tap(wrong);
  EXPECT_NEAR(fOver - screen->fOver, 60, 1e-3);
  EXPECT_EQ(WrongMarks(), marks + 2);
  EXPECT_NEAR(Scale(P1), 2, 1e-3);
  game->Step(30);
  Tap(c);
  game->Step(5);
  Tap(c);  // a double tap on the found place zooms back out
  EXPECT_EQ(Scale(P1), 1);
  EXPECT_EQ(screen->fOver, fOver - 60);
}

TEST_F(Zoom, PanStaysInsideThePictureAndANewLevelStartsAtOneX) {
  Start(1);
  Pt centre = In(P1, 0.5f, 0.5f);
  json mask = Rect("CanvasGame(Clone)/Safe/Mask1");
  float fOver = screen->fOver;
  Drag(centre, {centre.x + 300, centre.y});  // at 1x there is no pan: a tap where it began
  EXPECT_EQ(Rect(P1), mask);
  EXPECT_NEAR(fOver - screen->fOver, 30, 1e-3);
  EXPECT_EQ(WrongMarks(), 1);
  Pinch(centre, 2);
  for (Pt to : {Pt{centre.x + 2000, centre.y + 2000}, Pt{centre.x - 2000, centre.y - 2000}}) {
    Drag(centre, to, 4);
    json r = Rect(P1);
    // The picture still covers its mask, touching it on the side pulled away from.
    EXPECT_LE(r[0].get<float>(), mask[0].get<float>() + 0.5f);
    EXPECT_LE(r[1].get<float>(), mask[1].get<float>() + 0.5f);
    EXPECT_GE(r[0].get<float>() + r[2].get<float>(), mask[0].get<float>() + mask[2].get<float>() - 0.5f);
    EXPECT_GE(r[1].get<float>() + r[3].get<float>(), mask[1].get<float>() + mask[3].get<float>() - 0.5f);
    EXPECT_TRUE(std::abs(r[0].get<float>() - mask[0].get<float>()) < 0.5f ||
                std::abs(r[0].get<float>() + r[2].get<float>() - mask[0].get<float>() - mask[2].get<float>()) < 0.5f);
  }
  Load(2);  // the same play screen, the next level
  EXPECT_EQ(Scale(P1), 1);
  EXPECT_EQ(Rect(P1), mask);
}

TEST_F(Zoom, SwitchedOffGesturesLeaveThePicturesAndDragsAreTaps) {
  options::SetOption(options::Option::Zoom, false);
  Start(1);
  Pt centre = In(P1, 0.5f, 0.5f);
  Wheel(centre, 3);
  float fOver = screen->fOver;
  Pinch(centre, 2);  // nothing takes the pinch: the first finger's tap stands
  EXPECT_EQ(Scale(P1), 1);
  EXPECT_NEAR(fOver - screen->fOver, 30, 1e-3);
  fOver = screen->fOver;
  Drag(In(P1, 0.6f, 0.6f), In(P1, 0.7f, 0.7f));  // as before zoom existed: a tap where it began
  EXPECT_NEAR(fOver - screen->fOver, 30, 1e-3);
}

// The category list, longer than its view, scrolls by a drag to its last entry, which opens.
TEST(CategoryDrag, TheListScrollsToItsLastEntryWhichOpens) {
  TempDir assets{"tavrin-assets"};
  CopyAssets(assets.path());
  std::string cats, levels;
  for (int id = 1; id <= 9; ++id) {
    if (id > 1) cats += "\n", levels += "\n";
    cats += "{\"id\":" + std::to_string(id) + ",\"imageName\":\"city\",\"price\":0}";
    levels += "{\"id\":" + std::to_string(id) + ",\"category_id\":" + std::to_string(id) +
              ",\"url1\":\"a.png\",\"url2\":\"b.png\",\"points\":[]}";
  }
  WriteFile(assets / "catalogue/categories.txt", cats);
  WriteFile(assets / "catalogue/levels.txt", levels);
  GameSession game{
      GameSession::Config{.assetsDir = assets.path(),
                          .settings = {"geo_base_url=http://127.0.0.1:9", "content_base_url=http://127.0.0.1:9",
                                       "tracking_base_url=http://127.0.0.1:9"}}};
  game.Step(61);
  game.context().prefs->SetInt("RateFeedbackShown", 1);
  for (auto& cat : data::Categories())
    for (auto& level : cat->levels) level->image1 = level->image2 = platform::SolidTexture(64, 48, 0xffffffff);
  const std::string view = "CategoryScreen/Safe/Scroll View/Viewport", last = view + "/Content/9";
  json v = game.Find(view)["rect"];
  float viewBottom = v[1].get<float>() + v[3].get<float>();
  ASSERT_GT(game.Find(last)["rect"][1].get<float>(), viewBottom) << "the last entry starts out of view";
  game.Tap(last);  // out of view: nothing opens
  ASSERT_EQ(game.engine().FindRoot("CanvasGame(Clone)"), nullptr);
  float x = v[0].get<float>() + v[2].get<float>() / 2;
  for (int i = 0;
       i < 12 && game.Find(last)["rect"][1].get<float>() + game.Find(last)["rect"][3].get<float>() > viewBottom; ++i)
    game.Cmd({{"cmd", "drag"}, {"from", {x, viewBottom - 50}}, {"to", {x, v[1].get<float>() + 50}}, {"frames", 8}});
  game.Step(30);  // the list comes to rest
  json r = game.Find(last)["rect"];
  ASSERT_LE(r[1].get<float>() + r[3].get<float>(), viewBottom + 1);
  ASSERT_GE(r[1].get<float>(), v[1].get<float>() - 1);
  game.Tap(last);
  engine::GameObject* play = game.engine().FindRoot("CanvasGame(Clone)");
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(play->GetComponent<Game>()->level, data::getLevelWithId(9));
}

TEST_F(Zoom, ALossMarksTheMissedPlacesAndShowDifferencesSetsThePopupAside) {
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    options::SetOption(options::Option::Answers, on);
    Start(1);
    Tap(Centre(P1 + "/PointButton(Clone)"));  // the first place found, the second missed
    game->Cmd(
        {{"cmd", "advance"}, {"seconds", screen->fOver - game->engine().time() + 1.1}});  // below zero whole seconds
    ASSERT_FALSE(screen->inGame);
    const std::string popup = "CanvasGameOver(Clone)/PopupFailed", button = popup + "/ShowDifferencesButton";
    EXPECT_TRUE(game->Visible(popup));  // at once, as without the answers
    for (const std::string& picture : {P1, P2}) {
      json kids = game->Find(picture)["children"];
      EXPECT_EQ(std::count(kids.begin(), kids.end(), "Missed"), on ? 1 : 0);
    }
    // Nothing is recorded as found.
    EXPECT_EQ(screen->discovered, (std::vector<bool>{true, false}));
    EXPECT_EQ(screen->tracking.finished, 0);
    EXPECT_EQ(screen->tracking.timings[1], 0);
    EXPECT_EQ(game->Find(button)["found"], on);
    if (on) {
      EXPECT_EQ(game->Find(button + "/Caption")["text"], "Show differences");
      auto* missed = game->engine().FindPath(P1 + "/Missed");
      auto* place = game->engine().FindPath(P1 + "/PointButton(Clone)[1]");
      EXPECT_EQ(missed->rect.anchoredPosition.x, place->rect.anchoredPosition.x);
      EXPECT_TRUE(game->Visible(P1 + "/Missed/Sign"));  // a shape of its own, not colour alone
      game->Step(24);  // the popup takes taps 0.4 s after it opens
      game->Tap(button);
      EXPECT_FALSE(game->Visible(popup));
      EXPECT_FALSE(game->Visible("CanvasGameOver(Clone)/Dim"));
      EXPECT_TRUE(game->Visible(P1 + "/Missed"));
      float fOver = screen->fOver;
      Tap(Centre(P1));  // anywhere: the popup comes back, and the picture took no tap
      EXPECT_TRUE(game->Visible(popup));
      EXPECT_TRUE(game->Visible("CanvasGameOver(Clone)/Dim"));
      EXPECT_EQ(screen->fOver, fOver);
    }
    for (const char* root : {"CanvasGame(Clone)", "CanvasGameOver(Clone)"})
      game->engine().Destroy(game->engine().FindRoot(root));
    game->Step(1);
  }
}

TEST_F(Zoom, FirstTimePromptsAppearOncePerPlayer) {
  const std::string line = "CanvasGame(Clone)/Safe/Header/FirstTimePrompt";
  auto Restart = [&](int id) {
    if (auto* old = game->engine().FindRoot("CanvasGame(Clone)")) game->engine().Destroy(old);
    game->Step(1);
    Start(id);
  };
  Start(1);
  EXPECT_TRUE(game->Visible(line));
  EXPECT_EQ(game->Find(line + "/Text")["text"], "Find the 2 differences");
  Restart(1);  // left without a find: still shown
  EXPECT_TRUE(game->Visible(line));
  Tap(Centre(P1 + "/PointButton(Clone)"));
  EXPECT_FALSE(game->Visible(line));
  Tap(In(P1, 0.6f, 0.6f));
  EXPECT_TRUE(game->Visible(line));
  EXPECT_EQ(game->Find(line + "/Text")["text"], "-30 s for a wrong tap");
  game->Cmd({{"cmd", "advance"}, {"seconds", 3.1}});
  EXPECT_FALSE(game->Visible(line));
  EXPECT_EQ(game->Prefs()["tv_seen_find_prompt"], 1);
  EXPECT_EQ(game->Prefs()["tv_seen_wrong_prompt"], 1);
  Restart(2);  // seen: neither comes again
  EXPECT_FALSE(game->Visible(line));
  Tap(In(P1, 0.6f, 0.6f));
  EXPECT_FALSE(game->Visible(line));
  // A new player who reads French.
  game->context().prefs->DeleteKey("tv_seen_find_prompt");
  game->context().localisation.SetLanguage("fr");
  Restart(2);
  EXPECT_EQ(game->Find(line + "/Text")["text"], "Trouvez les 2 différences");
}

// The pause through its button: the clock stands still for 10 s under an overlay that hides
// the pictures and takes their taps, and goes on after "Resume"; the play screen's timers
// (a wrong tap's marks) keep the time they had left. The same overlay after the background.
TEST_F(Zoom, PauseStopsTheClockAndItsTimersAndResumeGoesOn) {
  Start(1);
  const std::string timer = "CanvasGame(Clone)/Safe/Header/Timer", overlay = "CanvasGame(Clone)/PauseOverlay";
  game->Cmd({{"cmd", "advance"}, {"seconds", 1.5}});
  Tap(In(P1, 0.6f, 0.6f));  // a wrong tap: its marks go 2 s later
  game->Cmd({{"cmd", "advance"}, {"seconds", 1}});
  std::string shown = game->Find(timer)["text"];
  float left = screen->fOver - float(game->engine().time());
  game->Tap("CanvasGame(Clone)/Safe/Header/PauseButton");
  ASSERT_TRUE(screen->paused());
  EXPECT_TRUE(game->Visible(overlay));
  game->Cmd({{"cmd", "advance"}, {"seconds", 10}});
  EXPECT_EQ(game->Find(timer)["text"], shown);
  EXPECT_EQ(WrongMarks(), 1) << "the marks' timer waits too";
  Tap(Centre(P1 + "/PointButton(Clone)"));  // under the overlay: no find
  EXPECT_FALSE(screen->discovered[0]);
  game->Tap(overlay + "/Box/ResumeButton");
  EXPECT_FALSE(game->Visible(overlay));
  EXPECT_NEAR(screen->fOver - float(game->engine().time()), left, 0.05f);
  game->Cmd({{"cmd", "advance"}, {"seconds", 1.1}});
  EXPECT_EQ(WrongMarks(), 0);
  EXPECT_NE(game->Find(timer)["text"], shown);
  Tap(Centre(P1 + "/PointButton(Clone)"));
  EXPECT_TRUE(screen->discovered[0]);
  // Back from the background: paused, under the same overlay.
  game->Cmd({{"cmd", "background"}});
  EXPECT_TRUE(screen->paused());
  EXPECT_TRUE(game->Visible(overlay + "/Box/ResumeButton"));
  shown = game->Find(timer)["text"];
  game->Cmd({{"cmd", "advance"}, {"seconds", 10}});
  EXPECT_EQ(game->Find(timer)["text"], shown);
  // The settings from the pause: a change of language is in the overlay once they close.
  game->Tap(overlay + "/Box/SettingsButton");
  game->Tap("CanvasGame(Clone)/SettingsPanel/Box/Language/Button");  // the device's: English, then
  game->Tap("CanvasGame(Clone)/SettingsPanel/Box/Language/Button");  // French
  game->Tap("CanvasGame(Clone)/SettingsPanel/Box/CloseButton");
  game->Step(1);
  EXPECT_EQ(game->Find(overlay + "/Box/ResumeButton/Text")["text"], "Reprendre");
  EXPECT_EQ(game->Find(timer)["text"], shown) << "still paused";
  EXPECT_TRUE(game->engine().PressBack()) << "the back key resumes";
  EXPECT_FALSE(screen->paused());
}

// The menu from the pause leaves with no result: nothing stored (no finished level, no key,
// no failure counted), no update of the play session; the next visit starts afresh.
TEST_F(Zoom, LeavingFromThePauseRecordsNoResult) {
  Start(1);
  Tap(Centre(P1 + "/PointButton(Clone)"));
  game->Cmd({{"cmd", "advance"}, {"seconds", 5}});
  json before = game->Prefs();
  game->Tap("CanvasGame(Clone)/Safe/Header/PauseButton");
  game->Tap("CanvasGame(Clone)/PauseOverlay/Box/MenuButton");
  game->Step(2);
  EXPECT_EQ(game->engine().FindRoot("CanvasGame(Clone)"), nullptr);
  EXPECT_EQ(game->engine().FindRoot("CanvasGameOver(Clone)"), nullptr);
  EXPECT_TRUE(Screen<CategoryScreen>());
  EXPECT_EQ(game->Prefs(), before);
  json requests = game->Cmd({{"cmd", "requests"}})["requests"];
  for (auto& r : requests)
    EXPECT_EQ(r["url"].get<std::string>().find("updatesession"), std::string::npos) << r["url"];
  Start(1);
  game->Step(1);
  EXPECT_EQ(screen->discovered, (std::vector<bool>{false, false}));
  EXPECT_EQ(game->Find("CanvasGame(Clone)/Safe/Header/Timer")["text"], "01 : 59");
}

// A hint while zoomed 3x on a far corner: the view moves until the revealed place is whole
// inside the mask; the victory after the last place waits its two seconds.
TEST_F(Zoom, AHintWhileZoomedBringsItsPlaceIntoView) {
  Start(1);
  Pt corner = In("CanvasGame(Clone)/Safe/Mask1", 0.95f, 0.05f);  // top right; the first place is left
  Pinch(corner, 3);
  ASSERT_NEAR(Scale(P1), 3, 1e-3);
  const std::string marker = P1 + "/PointButton(Clone)";
  auto Inside = [&](const std::string& path) {
    json mask = Rect(path.find("Mask2") != std::string::npos ? "CanvasGame(Clone)/Safe/Mask2" : "CanvasGame(Clone)/Safe/Mask1");
    json r = Rect(path);
    float cx = r[0].get<float>() + r[2].get<float>() / 2, cy = r[1].get<float>() + r[3].get<float>() / 2;
    return r[0].get<float>() >= mask[0].get<float>() - 1 && r[1].get<float>() >= mask[1].get<float>() - 1 &&
           r[0].get<float>() + r[2].get<float>() <= mask[0].get<float>() + mask[2].get<float>() + 1 &&
           r[1].get<float>() + r[3].get<float>() <= mask[1].get<float>() + mask[3].get<float>() + 1 && cx > 0 && cy > 0;
  };
  ASSERT_FALSE(Inside(marker)) << "the place starts out of view";
  game->Tap("CanvasGame(Clone)/Safe/HintButton");
  ASSERT_TRUE(screen->discovered[0]);
  game->Cmd({{"cmd", "advance"}, {"seconds", 0.5}});
  EXPECT_TRUE(Inside(marker));
  EXPECT_TRUE(Inside(P2 + "/PointButton(Clone)"));
  EXPECT_GT(Scale(P1), 1.5f) << "it stays zoomed in when the place fits";
  // The last place by a hint: in view too, and the victory two seconds after it.
  game->Tap("CanvasGame(Clone)/Safe/HintButton");
  game->Cmd({{"cmd", "advance"}, {"seconds", 0.5}});
  EXPECT_TRUE(Inside(marker + "[1]"));
  EXPECT_TRUE(screen->inGame);
  game->Cmd({{"cmd", "advance"}, {"seconds", 1.6}});
  EXPECT_FALSE(screen->inGame);
}

// The answers after a loss sit beside the missed places: no sign covers a missed place's
// centre (places close together, one at the picture's edge), each sign lies inside its
// picture, and with the popup aside a visible line says how to come back.
TEST_F(Zoom, TheAnswersNeverCoverAMissedPlace) {
  for (const char* language : {"en", "fr"}) {
    SCOPED_TRACE(language);
    game->context().localisation.SetLanguage(language);
    Start(3);
    game->Cmd({{"cmd", "advance"}, {"seconds", screen->fOver - game->engine().time() + 1.1}});
    ASSERT_FALSE(screen->inGame);
    for (const std::string& picture : {P1, P2}) {
      std::vector<Pt> centres;
      for (int k = 0; k < 3; ++k) centres.push_back(Centre(picture + "/PointButton(Clone)[" + std::to_string(k) + "]"));
      json area = Rect(picture);
      for (int k = 0; k < 3; ++k) {
        std::string sign = picture + "/Missed[" + std::to_string(k) + "]/Sign";
        ASSERT_TRUE(game->Visible(sign));
        json r = Rect(sign);
        for (Pt c : centres)
          EXPECT_FALSE(c.x >= r[0].get<float>() && c.x <= r[0].get<float>() + r[2].get<float>() &&
                       c.y >= r[1].get<float>() && c.y <= r[1].get<float>() + r[3].get<float>())
              << sign << " covers a missed place";
        EXPECT_GE(r[0].get<float>(), area[0].get<float>() - 1);
        EXPECT_LE(r[0].get<float>() + r[2].get<float>(), area[0].get<float>() + area[2].get<float>() + 1);
      }
    }
    const std::string line = "CanvasGameOver(Clone)/ShowPopupAgain/ContinueLine";
    EXPECT_FALSE(game->Visible(line));
    game->Step(24);
    game->Tap("CanvasGameOver(Clone)/PopupFailed/ShowDifferencesButton");
    EXPECT_TRUE(game->Visible(line));
    EXPECT_EQ(game->Find(line + "/Text")["text"], std::string(language) == "en" ? "Tap to continue" : "Touchez pour continuer");
    // Below the pictures.
    EXPECT_GE(Rect(line)[1].get<float>(), Rect("CanvasGame(Clone)/Safe/Mask2")[1].get<float>() + Rect("CanvasGame(Clone)/Safe/Mask2")[3].get<float>());
    for (const char* root : {"CanvasGame(Clone)", "CanvasGameOver(Clone)"})
      game->engine().Destroy(game->engine().FindRoot(root));
    game->Step(1);
  }
}

namespace {

// Wins the level on the play screen: a tap on each of its places.
void WinAll(GameSession& game, Game* screen, const std::string& picture) {
  for (size_t k = 0; k < screen->level->points.size(); ++k) {
    json r = game.Find(picture + "/PointButton(Clone)[" + std::to_string(k) + "]")["rect"];
    game.Cmd({{"cmd", "tap"},
              {"x", r[0].get<float>() + r[2].get<float>() / 2},
              {"y", r[1].get<float>() + r[3].get<float>() / 2}});
  }
}

}  // namespace

// The daily puzzle: today's level from the panel, won, marks the day; the streak counts days
// one after another and breaks on a day missed; the calendar shows the solved days.
TEST_F(Zoom, TheDailyPuzzleKeepsItsStreakAndItsCalendar) {
  const std::string panel = "CategoryScreen/DailyPanel/Box/";
  auto SolveToday = [&] {
    game->Tap("CategoryScreen/Safe/Header/DailyButton");
    ASSERT_TRUE(game->Visible(panel + "PlayButton"));
    game->Tap(panel + "PlayButton");
    for (int i = 0; i < 10 && !(Screen<Game>() && Screen<Game>()->inGame); ++i) game->Step(1);
    screen = Screen<Game>();
    ASSERT_TRUE(screen && screen->inGame);
    EXPECT_EQ(screen->level, daily::LevelOfDay(daily::Today()));
    WinAll(*game, screen, P1);
    ASSERT_FALSE(screen->inGame);
    for (const char* root : {"CanvasGame(Clone)", "CanvasGameOver(Clone)"})
      game->engine().Destroy(game->engine().FindRoot(root));
    game->Step(1);
  };
  auto Clock = [&](double days) { game->Cmd({{"cmd", "clock"}, {"offset", days * 86400}}); };
  // The same day gives the same level; a day's level is one of the open categories'.
  EXPECT_EQ(daily::LevelOfDay(20000), daily::LevelOfDay(20000));
  EXPECT_EQ(daily::LevelOfDay(20000)->category_id, 1);
  SolveToday();
  EXPECT_EQ(daily::Streak(daily::Today()), 1);
  game->Tap("CategoryScreen/Safe/Header/DailyButton");
  EXPECT_EQ(game->Find(panel + "Streak/Text")["text"], "1 day in a row");
  EXPECT_FALSE(game->Find(panel + "PlayButton")["found"].get<bool>()) << "solved: nothing to play today";
  EXPECT_TRUE(game->Visible(panel + "Done"));
  EXPECT_TRUE(game->Visible(panel + "Calendar/Solved"));
  game->Tap(panel + "CloseButton");
  Clock(1);
  EXPECT_EQ(daily::Streak(daily::Today()), 1) << "yesterday's streak holds until today is over";
  SolveToday();
  EXPECT_EQ(daily::Streak(daily::Today()), 2);
  std::string solved = game->Prefs()["tv_daily_solved"];
  EXPECT_EQ(std::count(solved.begin(), solved.end(), ','), 1) << solved;
  Clock(3);  // a day missed
  EXPECT_EQ(daily::Streak(daily::Today()), 0);
  game->Tap("CategoryScreen/Safe/Header/DailyButton");
  EXPECT_EQ(game->Find(panel + "Streak/Text")["text"], "0 days in a row");
  // A victory of another level that day marks nothing.
  game->Tap(panel + "CloseButton");
  daily::NoteVictory(nullptr);
  EXPECT_EQ(game->Prefs()["tv_daily_solved"], solved);
}

// The win that finishes a category's last level is celebrated over the victory popup, once;
// the feedback sent is thanked by a card that goes by itself.
TEST_F(Zoom, AFinishedCategoryIsCelebratedAndFeedbackThanked) {
  const std::string layer = "CanvasGameOver(Clone)/CategoryComplete";
  for (int id : {1, 2, 3, 1}) {
    SCOPED_TRACE(id);
    Start(id);
    WinAll(*game, screen, P1);
    ASSERT_FALSE(screen->inGame);
    bool last = id == 3;
    EXPECT_EQ(game->Visible(layer), last);
    if (last) {
      EXPECT_EQ(game->Find(layer + "/Box/Name/Text")["text"], "City Lights");
      EXPECT_EQ(game->Find(layer + "/Box/Body/Text")["text"], "Every one of its 3 pictures solved. Well spotted!");
      game->Tap(layer + "/Box/CloseButton");
      game->Step(1);
      EXPECT_FALSE(game->Find(layer)["found"].get<bool>());
      EXPECT_TRUE(game->Visible("CanvasGameOver(Clone)/PopupVictory"));
    }
    for (const char* root : {"CanvasGame(Clone)", "CanvasGameOver(Clone)"})
      game->engine().Destroy(game->engine().FindRoot(root));
    game->Step(1);
  }
  game->engine().FindPath("CategoryScreen/FeedbackPanel")->SetActive(true);
  game->Cmd({{"cmd", "type"}, {"path", "CategoryScreen/FeedbackPanel/Box/Field"}, {"text", "More animals"}});
  game->Tap("CategoryScreen/FeedbackPanel/Box/SendButton");
  EXPECT_TRUE(game->Visible("CategoryScreen/FeedbackThanks"));
  EXPECT_EQ(game->Find("CategoryScreen/FeedbackThanks/Text")["text"], "Thank you! We read every message.");
  EXPECT_EQ(game->Cmd({{"cmd", "analytics"}})["events"].size(), 1u);
  game->Cmd({{"cmd", "advance"}, {"seconds", 3.5}});
  EXPECT_FALSE(game->Find("CategoryScreen/FeedbackThanks")["found"].get<bool>());
}

// The progress dots fill from the left by count: the dot of each find moves before every dot
// still unlit, whatever the order of the finds; each dot is still its own place's.
TEST_F(Zoom, TheProgressDotsFillFromTheLeft) {
  Start(3);
  auto Order = [&] {
    std::vector<int> order;
    engine::GameObject* row = game->engine().FindPath("CanvasGame(Clone)/Safe/Header/ListHidden");
    for (size_t k = 0; k < row->ChildCount(); ++k)
      for (size_t j = 0; j < screen->hintListResult.size(); ++j)
        if (screen->hintListResult[j]->gameObject() == row->Child(k)) order.push_back(int(j));
    return order;
  };
  EXPECT_EQ(Order(), (std::vector<int>{0, 1, 2}));
  Tap(Centre(P1 + "/PointButton(Clone)[2]"));
  EXPECT_EQ(Order(), (std::vector<int>{2, 0, 1}));
  Tap(Centre(P1 + "/PointButton(Clone)[0]"));
  EXPECT_EQ(Order(), (std::vector<int>{2, 0, 1}));
  game->Step(1);  // the row is laid out again
  EXPECT_LT(screen->hintListResult[2]->gameObject()->rect.anchoredPosition.x,
            screen->hintListResult[1]->gameObject()->rect.anchoredPosition.x)
      << "the lit dot is drawn left of the unlit one";
}
