// The level picture loader against a real content server on loopback and a real data folder:
// memory, cache files, downloads, failures and time-outs, refused names, the pixel budget, the
// memory bound in levels and in bytes, and the size bound of the picture folder.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "app/app.h"
#include "engine/all.h"
#include "gameplay/level_loader.h"
#include "gameplay/picture_memory.h"
#include "support/large_png.h"
#include "support/loopback_server.h"
#include "support/service_context.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes Jpeg(int width, int height) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
  tjhandle handle = tjInitCompress();
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  Bytes out;
  if (tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &buffer, &size, TJSAMP_444, 90, 0) == 0)
    out.assign(buffer, buffer + size);
  tjFree(buffer);
  tjDestroy(handle);
  return out;
}

Bytes Png(int width, int height) { return platform::EncodePng(*platform::SolidTexture(width, height, 0x3366ccff)); }

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void WriteBytes(const std::string& path, const Bytes& bytes) {
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

Bytes ReadBytes(const std::string& path) {
  std::string s = ReadFile(path);
  return Bytes(s.begin(), s.end());
}

// The content server: serves `files` under /Tavrins/Level/, counts every request, and holds
// back the answer for names in `silent` until the test ends.
struct ContentServer {
  std::mutex mutex;
  std::condition_variable wake;
  bool closing = false;
  std::map<std::string, Bytes> files;
  std::set<std::string> silent;
  std::optional<Bytes> anyPath;  // answers every path with these bytes
  std::map<std::string, int> hits;
  int total = 0;
  LoopbackServer http;  // last, so it stops before the state above goes

  ContentServer() {
    http.server().Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mutex);
      ++total;
      const std::string prefix = "/Tavrins/Level/";
      const std::string name = req.path.rfind(prefix, 0) == 0 ? req.path.substr(prefix.size()) : "";
      ++hits[name];
      if (silent.count(name)) wake.wait_for(lock, std::chrono::seconds(30), [this] { return closing; });
      const Bytes* body = anyPath ? &*anyPath : nullptr;
      if (auto it = files.find(name); !body && it != files.end()) body = &it->second;
      if (!body) {
        res.status = 404;
        return;
      }
      res.set_content(std::string(body->begin(), body->end()), "image/jpeg");
    });
    http.Start();
  }
  ~ContentServer() { Open(); }
  void Open() {
    {
      std::lock_guard lock(mutex);
      closing = true;
    }
    wake.notify_all();
  }
  void Serve(const std::string& name, Bytes bytes) {
    std::lock_guard lock(mutex);
    files[name] = std::move(bytes);
  }
  int Hits(const std::string& name) {
    std::lock_guard lock(mutex);
    return hits[name];
  }
  int Total() {
    std::lock_guard lock(mutex);
    return total;
  }
};

struct Outcome {
  int calls = 0;
  bool value = false;
};

classes::LevelPtr MakeLevel(int id, int ordre, std::string url1, std::string url2) {
  auto level = std::make_shared<classes::Level>();
  level->id = id;
  level->ordre = ordre;
  level->url1 = std::move(url1);
  level->url2 = std::move(url2);
  return level;
}

class LevelLoaderTest : public ::testing::Test {
 protected:
  ContentServer server;
  TempDir root{"tavrin-loader"};
  std::string dataDir = root / "data";
  std::unique_ptr<platform::Context> ctx;
  engine::GameObject* screen = nullptr;
  LevelLoader* loader = nullptr;

  void SetUp() override {
    fs::create_directories(dataDir);
    app::Options o;
    o.headless = true;
    o.assetsDir = RepoAssets();
    o.dataDir = dataDir;
    o.settings = {"content_base_url=" + server.http.url()};
    std::string error;
    ctx = app::BuildContext(o, error);
    ASSERT_TRUE(ctx) << error;
    ctx->log.SetEcho(false);
    ctx->engine->SetFixedStep(1.0 / 60);
    screen = ctx->engine->CreateObject("Game");
    loader = screen->AddComponent<LevelLoader>();
  }

  void TearDown() override { ctx.reset(); }

  std::string Address(const std::string& name) const { return server.http.url() + "/Tavrins/Level/" + name; }
  std::string Cached(const std::string& name) const { return dataDir + "/pictures/" + name; }
  std::string OldPlace(const std::string& name) const { return dataDir + "/" + name; }

  Completion Record(Outcome& outcome) {
    return [&outcome](bool ok) {
      ++outcome.calls;
      outcome.value = ok;
    };
  }

