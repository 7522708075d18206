// Small readers for JSON records shared by the settings, profile and taxonomy rules.
// They follow one convention: "text" is a string with at least one non-blank character,
// numbers must be finite, and a value of the wrong kind counts as missing.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/refusal.hpp"
#include "util/text.hpp"

namespace tully::domain {

using json = nlohmann::json;

// One rejected member of an incoming body; `field` is a dotted path such as
// "automationSettings.defaultTimeout" or "jobTaxonomy.keywords[3].label".
struct FieldError {
  std::string field;
  std::string message;
};
using FieldErrors = std::vector<FieldError>;

// {"errors": [{field, message}, …]}: the details of an invalid-field refusal.
json field_errors_details(const FieldErrors& errors);
// The refusal for rejected fields (invalid_field, 422): the first problem as the message, all of them as details.
Refusal rejected_fields(const FieldErrors& errors);

using tully::is_blank;  // from util/text.hpp
using tully::trim;

// The member `key` of `record` when it has it, else nullptr.
const json* member(const json& record, std::string_view key);

std::optional<std::string> text_member(const json& record, std::string_view key);  // non-blank, untrimmed
std::optional<double> number_member(const json& record, std::string_view key);     // finite
std::optional<bool> bool_member(const json& record, std::string_view key);
std::vector<std::string> text_list_member(const json& record, std::string_view key);  // texts only

bool is_one_of(std::string_view value, std::initializer_list<std::string_view> allowed);
std::optional<std::string> enum_member(const json& record, std::string_view key,
                                       std::initializer_list<std::string_view> allowed);

// A JSON number that is finite (NaN cannot be written in JSON, but a double member can overflow).
bool is_finite_number(const json& value);
bool is_integer_number(const json& value);

// Returns the number written as JSON: integral values stay integers so documents read naturally.
json number_value(double value);

// Validation helpers: each appends a FieldError when the rule fails and returns whether it held.
bool expect_string(const json& value, const std::string& path, FieldErrors& errors);
bool expect_bool(const json& value, const std::string& path, FieldErrors& errors);
bool expect_object(const json& value, const std::string& path, FieldErrors& errors);
bool expect_array(const json& value, const std::string& path, FieldErrors& errors);
bool expect_text_length(const json& value, const std::string& path, std::size_t min_length, std::size_t max_length,
                        FieldErrors& errors);  // measured after trimming, in characters
bool expect_number_in(const json& value, const std::string& path, double min, double max, bool integer,
                      FieldErrors& errors);
bool expect_enum(const json& value, const std::string& path, std::initializer_list<std::string_view> allowed,
                 FieldErrors& errors);

std::string join_path(const std::string& parent, std::string_view key);
std::string index_path(const std::string& parent, std::size_t index);

}  // namespace tully::domain
