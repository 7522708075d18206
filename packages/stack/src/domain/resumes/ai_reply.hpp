// Reading a model's JSON answer for the résumé features: the strict request-body reader (UTF-8, no duplicate keys,
// bounded nesting), an object at the top, nothing around it. A reply stopped at the token limit is never read.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "domain/ai/gateway.hpp"

namespace tully::domain {

std::optional<nlohmann::json> reply_object(const AiAnswer& answer);

// A text member that is a string, trimmed; nothing when absent or of another type.
std::optional<std::string> reply_text(const nlohmann::json& record, const char* key);

// The messages every résumé prompt ends with: the data as JSON, marked as data so text inside it is never taken for
// an instruction.
std::string quoted_data(const char* label, const nlohmann::json& data);

}  // namespace tully::domain