  // Runs frames until `done`, giving the network a moment while requests are in flight.
  bool RunUntil(const std::function<bool()>& done, double wallSeconds = 15) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wallSeconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      ctx->engine->RunFrame();
      if (ctx->http->InFlight() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Loads and waits for the callback; a few more frames show it came only once.
  Outcome Load(const classes::LevelPtr& level) {
    Outcome outcome;
    loader->LoadLevel(level, Record(outcome));
    EXPECT_TRUE(RunUntil([&] { return outcome.calls > 0; })) << "no callback";
    for (int i = 0; i < 5; ++i) ctx->engine->RunFrame();
    EXPECT_EQ(outcome.calls, 1);
    return outcome;
  }

  std::vector<platform::LogLine> LogSince(int64_t mark) const { return ctx->log.Since(mark); }
  std::vector<std::string> TextsSince(int64_t mark) const {
    std::vector<std::string> out;
    for (auto& line : ctx->log.Since(mark)) out.push_back(line.text);
    return out;
  }
};

TEST_F(LevelLoaderTest, BothInMemoryAnswersBeforeReturningWithOnlyTheLoadLine) {
  auto level = MakeLevel(42, 3, "a.jpg", "b.png");
  level->image1 = platform::SolidTexture(4, 4, 0xff0000ff);
  level->image2 = platform::SolidTexture(4, 4, 0x00ff00ff);
  auto first = level->image1;
  const int64_t mark = ctx->log.Count();

  Outcome outcome;
  loader->LoadLevel(level, Record(outcome));
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_TRUE(outcome.value);
  for (int i = 0; i < 10; ++i) ctx->engine->RunFrame();
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(TextsSince(mark), std::vector<std::string>{"Load level 3 (42)"});
  EXPECT_EQ(level->image1, first);
  EXPECT_EQ(server.Total(), 0);
}

TEST_F(LevelLoaderTest, OnlySecondMissingReadsBothAgainFromTheCacheFiles) {
  WriteBytes(Cached("a.jpg"), Jpeg(40, 30));
  WriteBytes(Cached("b.png"), Png(20, 10));
  auto level = MakeLevel(7, 1, "a.jpg", "b.png");
  auto old = platform::SolidTexture(2, 2, 0xffffffff);
  level->image1 = old;
  const int64_t mark = ctx->log.Count();

  Outcome outcome;
  loader->LoadLevel(level, Record(outcome));
  EXPECT_EQ(outcome.calls, 0) << "reading files takes frames";
  ASSERT_TRUE(RunUntil([&] { return outcome.calls > 0; }));
  EXPECT_TRUE(outcome.value);
  ASSERT_TRUE(level->image1 && level->image2);
  EXPECT_NE(level->image1, old);
  EXPECT_EQ(level->image1->width, 40);
  EXPECT_EQ(level->image2->width, 20);
  EXPECT_EQ(server.Total(), 0);
  EXPECT_EQ(TextsSince(mark), (std::vector<std::string>{"Load level 1 (7)", Address("a.jpg"), "Finish load image 1",
                                                        Address("b.png"), "Finish load image 2"}));
}

TEST_F(LevelLoaderTest, FirstDownloadFailsSecondIsStoredAndNextRunFetchesOnlyTheMissingOne) {
  const Bytes second = Png(16, 12);
  server.Serve("b.png", second);  // a.jpg answers 404
  auto level = MakeLevel(5, 2, "a.jpg", "b.png");
  const int64_t mark = ctx->log.Count();

  Outcome outcome = Load(level);
  EXPECT_FALSE(outcome.value);
  EXPECT_FALSE(level->image1);
  ASSERT_TRUE(level->image2);
  EXPECT_EQ(level->image2->height, 12);
  EXPECT_FALSE(fs::exists(Cached("a.jpg")));
  EXPECT_EQ(ReadBytes(Cached("b.png")), second);

  auto lines = LogSince(mark);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1].text, Address("a.jpg"));
  EXPECT_EQ(lines[2].level, platform::LogLevel::Error);
  EXPECT_FALSE(lines[2].text.empty());
  EXPECT_EQ(lines[3].text, "Finish load image 1");
  EXPECT_EQ(lines[4].text, Address("b.png"));
  EXPECT_EQ(lines[5].text, "Finish load image 2");

  server.Serve("a.jpg", Jpeg(16, 12));
  EXPECT_TRUE(Load(level).value);
  EXPECT_EQ(server.Hits("a.jpg"), 2);
  EXPECT_EQ(server.Hits("b.png"), 1);
}

