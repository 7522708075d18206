// The settings record described once: every member is a row (name, kind, default, limits, secret or not), and the
// same rows give the defaults, read stored or incoming records (normalise), check PUT bodies (validate) and write
// the API reference's schema. A member a feature adds is one more row in settings_table.cpp.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "domain/json_fields.hpp"

namespace tully::domain::settings_detail {

enum class FieldKind {
  text,     // a string; see Field::min/max and the reading rules below
  one_of,   // one of `allowed`
  boolean,
  number,   // a whole number from min to max
  record,   // an object whose members are `members`
  list,     // a list of records whose members are `members`
  custom,   // read, checked and described by the functions in `custom`
  secret,   // a credential: never in the record, sealed apart; only its has… flag is shown
};

using Check = std::function<void(const json& value, const std::string& path, FieldErrors& errors)>;

// For members whose shape the kinds cannot express (routing per AI purpose, theme tokens, the gaming portals, …).
struct CustomRules {
  std::function<json()> make_default;  // unset: absent by default
  // `given` is the received member (nullptr when absent); `record` holds the members read before this one. A null
  // result leaves the member out.
  std::function<json(const json* given, const json& record)> read;
  Check check;  // unset: never checked here (owned by the stack, or checked by its own route)
  json schema = json::object();
};

struct Field {
  std::string_view name;
  FieldKind kind;
  // text: the default ("" means any string is taken as is; a non-empty default is replaced only by a non-blank
  // text; null means the member is absent until a non-blank text is given, stored trimmed). one_of, boolean,
  // number: the default.
  json default_value = nullptr;
  double min = 0, max = 0;  // text: length after trimming, in characters; number: the range
  // one_of: the allowed values. Must name one of the lists in internal.hpp (their storage lives as long as the
  // program); a braced list written here would not.
  std::initializer_list<std::string_view> allowed = {};
  std::vector<Field> members = {};  // record, list
  CustomRules custom = {};
  bool trims = false;          // text: the stored value is trimmed
  bool http_url = false;       // text: must also be an http or https URL
  Check check = nullptr;       // text: replaces the length check (e-mail address, …)
  bool stack_owned = false;    // the stack writes it (id, diagnostics): never taken from a body, never checked
  std::string_view description = {};
};

using Fields = std::vector<Field>;

// The rows of the settings record (settings_table.cpp), in reading order.
const Fields& settings_table();

json defaults_of(const Fields& fields);
json read_record(const Fields& fields, const json* given);
// Checks the members present (and not null) in `value`; `all_required`: every member must be present.
void check_record(const Fields& fields, const json& value, const std::string& path, bool all_required,
                  FieldErrors& errors);
json schema_of(const Fields& fields);

}  // namespace tully::domain::settings_detail
