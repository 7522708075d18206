// The JSON reader for untrusted bodies: strict RFC 8259, valid UTF-8, no duplicate keys, bounded nesting.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace tully::http {

inline constexpr int kMaxJsonDepth = 64;

struct JsonReadError {
  std::string message;  // readable, names the fault and where it is
};

// Parses text into a value, or explains in plain words why it cannot.
std::variant<nlohmann::json, JsonReadError> read_json(std::string_view text, int max_depth = kMaxJsonDepth);
// The same rules, keeping object members in the order they were written (nlohmann::json sorts them), for records
// whose member order means something to the user.
std::variant<nlohmann::ordered_json, JsonReadError> read_ordered_json(std::string_view text,
                                                                      int max_depth = kMaxJsonDepth);

}  // namespace tully::http