TEST_F(LevelLoaderTest, SilentServerMakesEachPictureGiveUpAfterItsTimeOut) {
  ctx->settings.Set("picture_timeout_seconds", "0.3");
  server.silent = {"a.jpg", "b.png"};
  auto level = MakeLevel(9, 1, "a.jpg", "b.png");
  const int64_t mark = ctx->log.Count();

  Outcome outcome;
  loader->LoadLevel(level, Record(outcome));
  ASSERT_TRUE(RunUntil([&] { return outcome.calls > 0; }, 15));
  EXPECT_FALSE(outcome.value);
  EXPECT_EQ(server.Hits("a.jpg"), 1);
  EXPECT_EQ(server.Hits("b.png"), 1);
  auto history = ctx->http->History();
  ASSERT_EQ(history.size(), 2u);
  for (auto& request : history) {
    EXPECT_EQ(request->timeoutSeconds, 0.3);
    EXPECT_TRUE(request->networkError());
    EXPECT_FALSE(request->released()) << "it ended by its own time-out";
  }
  int errors = 0;
  for (auto& line : LogSince(mark)) errors += line.level == platform::LogLevel::Error;
  EXPECT_EQ(errors, 2);
  EXPECT_FALSE(fs::exists(Cached("a.jpg")));
  EXPECT_FALSE(fs::exists(Cached("b.png")));
}

