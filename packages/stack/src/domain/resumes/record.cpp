/*
 * Checks and cleans a résumé's JSON into a fixed shape, collecting each problem under its field
 * path instead of stopping at the first. ContentReader is shared by the section readers during one
 * read, adding to a common error list and a running count of characters kept. read_resume_content
 * always returns every top-level section, even when there are errors. Callers decide what to do
 * with the errors: checked_resume_content throws them all together. The file also holds small text
 * helpers: removing control characters, checking a résumé name, and naming a template.
 */
#include "domain/resumes/record.hpp"

#include <optional>

namespace tully::domain {

using nlohmann::json;

namespace {

// For example, count_text(100, "characters", 120) gives "at most 100 characters (got 120)".
std::string count_text(std::size_t limit, std::string_view unit, std::size_t got) {
  return "at most " + std::to_string(limit) + " " + std::string(unit) + " (got " + std::to_string(got) + ")";
}

// Walks one résumé, collecting problems by path and counting the characters of text it keeps.
class ContentReader {
 public:
  // errors is held by reference and must outlive the reader.
  explicit ContentReader(FieldErrors& errors) : errors_(errors) {}

  std::size_t total() const { return total_; }

  // A text member: cleaned, measured, required when asked. Absent or null reads as "".
  std::string text(const json& parent, std::string_view key, const std::string& path, std::size_t limit,
                   bool required = false) {
    const json* value = member(parent, key);
    if (value == nullptr || value->is_null()) {
      if (required) errors_.push_back({path, "required"});
      return "";
    }
    if (!value->is_string()) {
      errors_.push_back({path, "must be a text"});
      return "";
    }
    // Control characters are removed but the text is not trimmed, so surrounding spaces are kept
    // and counted.
    std::string cleaned = strip_control_characters(value->get_ref<const std::string&>());
    // A required text that is blank after cleaning gets "required" and is returned as "", adding
    // nothing to the total.
    if (required && is_blank(cleaned)) {
      errors_.push_back({path, "required"});
      return "";
    }
    const std::size_t length = utf8_length(cleaned);
    // An over-long text is still returned and counted. The error alone marks the problem.
    if (length > limit) errors_.push_back({path, count_text(limit, "characters", length)});
    total_ += length;
    return cleaned;
  }

  // A list member: the array when it is one within `max_items`, else nullptr (absent, null, or a problem noted).
  // The count is checked before any item is read, so a huge list costs one problem, not one per item.
  const json* list(const json& parent, std::string_view key, const std::string& path, std::size_t max_items) {
    // An absent or null list is not a problem. The caller then gets an empty result.
    const json* value = member(parent, key);
    if (value == nullptr || value->is_null()) return nullptr;
    if (!value->is_array()) {
      errors_.push_back({path, "must be a list"});
      return nullptr;
    }
    if (value->size() > max_items) {
      errors_.push_back({path, count_text(max_items, "items", value->size())});
      return nullptr;
    }
    return value;
  }

  // A list of texts: blank entries are dropped, the others cleaned and measured.
  json text_list(const json& parent, std::string_view key, const std::string& path, std::size_t max_entries,
                 std::size_t max_length) {
    json out = json::array();
    const json* items = list(parent, key, path, max_entries);
    if (items == nullptr) return out;
    for (std::size_t i = 0; i < items->size(); ++i) {
      const json& item = (*items)[i];
      const std::string item_path = index_path(path, i);
      if (!item.is_string()) {
        errors_.push_back({item_path, "must be a text"});
        continue;
      }
      std::string cleaned = strip_control_characters(item.get_ref<const std::string&>());
      // Blank entries are dropped without an error and are not counted.
      if (is_blank(cleaned)) continue;
      const std::size_t length = utf8_length(cleaned);
      if (length > max_length) errors_.push_back({item_path, count_text(max_length, "characters", length)});
      total_ += length;
      out.push_back(std::move(cleaned));
    }
    return out;
  }

  // An object member (absent or null reads as an empty object).
  const json& object(const json& parent, std::string_view key, const std::string& path) {
    // The returned reference is to a static object, so callers may keep it for the whole read.
    static const json empty = json::object();
    const json* value = member(parent, key);
    if (value == nullptr || value->is_null()) return empty;
    if (!value->is_object()) {
      errors_.push_back({path, "must be an object"});
      return empty;
    }
    return *value;
  }

