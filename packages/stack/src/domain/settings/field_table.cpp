/*
 * Interprets the Field rows of the settings table in four ways: defaults_of builds a default
 * record, read_record normalises a stored or incoming record, check_record validates a request
 * body and appends path-tagged errors, and schema_of describes the table as JSON schema. Record
 * and list rows recurse into their members through the same functions. Throughout, a null result
 * means the member is left out. read_record passes the partly built record to custom readers, so a
 * custom row can depend on rows listed before it in the table.
 */
#include "domain/settings/field_table.hpp"

#include "domain/settings/internal.hpp"

namespace tully::domain::settings_detail {
namespace {

// A missing or non-object input reads as an empty object, so every member falls back to its
// default.
json object_or_empty(const json* value) { return value != nullptr && value->is_object() ? *value : json::object(); }

// Secrets default to null and so never appear in a record; a custom row without make_default is
// also absent by default.
json default_of(const Field& field) {
  switch (field.kind) {
    case FieldKind::record:
      return defaults_of(field.members);
    case FieldKind::list:
      return json::array();
    case FieldKind::custom:
      return field.custom.make_default ? field.custom.make_default() : json(nullptr);
    case FieldKind::secret:
      return nullptr;
    default:
      return field.default_value;
  }
}

// Examples: default "" with given "  x " gives "  x " (or "x" if trims); default "Tully" with
// given "  " gives "Tully"; default null with given " a " gives "a"; default null with given ""
// gives null, so the member is dropped.
json read_text(const Field& field, const json* given) {
  const bool any_string = field.default_value == "";
  if (given != nullptr && given->is_string()) {
    const auto& text = given->get_ref<const std::string&>();
    if (any_string || !is_blank(text)) return field.trims || field.default_value.is_null() ? json(trim(text)) : *given;
  }
  return field.default_value;
}

json read_field(const Field& field, const json* given, const json& record) {
  switch (field.kind) {
    case FieldKind::text:
      return read_text(field, given);
    case FieldKind::one_of:
      if (given != nullptr && given->is_string() && is_one_of(given->get_ref<const std::string&>(), field.allowed))
        return *given;
      return field.default_value;
    case FieldKind::boolean:
      return given != nullptr && given->is_boolean() ? *given : field.default_value;
    case FieldKind::number:
      // A missing or non-finite value takes the default. The range is not enforced here;
      // check_field reports out-of-range numbers.
      return given != nullptr && is_finite_number(*given) ? number_value(given->get<double>()) : field.default_value;
    case FieldKind::record:
      return read_record(field.members, given);
    case FieldKind::list: {
      json out = json::array();
      // A non-array gives an empty list; entries that are not objects are dropped, and each
      // remaining entry is read as a record with its own defaults.
      if (given == nullptr || !given->is_array()) return out;
      for (const auto& entry : *given)
        if (entry.is_object()) out.push_back(read_record(field.members, &entry));
      return out;
    }
    case FieldKind::custom:
      // A custom row without its own reader gets its default instead.
      return field.custom.read ? field.custom.read(given, record) : default_of(field);
    case FieldKind::secret:
      return nullptr;
  }
  return nullptr;
}

// Checks one member that is present and not null; messages are appended to errors under path,
// never thrown.
void check_field(const Field& field, const json& value, const std::string& path, FieldErrors& errors) {
  switch (field.kind) {
    case FieldKind::text:
      if (field.check) {
        field.check(value, path, errors);
      } else if (expect_text_length(value, path, static_cast<std::size_t>(field.min), static_cast<std::size_t>(field.max),
                                    errors) &&
                 field.http_url && !is_http_url(trim(value.get<std::string>()))) {
        errors.push_back({path, path + " must be an http or https URL."});
      }
      return;
    case FieldKind::one_of:
      expect_enum(value, path, field.allowed, errors);
      return;
    case FieldKind::boolean:
      expect_bool(value, path, errors);
      return;
    case FieldKind::number:
      expect_number_in(value, path, field.min, field.max, true, errors);
      return;
    case FieldKind::record:
      check_record(field.members, value, path, false, errors);
      return;
    case FieldKind::list:
      if (!expect_array(value, path, errors)) return;
      for (std::size_t i = 0; i < value.size(); ++i)
        check_record(field.members, value[i], index_path(path, i), true, errors);
      return;
    case FieldKind::custom:
      if (field.custom.check) field.custom.check(value, path, errors);
      return;
    case FieldKind::secret:
      return;  // read with the other secrets (update.cpp)
  }
}

json schema_of(const Field& field) {
  json schema;
  switch (field.kind) {
    case FieldKind::text:
      schema = {{"type", "string"}};
      if (field.max > 0) schema["maxLength"] = field.max;
      if (field.min > 0) schema["minLength"] = field.min;
      if (field.http_url) schema["format"] = "uri";
      break;
    case FieldKind::one_of: {
      schema = {{"type", "string"}, {"enum", json::array()}};
      for (auto value : field.allowed) schema["enum"].push_back(value);
      break;
    }
    case FieldKind::boolean:
      schema = {{"type", "boolean"}};
      break;
    case FieldKind::number:
      // Numbers are described as integers bounded by the row's min and max.
      schema = {{"type", "integer"}, {"minimum", field.min}, {"maximum", field.max}};
      break;
    case FieldKind::record:
      schema = schema_of(field.members);
      break;
    case FieldKind::list:
      schema = {{"type", "array"}, {"items", schema_of(field.members)}};
      break;
    case FieldKind::custom:
      schema = field.custom.schema;
      break;
    case FieldKind::secret:
      schema = {{"type", "string"}, {"writeOnly", true}};
      break;
  }
  // Record and custom rows get no default here, and null defaults (secrets, unset custom defaults)
  // are never shown.
  if (const json fallback = default_of(field); !fallback.is_null() && field.kind != FieldKind::record &&
                                               field.kind != FieldKind::custom)
    schema["default"] = fallback;
  // Stack-owned members are marked readOnly because check_record skips them.
  if (field.stack_owned) schema["readOnly"] = true;
  if (!field.description.empty()) schema["description"] = field.description;
  return schema;
}

}  // namespace

// Members whose default is null are omitted rather than stored as null.
json defaults_of(const Fields& fields) {
  json out = json::object();
  for (const auto& field : fields)
    if (json value = default_of(field); !value.is_null()) out[std::string(field.name)] = std::move(value);
  return out;
}

// Only the table's rows are read, so unknown members of given are dropped. out grows row by row
// and is passed to each custom reader as the record read so far.
json read_record(const Fields& fields, const json* given) {
  const json source = object_or_empty(given);
  json out = json::object();
  for (const auto& field : fields)
    if (json value = read_field(field, member(source, field.name), out); !value.is_null())
      out[std::string(field.name)] = std::move(value);
  return out;
}

void check_record(const Fields& fields, const json& value, const std::string& path, bool all_required,
                  FieldErrors& errors) {
  // A non-object value has already produced an error from expect_object, so its members are not
  // checked.
  if (!expect_object(value, path, errors)) return;
  for (const auto& field : fields) {
    // Stack-owned members are never validated, even when a body sends them.
    if (field.stack_owned) continue;
    const std::string field_path = join_path(path, field.name);
    const json* given = member(value, field.name);
    // Missing or null members are allowed in partial bodies; only all_required turns them into
    // errors.
    if (given == nullptr || given->is_null()) {
      if (all_required) errors.push_back({field_path, field_path + " is required."});
      continue;
    }
    check_field(field, *given, field_path, errors);
  }
}

// Lists every row as a property, with no required list.
json schema_of(const Fields& fields) {
  json properties = json::object();
  for (const auto& field : fields) properties[std::string(field.name)] = schema_of(field);
  return {{"type", "object"}, {"properties", std::move(properties)}};
}

}  // namespace tully::domain::settings_detail
