// Fuzzes one catalogue line read as a category and as a level, and a JSON list text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/classes.h"
#include "data/json_helper.h"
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
  JsonHelper::getJsonArray<std::string>(text);
  return 0;
}