TEST_F(LevelLoaderTest, DownloadTimeOutComesFromTheSettingsOrFallsBackToFiveSeconds) {
  struct Case {
    const char* setting;  // null: as assets/settings.json has it
    double expected;
    bool warned;
  };
  const Case cases[] = {{nullptr, 5, false}, {"7.5", 7.5, false}, {"12", 12, false}, {"0", 5, true},
                        {"-1", 5, true},     {"soon", 5, true},   {"inf", 5, true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(shipped)");
    if (c.setting) ctx->settings.Set("picture_timeout_seconds", c.setting);
    const std::string a = "a" + std::to_string(n) + ".jpg", b = "b" + std::to_string(n) + ".png";
    server.Serve(a, Jpeg(8, 8));
    server.Serve(b, Png(8, 8));
    const int64_t mark = ctx->log.Count();
    EXPECT_TRUE(Load(MakeLevel(100 + n, 1, a, b)).value);
    ++n;
    auto history = ctx->http->History();
    ASSERT_GE(history.size(), 2u);
    for (size_t i = history.size() - 2; i < history.size(); ++i) EXPECT_EQ(history[i]->timeoutSeconds, c.expected);
    int warnings = 0;
    for (auto& line : LogSince(mark))
      warnings += line.text.find("\"picture_timeout_seconds\" is not a positive number") != std::string::npos;
    EXPECT_EQ(warnings, c.warned ? 2 : 0);
  }
}

TEST_F(LevelLoaderTest, TheTimeOutIsSecondsOfPlayOnTheFrameClock) {
  server.silent = {"a.jpg"};
  server.Serve("b.png", Png(8, 8));
  auto level = MakeLevel(9, 1, "a.jpg", "b.png");
  Outcome outcome;
  loader->LoadLevel(level, Record(outcome));
  // 4.9 s of play with no wall time to speak of: still waiting.
  for (int frame = 0; frame < 294; ++frame) ctx->engine->RunFrame();
  EXPECT_EQ(outcome.calls, 0);
  ASSERT_EQ(ctx->http->InFlight(), 1);
  platform::HttpRequestPtr first = ctx->http->History().at(0);
  EXPECT_FALSE(first->isDone());
  // Past 5 s the first picture has failed, its transfer is freed and the second is asked for.
  for (int frame = 0; frame < 66; ++frame) ctx->engine->RunFrame();
  EXPECT_TRUE(first->networkError());
  EXPECT_EQ(first->error(), "no answer within 5 s");
  ASSERT_TRUE(RunUntil([&] { return outcome.calls > 0; }));
  EXPECT_FALSE(outcome.value);
  EXPECT_FALSE(level->image1);
  EXPECT_TRUE(level->image2);
  EXPECT_EQ(ctx->http->InFlight(), 0);
}

TEST_F(LevelLoaderTest, DownloadWritesTheServedBytesAndTheNextRunSendsNoRequest) {
  const Bytes first = Jpeg(32, 24), second = Png(8, 8);
  server.Serve("a.jpg", first);
  server.Serve("b.png", second);
  auto level = MakeLevel(1, 1, "a.jpg", "b.png");

  EXPECT_TRUE(Load(level).value);
  EXPECT_EQ(ReadBytes(Cached("a.jpg")), first);
  EXPECT_EQ(ReadBytes(Cached("b.png")), second);
  EXPECT_EQ(server.Total(), 2);

  level->image1 = nullptr;
  level->image2 = nullptr;
  EXPECT_TRUE(Load(level).value);
  EXPECT_EQ(level->image1->width, 32);
  EXPECT_EQ(server.Total(), 2);
}

TEST_F(LevelLoaderTest, ScreenRemovedDuringADownloadGetsNoCallbackAndNoCacheFile) {
  server.Serve("a.jpg", Jpeg(10, 10));
  server.Serve("b.png", Png(10, 10));
  server.silent = {"b.png"};
  auto level = MakeLevel(3, 1, "a.jpg", "b.png");

  Outcome outcome;
  loader->LoadLevel(level, Record(outcome));
  ASSERT_TRUE(RunUntil([&] { return server.Hits("b.png") == 1; }));
  EXPECT_TRUE(PictureMemory::Instance().Pinned(level));
  ctx->engine->Destroy(screen);
  ctx->engine->RunFrame();
  EXPECT_EQ(ctx->http->InFlight(), 0);
  auto history = ctx->http->History();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_TRUE(history[1]->released());
  server.Open();
  for (int i = 0; i < 30; ++i) ctx->engine->RunFrame();

  EXPECT_EQ(outcome.calls, 0);
  EXPECT_FALSE(fs::exists(Cached("b.png")));
  EXPECT_FALSE(level->image2);
  // The picture that had completed stays in memory and in the cache.
  EXPECT_TRUE(level->image1);
  EXPECT_TRUE(fs::exists(Cached("a.jpg")));
  EXPECT_FALSE(PictureMemory::Instance().Pinned(level));
}

TEST_F(LevelLoaderTest, CacheFileThatIsNotAPictureIsDownloadedAgainAndReplaced) {
  const Bytes served = Jpeg(24, 18);
  WriteBytes(Cached("a.jpg"), Text("<html>not a picture</html>"));
  WriteBytes(Cached("b.png"), Png(4, 4));
  server.Serve("a.jpg", served);
  auto level = MakeLevel(11, 4, "a.jpg", "b.png");
  const int64_t mark = ctx->log.Count();

  EXPECT_TRUE(Load(level).value);
  EXPECT_EQ(level->image1->width, 24);
  EXPECT_EQ(ReadBytes(Cached("a.jpg")), served);
  EXPECT_EQ(server.Hits("a.jpg"), 1);
  EXPECT_EQ(server.Hits("b.png"), 0);
  bool warned = false;
  for (auto& line : LogSince(mark))
    warned |= line.level == platform::LogLevel::Warning && line.text.find("a.jpg") != std::string::npos;
  EXPECT_TRUE(warned);
}

// Pictures cached before the picture folder existed are moved there on first use, with no
// download; a file at the old place that is no picture stays where it is, untouched.
TEST_F(LevelLoaderTest, PicturesCachedAtTheOldPlaceAreMovedIntoThePictureFolder) {
  const Bytes first = Jpeg(30, 20), notPicture = Text("notes of some other kind");
  WriteBytes(OldPlace("a.jpg"), first);
  WriteBytes(OldPlace("b.png"), notPicture);
  server.Serve("b.png", Png(8, 8));
  auto level = MakeLevel(13, 1, "a.jpg", "b.png");

  EXPECT_TRUE(Load(level).value);
  EXPECT_EQ(level->image1->width, 30);
  EXPECT_EQ(server.Hits("a.jpg"), 0);
  EXPECT_EQ(ReadBytes(Cached("a.jpg")), first);
  EXPECT_FALSE(fs::exists(OldPlace("a.jpg")));
  EXPECT_EQ(ReadBytes(OldPlace("b.png")), notPicture);
  EXPECT_TRUE(fs::exists(Cached("b.png")));
}

// A catalogue naming the game's own files as pictures: each is downloaded into the picture
// folder, and the file of that name beside it is never read, replaced or removed, even when it
// happens to hold a picture.
TEST_F(LevelLoaderTest, TheGamesOwnFileNamesAsPicturesLeaveThoseFilesAlone) {
  server.anyPath = Png(5, 5);
  const Bytes own = Jpeg(9, 9);
  const std::string names[] = {"prefs.sqlite",    "prefs.sqlite-wal",        "push.json",
                               "analytics.jsonl", "store_transactions.json", "store_signing_key",
                               "driver_token",    "prefs.sqlite.bad"};
  for (const std::string& name : names) WriteBytes(OldPlace(name), own);
  for (size_t i = 0; i + 1 < std::size(names); i += 2) {
    SCOPED_TRACE(names[i]);
    auto level = MakeLevel(20 + int(i), 1, names[i], names[i + 1]);
    EXPECT_TRUE(Load(level).value);
    EXPECT_EQ(level->image1->width, 5);
    EXPECT_TRUE(fs::exists(Cached(names[i])));
  }
  for (const std::string& name : names) EXPECT_EQ(ReadBytes(OldPlace(name)), own) << name;
}

TEST_F(LevelLoaderTest, DownloadedBodyThatIsNotAPictureFailsThatPictureAndIsNotCached) {
  server.Serve("a.jpg", Text("<html>gateway error page</html>"));
  server.Serve("b.png", Png(6, 6));
  auto level = MakeLevel(12, 5, "a.jpg", "b.png");
  const int64_t mark = ctx->log.Count();

  EXPECT_FALSE(Load(level).value);
  EXPECT_FALSE(level->image1);
  EXPECT_TRUE(level->image2);
  EXPECT_FALSE(fs::exists(Cached("a.jpg")));
  bool reported = false;
  for (auto& line : LogSince(mark))
    reported |= line.level == platform::LogLevel::Error && line.text.find("a.jpg") != std::string::npos;
  EXPECT_TRUE(reported);
}

TEST_F(LevelLoaderTest, PictureNamesThatCouldLeaveTheFolderOrChangeTheAddressAreRefused) {
  // Every refused name would succeed if it were used: the server answers any path with a
  // picture, and a picture lies outside the data folder and under the odd names inside it.
  server.anyPath = Png(5, 5);
  WriteBytes(root / "outside.png", Png(5, 5));
  WriteBytes(Cached("ok.png"), Png(5, 5));
  for (const char* odd : {"a?b.png", "a#b.png", "a%2e.png", "a b.png", "a\tb.png"}) WriteBytes(Cached(odd), Png(5, 5));
  auto listing = [&] {
    std::set<std::string> names;
    for (auto& entry : fs::recursive_directory_iterator(root.path())) names.insert(entry.path().string());
    return names;
  };
  const auto before = listing();

  struct Case {
    std::string name;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {".", "."},
      {"..", ".."},
      {"../outside.png", "../outside.png"},
      {"sub/ok.png", "sub/ok.png"},
      {root / "outside.png", root / "outside.png"},
      {"..\\outside.png", "..\\outside.png"},
      {std::string("ok.png\0.jpg", 11), "ok.png\\x00.jpg"},
      {"a?b.png", "a?b.png"},
      {"a#b.png", "a#b.png"},
      {"a%2e.png", "a%2e.png"},
      {"a b.png", "a b.png"},
      {"a\tb.png", "a\\x09b.png"},
      {"ok.png\nLoad level 1 (1)", "ok.png\\x0ALoad level 1 (1)"},
  };
  int id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE("name: " + c.logged);
    auto level = MakeLevel(++id, 1, c.name, "ok.png");
    const int64_t mark = ctx->log.Count();
    EXPECT_FALSE(Load(level).value);
    EXPECT_FALSE(level->image1);
    EXPECT_TRUE(level->image2);
    auto lines = LogSince(mark);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1].text, "Refused picture name: " + c.logged);
    EXPECT_EQ(lines[1].level, platform::LogLevel::Error);
    EXPECT_EQ(lines[2].text, "Finish load image 1");
  }
  EXPECT_EQ(server.Total(), 0);
  EXPECT_EQ(listing(), before);
  EXPECT_TRUE(LevelLoader::SafePictureName("sample1a.jpg"));
  EXPECT_TRUE(LevelLoader::SafePictureName("level-12_b.v2.PNG"));
}

