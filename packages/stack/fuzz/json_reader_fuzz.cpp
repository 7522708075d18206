// The JSON body reader must refuse or accept any byte string without crashing, and what it accepts must be
// within the nesting limit and serialise back to JSON that it accepts again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/json_reader.hpp"

namespace {

int depth_of(const nlohmann::json& value) {
  if (!value.is_structured()) return 0;
  int deepest = 0;
  for (const auto& child : value) deepest = std::max(deepest, depth_of(child));
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto result = tully::http::read_json(text);
  if (auto* value = std::get_if<nlohmann::json>(&result)) {
    if (depth_of(*value) > tully::http::kMaxJsonDepth) std::abort();
    auto again = tully::http::read_json(value->dump());
    auto* reread = std::get_if<nlohmann::json>(&again);
    if (!reread || *reread != *value) std::abort();
  }
  return 0;
}
