// Boot: the order of loads, the catalogue build and the hand-over to the menus.
#include "boot/loader.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "data/content_limits.h"
#include "data/data.h"
#include "data/level_source.h"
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

std::string LineTooLong(size_t bytes) {
  std::string beyond = content_limits::LineBeyond(bytes);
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
    std::string error = LineTooLong(pieces[i].size());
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

  // Every line is checked here as the whole record would be read, but a record keeps only
  // what the menus need and where its line is; the rest is read when the level is wanted.
  std::unordered_map<int, std::vector<size_t>> homes;  // a category id, the categories with it
  for (size_t c = 0; c < data::Categories().size(); ++c) homes[data::Categories()[c]->id].push_back(c);
  level_source::Builder builder(levels_text);
  std::vector<const std::vector<size_t>*> homeOf;  // of each level kept
  classes::Level scratch;
  std::string failure;
  uint32_t number = 0;
  const bool read = platform::Assets().files().ForEachLine(levels_text, [&](std::string_view piece, uint64_t offset) {
    ++number;
    std::string error = level_source::CheckLine(piece, scratch);
    if (!error.empty()) {
      failure = "Levels line " + std::to_string(number) + " is not a level: " + error;
      return false;
    }
    // A level naming no category is dropped.
    if (auto it = homes.find(scratch.category_id); it != homes.end()) {
      builder.Add(scratch.id, scratch.category_id, {offset, static_cast<uint32_t>(piece.size()), number});
      homeOf.push_back(&it->second);
    }
    return true;
  });
  if (!read && failure.empty() && number == 0) {
    platform::LogError("The levels asset " + levels_text + " cannot be read");
    co_return;
  }
  // Every category with the level's id gets it, in asset order; on a refused line, the levels
  // before it, as they were read.
  std::vector<classes::LevelPtr> levels = builder.Build();
  for (size_t i = 0; i < levels.size(); ++i)
    for (size_t c : *homeOf[i]) data::Categories()[c]->levels.push_back(levels[i]);
  if (!failure.empty() || !read) {
    platform::LogError(failure.empty() ? "The levels asset " + levels_text + " cannot be read" : failure);
    co_return;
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