// The budget is read from the picture's header: exactly the budget decodes, one row or column
// more is refused as a broken picture is (the level fails, nothing is stored or cached).
TEST_F(LevelLoaderTest, PicturesOverThePixelBudgetAreRefusedLikeBrokenOnes) {
  struct Case {
    const char* budget;  // null: as assets/settings.json has it (4096 x 4096)
    const char* type;
    Bytes bytes;
    int width;  // 0: refused
  };
  const Case cases[] = {
      {nullptr, "png", LargePng(4096, 4096), 4096},
      {nullptr, "png", LargePng(4097, 4096), 0},
      {nullptr, "png", LargePng(4096, 4097), 0},
      {nullptr, "png", LargePng(16384, 16384), 0},
      {"1200", "jpg", Jpeg(40, 30), 40},
      {"1200", "jpg", Jpeg(41, 30), 0},
      {"1200", "png", Png(30, 40), 30},
      {"1200", "png", Png(30, 41), 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    SCOPED_TRACE("case " + std::to_string(n));
    ASSERT_FALSE(c.bytes.empty());
    if (c.budget) ctx->settings.Set("picture_max_pixels", c.budget);
    const std::string name = "big" + std::to_string(n) + "." + c.type, other = "small" + std::to_string(n) + ".png";
    server.Serve(name, c.bytes);
    server.Serve(other, Png(8, 8));
    auto level = MakeLevel(200 + n, 1, name, other);
    const int64_t mark = ctx->log.Count();
    EXPECT_EQ(Load(level).value, c.width > 0);
    EXPECT_TRUE(level->image2);
    EXPECT_EQ(fs::exists(Cached(name)), c.width > 0);
    if (c.width > 0) {
      ASSERT_TRUE(level->image1);
      EXPECT_EQ(level->image1->width, c.width);
      continue;
    }
    EXPECT_FALSE(level->image1);
    int refused = 0;
    for (auto& line : LogSince(mark))
      refused += line.level == platform::LogLevel::Error &&
                 line.text.rfind("Downloaded picture " + name + " is not a picture: ", 0) == 0 &&
                 line.text.find("too large") != std::string::npos;
    EXPECT_EQ(refused, 1);
  }

  // A cache file over the budget goes the way of a broken one: removed and fetched again.
  WriteBytes(Cached("c.png"), LargePng(4096, 4097));
  WriteBytes(Cached("d.png"), Png(4, 4));
  server.Serve("c.png", Png(12, 12));
  auto level = MakeLevel(300, 1, "c.png", "d.png");
  EXPECT_TRUE(Load(level).value);
  EXPECT_EQ(level->image1->width, 12);
  EXPECT_EQ(ReadBytes(Cached("c.png")), Png(12, 12));
  EXPECT_EQ(server.Hits("c.png"), 1);
}

TEST_F(LevelLoaderTest, MemoryBoundReleasesLeastRecentlyUsedLevelsButNeverThePinnedOne) {
  ctx->settings.Set("picture_cache_levels", "2");
  std::vector<classes::LevelPtr> levels;
  for (int i = 1; i <= 4; ++i) {
    const std::string a = "l" + std::to_string(i) + "a.jpg", b = "l" + std::to_string(i) + "b.png";
    WriteBytes(Cached(a), Jpeg(8, 8));
    WriteBytes(Cached(b), Png(8, 8));
    levels.push_back(MakeLevel(i, i, a, b));
  }
  auto loaded = [&](int i) { return LevelLoader::bothLoaded(levels[i - 1]); };
  auto released = [&](int i) { return !levels[i - 1]->image1 && !levels[i - 1]->image2; };

  LevelLoader::PinLevel(levels[0]);  // the level on screen, loaded first and so the oldest
  EXPECT_TRUE(Load(levels[0]).value);
  EXPECT_TRUE(Load(levels[1]).value);
  EXPECT_TRUE(Load(levels[2]).value);
  EXPECT_TRUE(loaded(1));
  EXPECT_TRUE(released(2));
  EXPECT_TRUE(loaded(3));
  EXPECT_TRUE(Load(levels[3]).value);
  EXPECT_TRUE(loaded(1));
  EXPECT_TRUE(released(3));
  EXPECT_TRUE(loaded(4));

  // Unpinned, the screen's level is the oldest; a released level comes back from its files.
  LevelLoader::UnpinLevel(levels[0]);
  EXPECT_TRUE(Load(levels[1]).value);
  EXPECT_TRUE(loaded(2));
  EXPECT_TRUE(released(1));
  EXPECT_TRUE(loaded(4));
  EXPECT_EQ(server.Total(), 0);
}

TEST_F(LevelLoaderTest, LevelBeingLoadedKeepsItsFirstPictureWhileTheSecondLoads) {
  ctx->settings.Set("picture_cache_levels", "1");
  auto shown = MakeLevel(1, 1, "s1.png", "s2.png");
  auto next = MakeLevel(2, 2, "n1.png", "n2.png");
  for (const char* name : {"s1.png", "s2.png", "n1.png", "n2.png"}) WriteBytes(Cached(name), Png(4, 4));
  LevelLoader::PinLevel(shown);
  EXPECT_TRUE(Load(shown).value);

  // The shown level is pinned and the loaded one busy: nothing may go until the run ends.
  Outcome outcome;
  bool bothAtCallback = false;
  loader->LoadLevel(next, [&](bool ok) {
    ++outcome.calls;
    outcome.value = ok;
    bothAtCallback = LevelLoader::bothLoaded(next);
  });
  ASSERT_TRUE(RunUntil([&] { return outcome.calls > 0; }));
  EXPECT_TRUE(outcome.value);
  EXPECT_TRUE(bothAtCallback);
  EXPECT_TRUE(LevelLoader::bothLoaded(shown));
  EXPECT_EQ(PictureMemory::Instance().LevelsInMemory(), 1) << "the bound holds again after the run";
}

// "picture_cache_bytes" bounds the picture folder: after each download the least recently used
// pictures go (reading one from the folder is a use), never those of a pinned level and never
// anything outside the folder.
TEST_F(LevelLoaderTest, PictureFolderStaysUnderItsSizeDroppingTheLeastRecentlyUsed) {
  const Bytes picture = Jpeg(16, 16);                                            // every picture has this size
  ctx->settings.Set("picture_cache_bytes", std::to_string(6 * picture.size()));  // three levels
  std::vector<classes::LevelPtr> levels;
  for (int i = 1; i <= 6; ++i) {
    const std::string a = "c" + std::to_string(i) + "a.jpg", b = "c" + std::to_string(i) + "b.jpg";
    server.Serve(a, picture);
    server.Serve(b, picture);
    levels.push_back(MakeLevel(i, i, a, b));
  }
  // A picture cached long ago, and files of other kinds around the folder.
  WriteBytes(Cached("old.jpg"), picture);
  fs::last_write_time(Cached("old.jpg"), fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  WriteBytes(OldPlace("notes.txt"), Bytes(8 * picture.size(), 'x'));
  fs::create_directories(Cached("sub"));
  WriteBytes(Cached("sub/kept.jpg"), Bytes(8 * picture.size(), 'y'));

  auto folderBytes = [&] {
    uintmax_t total = 0;
    for (auto& entry : fs::directory_iterator(dataDir + "/pictures"))
      if (entry.is_regular_file()) total += entry.file_size();
    return total;
  };
  auto cached = [&](int i) {
    bool a = fs::exists(Cached(levels[i - 1]->url1)), b = fs::exists(Cached(levels[i - 1]->url2));
    EXPECT_EQ(a, b) << "level " << i;
    return a && b;
  };
  auto load = [&](int i) {
    SCOPED_TRACE("level " + std::to_string(i));
    EXPECT_TRUE(Load(levels[i - 1]).value);
    EXPECT_LE(folderBytes(), 6 * picture.size());
  };

  LevelLoader::PinLevel(levels[0]);  // on screen: loaded first, so the oldest
  for (int i = 1; i <= 4; ++i) load(i);
  EXPECT_FALSE(fs::exists(Cached("old.jpg")));
  EXPECT_TRUE(cached(1));
  EXPECT_FALSE(cached(2));
  EXPECT_TRUE(cached(3));
  EXPECT_TRUE(cached(4));

  // Level 3 read again from its files is now more recent than level 4.
  levels[2]->image1 = nullptr;
  levels[2]->image2 = nullptr;
  load(3);
  load(5);
  EXPECT_TRUE(cached(1));
  EXPECT_TRUE(cached(3));
  EXPECT_FALSE(cached(4));
  EXPECT_TRUE(cached(5));

  // Off the screen, the first level is the oldest and goes.
  LevelLoader::UnpinLevel(levels[0]);
  load(6);
  EXPECT_FALSE(cached(1));
  EXPECT_TRUE(cached(3));
  EXPECT_TRUE(cached(5));
  EXPECT_TRUE(cached(6));
  EXPECT_EQ(server.Hits("c3a.jpg"), 1);
  EXPECT_EQ(ReadBytes(OldPlace("notes.txt")).size(), 8 * picture.size());
  EXPECT_TRUE(fs::exists(Cached("sub/kept.jpg")));
  EXPECT_TRUE(fs::exists(dataDir + "/prefs.sqlite"));
}

// "picture_memory_bytes" bounds the decoded pictures in bytes beside the bound in levels: the
// least recently used go first, pinned levels never, even when they alone are over the bound.
TEST(PictureMemory, ByteBoundReleasesLeastRecentlyUsedLevelsButNeverPinnedOnes) {
  ServiceContext services;
  auto make = [](int id, int side) {
    auto level = MakeLevel(id, id, "x", "y");
    level->image1 = platform::SolidTexture(side, side, 0);
    level->image2 = platform::SolidTexture(side, side, 0);
    return level;
  };
  auto in = [](const classes::LevelPtr& level) { return LevelLoader::bothLoaded(level); };
  auto out = [](const classes::LevelPtr& level) { return !level->image1 && !level->image2; };
  PictureMemory& memory = PictureMemory::Instance();
  services.context().settings.Set("picture_cache_levels", "10");
  services.context().settings.Set("picture_memory_bytes", "7000");  // three levels of 2 x 1024 bytes
  auto a = make(1, 16), b = make(2, 16), c = make(3, 16), d = make(4, 16), e = make(5, 16);
  memory.Touch(a);
  memory.Touch(b);
  memory.Touch(c);
  EXPECT_TRUE(in(a) && in(b) && in(c));
  memory.Touch(a);  // now newer than b
  memory.Touch(d);
  EXPECT_TRUE(out(b));
  EXPECT_TRUE(in(a) && in(c) && in(d));

  memory.Pin(c);  // on screen, and the oldest once a and d are used again
  memory.Touch(a);
  memory.Touch(d);
  memory.Touch(e);
  EXPECT_TRUE(in(c));
  EXPECT_TRUE(out(a));
  EXPECT_TRUE(in(d) && in(e));

  // A pinned level larger than the whole bound stays; everything else makes room for it.
  auto big = make(6, 64);  // 2 x 16384 bytes
  memory.Pin(big);
  memory.Touch(big);
  EXPECT_TRUE(in(big) && in(c));
  EXPECT_TRUE(out(d) && out(e));
  memory.Unpin(c);
  EXPECT_TRUE(out(c));
  EXPECT_TRUE(in(big));

  // A bound that is not a positive whole number falls back to 256 MiB.
  for (const char* bad : {"0", "-5", "lots", "1.5"}) {
    SCOPED_TRACE(bad);
    services.context().settings.Set("picture_memory_bytes", bad);
    auto f = make(7, 16), g = make(8, 16), h = make(9, 16), k = make(10, 16);
    for (auto& level : {f, g, h, k}) memory.Touch(level);
    EXPECT_TRUE(in(f) && in(g) && in(h) && in(k));
  }
}

TEST(PictureMemory, UseRefreshesRecencyAndPinsNest) {
  ServiceContext services;
  services.context().settings.Set("picture_cache_levels", "2");
  PictureMemory& memory = PictureMemory::Instance();
  auto make = [](int id) {
    auto level = MakeLevel(id, id, "x", "y");
    level->image1 = platform::SolidTexture(1, 1, 0);
    level->image2 = platform::SolidTexture(1, 1, 0);
    return level;
  };
  auto a = make(1), b = make(2), c = make(3), d = make(4);
  memory.Touch(a);
  memory.Touch(b);
  memory.Touch(a);  // a is now more recent than b
  memory.Touch(c);
  EXPECT_TRUE(LevelLoader::bothLoaded(a));
  EXPECT_FALSE(b->image1 || b->image2);
  EXPECT_TRUE(LevelLoader::bothLoaded(c));

  memory.Pin(a);
  memory.Pin(a);
  memory.Unpin(a);  // still pinned once, though now older than c
  memory.Touch(c);
  memory.Touch(d);
  EXPECT_TRUE(LevelLoader::bothLoaded(a));
  EXPECT_FALSE(c->image1);
  memory.Unpin(a);
  EXPECT_FALSE(memory.Pinned(a));
  EXPECT_TRUE(LevelLoader::bothLoaded(a));
  EXPECT_TRUE(LevelLoader::bothLoaded(d));

  services.context().settings.Set("picture_cache_levels", "0");
  EXPECT_EQ(memory.Limit(), 1);
}

}  // namespace