  // Each object item of a list, with its path; a non-object item is a problem.
  template <typename Read>
  json items(const json& parent, std::string_view key, std::size_t max_items, Read&& read) {
    // The path is the key itself, so items read as "experience[0]" and so on, assuming that is the
    // form index_path builds.
    json out = json::array();
    const std::string path(key);
    const json* list_value = list(parent, key, path, max_items);
    if (list_value == nullptr) return out;
    for (std::size_t i = 0; i < list_value->size(); ++i) {
      const std::string item_path = index_path(path, i);
      if (!(*list_value)[i].is_object()) {
        errors_.push_back({item_path, "must be an object"});
        continue;
      }
      // A non-object item is skipped, so the output may have fewer items than the input.
      out.push_back(read((*list_value)[i], item_path));
    }
    return out;
  }

 private:
  FieldErrors& errors_;
  // The sum of the character counts of every text kept, compared against total_text once all
  // sections are read.
  std::size_t total_ = 0;
};

// Sets `key` only when the text is not empty: an empty optional member reads the same as an absent one.
void put_text(json& record, const char* key, std::string text) {
  if (!text.empty()) record[key] = std::move(text);
}

// Every member is optional and kept only when not empty, so a fully blank personalInfo becomes {}.
json read_personal_info(ContentReader& reader, const json& record) {
  const json& info = reader.object(record, "personalInfo", "personalInfo");
  json out = json::object();
  for (const char* key : {"name", "email", "phone", "location"})
    put_text(out, key, reader.text(info, key, join_path("personalInfo", key), ResumeLimits::personal_text));
  for (const char* key : {"website", "linkedIn", "github", "portfolio"})
    put_text(out, key, reader.text(info, key, join_path("personalInfo", key), ResumeLimits::web_address));
  return out;
}

json read_experience(ContentReader& reader, const json& item, const std::string& path) {
  json out = json::object();
  // These are required, so they are always present in the output, as "" when missing or blank.
  for (const char* key : {"title", "company", "startDate"})
    out[key] = reader.text(item, key, join_path(path, key), ResumeLimits::item_text, true);
  // endDate may be absent: read_synthesis and assemble_from_bank leave it unset for a current
  // role.
  for (const char* key : {"endDate", "location"})
    put_text(out, key, reader.text(item, key, join_path(path, key), ResumeLimits::item_text));
  put_text(out, "description", reader.text(item, "description", join_path(path, "description"), ResumeLimits::description));
  out["achievements"] = reader.text_list(item, "achievements", join_path(path, "achievements"),
                                         ResumeLimits::achievements, ResumeLimits::achievement_text);
  out["technologies"] = reader.text_list(item, "technologies", join_path(path, "technologies"),
                                         ResumeLimits::technologies, ResumeLimits::technology_text);
  return out;
}

json read_education(ContentReader& reader, const json& item, const std::string& path) {
  json out = json::object();
  for (const char* key : {"degree", "school", "year"})
    out[key] = reader.text(item, key, join_path(path, key), ResumeLimits::item_text, true);
  // A blank field of study is stored as the degree: readers drop an education item without one.
  std::string field = reader.text(item, "field", join_path(path, "field"), ResumeLimits::item_text);
  // For example, degree "BSc" with no field stores field "BSc".
  out["field"] = is_blank(field) ? out["degree"].get<std::string>() : field;
  put_text(out, "gpa", reader.text(item, "gpa", join_path(path, "gpa"), ResumeLimits::item_text));
  return out;
}

// Both the title and the description are required.
json read_project(ContentReader& reader, const json& item, const std::string& path) {
  json out = json::object();
  out["title"] = reader.text(item, "title", join_path(path, "title"), ResumeLimits::item_text, true);
  out["description"] = reader.text(item, "description", join_path(path, "description"), ResumeLimits::description, true);
  out["technologies"] = reader.text_list(item, "technologies", join_path(path, "technologies"),
                                         ResumeLimits::technologies, ResumeLimits::technology_text);
  put_text(out, "link", reader.text(item, "link", join_path(path, "link"), ResumeLimits::web_address));
  return out;
}

// All three lists are always present, possibly empty.
json read_skills(ContentReader& reader, const json& record) {
  const json& skills = reader.object(record, "skills", "skills");
  json out = json::object();
  for (const char* key : {"technical", "soft", "gaming"})
    out[key] = reader.text_list(skills, key, join_path("skills", key), ResumeLimits::skill_entries,
                                ResumeLimits::skill_text);
  return out;
}

json read_gaming_experience(ContentReader& reader, const json& record) {
  const json& gaming = reader.object(record, "gamingExperience", "gamingExperience");
  json out = json::object();
  for (const char* key : {"gameEngines", "platforms", "genres", "shippedTitles"})
    put_text(out, key, reader.text(gaming, key, join_path("gamingExperience", key), ResumeLimits::gaming_text));
  return out;
}

// Decodes one UTF-8 sequence starting at text[i] (the text is valid UTF-8: the JSON reader checked it).
std::size_t sequence_length(unsigned char lead) {
  // The length comes from the lead byte's high bits. For example, 0xE3 gives 3 and 0xC3 gives 2.
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  return 4;
}

}  // namespace

// A listed id has its first character raised by the ASCII offset, which expects a lowercase
// letter: "abc" would become "Abc". Ids not in the list are returned as given.
std::string template_label(std::string_view template_id) {
  if (template_id == "google-xyz") return "Google XYZ";
  for (auto known : kResumeTemplates) {
    if (known == template_id) {
      std::string label(known);
      label[0] = static_cast<char>(label[0] - 'a' + 'A');
      return label;
    }
  }
  return std::string(template_id);
}

// Line breaks and tabs are kept. Other C0 controls, DEL and C1 controls are dropped, and every
// other sequence is copied whole. For example, "a\x01b\xC2\x85c" becomes "abc".
std::string strip_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // A sequence cut off at the end of the text is limited to the bytes that remain, so reading
    // never runs past the end.
    const std::size_t length = std::min(sequence_length(lead), text.size() - i);
    const bool c0 = lead < 0x20 && lead != '\n' && lead != '\t';
    const bool del = lead == 0x7F;
    // C1 controls U+0080–U+009F are encoded as C2 80 … C2 9F.
    const bool c1 = length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    // The C1 test reads text[i + 1] only when a full two-byte sequence is present.
    if (!c0 && !del && !c1) out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

// Sections are read in a fixed order. Each adds to the same reader's total, so the total limit
// covers the whole résumé.
json read_resume_content(const json& record, FieldErrors& errors) {
  ContentReader reader(errors);
  json content = json::object();
  content["personalInfo"] = read_personal_info(reader, record);
  content["summary"] = reader.text(record, "summary", "summary", ResumeLimits::summary);
  content["experience"] = reader.items(record, "experience", ResumeLimits::experience_items,
                                       [&](const json& item, const std::string& path) {
                                         return read_experience(reader, item, path);
                                       });
  content["education"] = reader.items(record, "education", ResumeLimits::education_items,
                                      [&](const json& item, const std::string& path) {
                                        return read_education(reader, item, path);
                                      });
  content["projects"] = reader.items(record, "projects", ResumeLimits::project_items,
                                     [&](const json& item, const std::string& path) {
                                       return read_project(reader, item, path);
                                     });
  content["skills"] = read_skills(reader, record);
  content["gamingExperience"] = read_gaming_experience(reader, record);
  // Reported once under "resume", after every section has been read.
  if (reader.total() > ResumeLimits::total_text)
    errors.push_back({"resume", count_text(ResumeLimits::total_text, "characters of text", reader.total())});
  return content;
}

json checked_resume_content(const json& record) {
  FieldErrors errors;
  json content = read_resume_content(record, errors);
  if (!errors.empty()) throw rejected_fields(errors);
  return content;
}

std::string read_resume_name(const json& value, FieldErrors& errors) {
  if (!value.is_string()) {
    // null means "required". Any other non-text value means "must be a text".
    errors.push_back({"name", value.is_null() ? "required" : "must be a text"});
    return "";
  }
  // The name is trimmed after control characters are removed, and its length is then checked in
  // characters against name_min and name_max.
  std::string name = trim(strip_control_characters(value.get_ref<const std::string&>()));
  const std::size_t length = utf8_length(name);
  if (length < ResumeLimits::name_min || length > ResumeLimits::name_max) {
    errors.push_back({"name", "must be " + std::to_string(ResumeLimits::name_min) + " to " +
                                  std::to_string(ResumeLimits::name_max) + " characters (got " +
                                  std::to_string(length) + ")"});
    return "";
  }
  return name;
}

}  // namespace tully::domain
