// Fuzzes one catalogue line read as a category and as a level (and checked as the boot checks
// it), and a JSON list text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/classes.h"
#include "data/content_limits.h"
#include "data/json_helper.h"
#include "data/level_source.h"
#include "foundation/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string text(reinterpret_cast<const char*>(bytes), size);
  classes::Category category;
  platform::FromJson(text, category);
  classes::Level level;
  if (platform::FromJson(text, level)) {
    // Whatever was read must write back as JSON that reads again.
    classes::Level again;
    if (!platform::FromJson(platform::ToJson(level), again)) __builtin_trap();
  }
  // The boot's check of a level line gives the verdict, and the message, of reading the whole
  // record, and the same id and category.
  classes::Level whole;
  std::string expected = content_limits::LineBeyond(text.size());
  if (!expected.empty())
    expected = "it is " + expected;
  else if (platform::FromJson(text, whole, &expected))
    expected = content_limits::RecordBeyond({{"name", &whole.name}, {"url1", &whole.url1}, {"url2", &whole.url2}},
                                            whole.points.size());
  classes::Level scratch;
  if (level_source::CheckLine(text, scratch) != expected) __builtin_trap();
  if (expected.empty() && (scratch.id != whole.id || scratch.category_id != whole.category_id)) __builtin_trap();
  JsonHelper::getJsonArray<std::string>(text);
  return 0;
}
