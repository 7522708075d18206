/*
 * Helpers for reading and checking JSON request fields with nlohmann::json. The *_member readers
 * are lenient: a non-object record, a missing member or a value of the wrong type answers nothing
 * or an empty list. The expect_* checks instead append a FieldError with the field's path and a
 * readable message and answer false, so a caller can collect every problem and pass the list to
 * rejected_fields, which builds one invalid_field Refusal. join_path and index_path build the
 * paths, such as jobs[2].text, that those errors name.
 */
#include "domain/json_fields.hpp"

#include <cmath>
#include <cstdio>

namespace tully::domain {

// Wraps the errors as {errors: [{field, message}]}, in the order they were collected.
json field_errors_details(const FieldErrors& errors) {
  json list = json::array();
  for (const auto& error : errors) list.push_back({{"field", error.field}, {"message", error.message}});
  return {{"errors", std::move(list)}};
}

// The message names only the first error, all of them travel in the details, and an empty list
// gets a generic message.
Refusal rejected_fields(const FieldErrors& errors) {
  std::string message =
      errors.empty() ? "The request was rejected." : errors.front().field + ": " + errors.front().message;
  return Refusal(RefusalKind::invalid, refusal_codes::invalid_field, std::move(message), field_errors_details(errors));
}
namespace {

// %g keeps bounds short: 100 prints as 100 and 0.5 as 0.5, while values needing more than six
// significant digits are rounded, so 1234567 prints as 1.23457e+06.
std::string number_text(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

std::string describe_allowed(std::initializer_list<std::string_view> allowed) {
  std::string out;
  for (auto value : allowed) {
    if (!out.empty()) out += ", ";
    out += value;
  }
  return out;
}

}  // namespace


const json* member(const json& record, std::string_view key) {
  if (!record.is_object()) return nullptr;
  auto it = record.find(key);
  // Answers a pointer into record, or null when record is not an object or lacks the key; the
  // pointer is valid only while record is.
  return it == record.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const json& record, std::string_view key) {
  const json* value = member(record, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  // A string that is_blank accepts counts as absent.
  if (is_blank(text)) return std::nullopt;
  return text;
}

// is_number covers integer, unsigned and floating values; NaN and infinity, which only floating
// values hold, fail isfinite.
bool is_finite_number(const json& value) { return value.is_number() && std::isfinite(value.get<double>()); }

bool is_integer_number(const json& value) {
  if (value.is_number_integer()) return true;
  if (!is_finite_number(value)) return false;
  double number = value.get<double>();
  return std::floor(number) == number;
}

std::optional<double> number_member(const json& record, std::string_view key) {
  const json* value = member(record, key);
  if (value == nullptr || !is_finite_number(*value)) return std::nullopt;
  return value->get<double>();
}

std::optional<bool> bool_member(const json& record, std::string_view key) {
  const json* value = member(record, key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::vector<std::string> text_list_member(const json& record, std::string_view key) {
  std::vector<std::string> out;
  const json* value = member(record, key);
  if (value == nullptr || !value->is_array()) return out;
  // Non-strings and blank strings are skipped, and the others keep their order.
  for (const auto& item : *value) {
    if (item.is_string() && !is_blank(item.get_ref<const std::string&>())) {
      out.push_back(item.get<std::string>());
    }
  }
  return out;
}

bool is_one_of(std::string_view value, std::initializer_list<std::string_view> allowed) {
  for (auto candidate : allowed) {
    if (candidate == value) return true;
  }
  return false;
}

std::optional<std::string> enum_member(const json& record, std::string_view key,
                                       std::initializer_list<std::string_view> allowed) {
  const json* value = member(record, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  // A string outside allowed answers nothing, the same as a missing member.
  if (!is_one_of(text, allowed)) return std::nullopt;
  return text;
}

json number_value(double value) {
  // Whole values below 9e15 in magnitude become integers so they serialise without a decimal part,
  // 3.0 as 3; fractional or larger values stay doubles. 9e15 lies below 2^53, where every whole
  // double is still exact.
  if (std::floor(value) == value && std::fabs(value) < 9.0e15) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

bool expect_string(const json& value, const std::string& path, FieldErrors& errors) {
  if (value.is_string()) return true;
  errors.push_back({path, path + " must be a text."});
  return false;
}

bool expect_bool(const json& value, const std::string& path, FieldErrors& errors) {
  if (value.is_boolean()) return true;
  errors.push_back({path, path + " must be true or false."});
  return false;
}

bool expect_object(const json& value, const std::string& path, FieldErrors& errors) {
  if (value.is_object()) return true;
  errors.push_back({path, path + " must be an object."});
  return false;
}

bool expect_array(const json& value, const std::string& path, FieldErrors& errors) {
  if (value.is_array()) return true;
  errors.push_back({path, path + " must be a list."});
  return false;
}

bool expect_text_length(const json& value, const std::string& path, std::size_t min_length, std::size_t max_length,
                        FieldErrors& errors) {
  if (!expect_string(value, path, errors)) return false;
  // Length counts UTF-8 characters after trim. With min 1 and max 3, "abcd" gets "must be 1 to 3
  // characters long", and a text that trims to nothing gets "must not be empty".
  std::size_t length = utf8_length(trim(value.get_ref<const std::string&>()));
  if (length >= min_length && length <= max_length) return true;
  if (min_length > 0 && length == 0) {
    errors.push_back({path, path + " must not be empty."});
  } else {
    errors.push_back({path, path + " must be " + std::to_string(min_length) + " to " + std::to_string(max_length) +
                                " characters long."});
  }
  return false;
}

bool expect_number_in(const json& value, const std::string& path, double min, double max, bool integer,
                      FieldErrors& errors) {
  // A non-number, a fraction when integer is set, or an out-of-range value all get one message
  // naming both bounds, for example "x must be a whole number from 1 to 10."
  bool ok = integer ? is_integer_number(value) : is_finite_number(value);
  if (ok) {
    double number = value.get<double>();
    ok = number >= min && number <= max;
  }
  if (ok) return true;
  errors.push_back({path, path + " must be " + (integer ? "a whole number" : "a number") + " from " + number_text(min) +
                              " to " + number_text(max) + "."});
  return false;
}

bool expect_enum(const json& value, const std::string& path, std::initializer_list<std::string_view> allowed,
                 FieldErrors& errors) {
  if (value.is_string() && is_one_of(value.get_ref<const std::string&>(), allowed)) return true;
  errors.push_back({path, path + " must be one of: " + describe_allowed(allowed) + "."});
  return false;
}

std::string join_path(const std::string& parent, std::string_view key) {
  // An empty parent gives the bare key, so top-level paths have no leading dot: ("", "jobs") gives
  // jobs and ("jobs[0]", "id") gives jobs[0].id.
  if (parent.empty()) return std::string(key);
  return parent + "." + std::string(key);
}

std::string index_path(const std::string& parent, std::size_t index) {
  // ("jobs", 2) gives jobs[2].
  return parent + "[" + std::to_string(index) + "]";
}

}  // namespace tully::domain
