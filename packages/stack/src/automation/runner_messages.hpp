// The schema check of one line the runner writes on its standard output. Every line is untrusted: it is read with
// the strict JSON reader and checked member by member; unknown members are ignored.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "automation/runner_process.hpp"

namespace tully::automation {

inline constexpr int kRunnerJsonDepth = 32;

struct MessageFault {
  bool protocol = true;  // true: SCRIPT_PROTOCOL_ERROR (not a message at all); false: SCRIPT_OUTPUT_INVALID
  std::string rule;      // a short name of the rule broken, e.g. "not_json", "field"
  std::string message;   // readable, names the line and the rule, quotes at most a short sanitised excerpt
};

// Checks one line (without its newline). `line_number` is 1-based.
std::variant<RunnerMessage, MessageFault> check_runner_line(std::string_view line, std::size_t line_number);

// Up to `max_chars` printable ASCII characters of untrusted text (anything else becomes '?'), with "…" when cut,
// and anything shaped like an access key or a bearer token masked.
std::string sanitised_excerpt(std::string_view text, std::size_t max_chars = 60);

}  // namespace tully::automation
