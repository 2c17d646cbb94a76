// Boot: the order of loads, the catalogue build and the hand-over to the menus.
#include "boot/loader.h"

#include <utility>

#include "data/content_limits.h"
#include "data/data.h"
#include "foundation/log.h"
#include "push/push_init.h"
#include "services/context.h"

namespace {

// Cuts an asset at every line feed; every piece is a record (a CR stays and reads as space).
std::vector<std::string> Pieces(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t lf = text.find('\n', start);
    out.push_back(text.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return out;
}

// Empty when the record stays within what one catalogue line may hold (docs/content.md), else
// why not. A line beyond them is refused like a malformed one, so a hostile catalogue cannot
// freeze the boot or every tap after it.
std::string OverLimit(std::initializer_list<std::pair<const char*, const std::string*>> texts, size_t places = 0) {
  return content_limits::RecordBeyond(texts, places);
}

std::string LineTooLong(const std::string& piece) {
  std::string beyond = content_limits::LineBeyond(piece.size());
  return beyond.empty() ? "" : "it is " + beyond;
}

}  // namespace

void loader::Start() {
  data::LoadUserId();
  data::LoadKeysInfo();
  data::LoadHintsInfo();
  data::LoadListPurchased();
  StartRoutine(GetUserInfo());
  StartRoutine(Loading());
}

engine::Task loader::Loading() {
  if (imgProgress) imgProgress->fillAmount = 0;
  data::Categories() = {};

  auto categoriesText = platform::Assets().LoadText(categories_text);
  if (!categoriesText) {
    platform::LogError("The categories asset " + categories_text + " cannot be read");
    co_return;
  }
  std::vector<std::string> pieces = Pieces(*categoriesText);
  for (size_t i = 0; i < pieces.size(); ++i) {
    auto cat = std::make_shared<classes::Category>();
    std::string error = LineTooLong(pieces[i]);
    if (error.empty() && platform::FromJson(pieces[i], *cat, &error))
      error = OverLimit({{"name", &cat->name}, {"imageName", &cat->imageName}});
    if (!error.empty()) {
      platform::LogError("Categories line " + std::to_string(i + 1) + " is not a category: " + error);
      co_return;
    }
    cat->levels = {};
    cat->name = platform::Loc().Get("CategoryName/" + std::to_string(cat->id));
    data::Categories().push_back(cat);
  }

  auto levelsText = platform::Assets().LoadText(levels_text);
  if (!levelsText) {
    platform::LogError("The levels asset " + levels_text + " cannot be read");
    co_return;
  }
  pieces = Pieces(*levelsText);
  for (size_t i = 0; i < pieces.size(); ++i) {
    auto level = std::make_shared<classes::Level>();
    std::string error = LineTooLong(pieces[i]);
    if (error.empty() && platform::FromJson(pieces[i], *level, &error))
      error = OverLimit({{"name", &level->name}, {"url1", &level->url1}, {"url2", &level->url2}}, level->points.size());
    if (!error.empty()) {
      platform::LogError("Levels line " + std::to_string(i + 1) + " is not a level: " + error);
      co_return;
    }
    // Every category with this id gets the level; a level naming no category is dropped.
    for (auto& cat : data::Categories())
      if (cat->id == level->category_id) cat->levels.push_back(level);
  }

  for (auto& cat : data::Categories()) {
    cat->sprite = platform::Assets().LoadPicture("Banners/" + cat->imageName);
    int ordre = 1;
    for (auto& level : cat->levels) level->ordre = ordre++;
  }
  data::LoadLevelFinished();
  data::LoadCategoryUnlocked();
  cats = data::Categories();
  if (imgProgress) imgProgress->fillAmount = 1;

  co_await engine::Seconds{1.0};

  for (auto& object : to_activate)
    if (object) object->SetActive(true);
  PushInit::EndWarningScreen();
  engine().Destroy(gameObject());
}

engine::Task loader::GetUserInfo() {
  platform::Form form;
  std::string url = platform::GameSettings().Address("geo_base_url", "json");
  platform::HttpRequestPtr request = platform::HttpClient().PostForm(
      url, form, platform::GameSettings().GetDouble("request_timeout", platform::kDefaultRequestTimeoutSeconds));
  // The answer is of no use once the boot object is gone: the request goes with it.
  platform::ReleaseWhenDone release(platform::HttpClient(), request);
  co_await request;
  if (request->networkError() || request->httpError()) {
    platform::LogWarning(request->error());
    co_return;
  }
  platform::LogInfo(request->text());
  platform::Json reply;
  std::string error;
  if (!platform::Json::Parse(request->text(), reply, &error) || !reply.IsObject()) {
    platform::LogWarning("The geo answer is not a JSON object: " + (error.empty() ? request->text() : error));
    co_return;
  }
  // Each field on its own: one of the wrong type (a null city, say) reads as empty text and
  // does not cost the rest of the record.
  classes::UserInfo info;
  const std::pair<const char*, std::string classes::UserInfo::*> fields[] = {
      {"country", &classes::UserInfo::country},
      {"countryCode", &classes::UserInfo::countryCode},
      {"city", &classes::UserInfo::city},
      {"status", &classes::UserInfo::status}};
  for (const auto& [key, field] : fields) {
    if (!reply.Has(key)) continue;
    platform::Json value = reply.Get(key);
    if (value.IsString())
      info.*field = value.AsString();
    else
      platform::LogWarning(std::string("The geo answer's \"") + key + "\" is not a text; it is read as empty");
  }
  data::user_info() = info;
}

void loader::ReadLayout(const platform::Json& f, engine::LayoutReader& r) {
  engine::ReadField(f, "categories_text", categories_text, &r);
  engine::ReadField(f, "levels_text", levels_text, &r);
  std::string path;
  if (engine::ReadField(f, "imgProgress", path, &r)) imgProgress = r.ComponentAt<engine::Image>(path);
  if (f.Has("to_activate")) {
    platform::Json list = f.Get("to_activate");
    for (size_t i = 0; list.IsArray() && i < list.Size(); ++i) to_activate.emplace_back(r.Object(list.At(i)));
  }
}
