/*
 * Reads and checks the members of a cover-letter create or save body. sent_member treats an absent
 * member and a JSON null alike, so each reader sees only values that were really sent.
 * read_role_text and check_letter_content do not throw: they append to one shared FieldErrors
 * list. That lets read_letter_fields name every bad field in a single rejected_fields refusal, and
 * the template is read only after that refusal point is passed.
 */
#include "domain/cover_letters/record.hpp"

#include "domain/cover_letters/text.hpp"
#include "domain/resumes/record.hpp"

namespace tully::domain {

using nlohmann::ordered_json;

namespace {

// Gives a pointer into `body`, or nullptr when the member is absent or null; the pointer lives
// only as long as `body`.
const ordered_json* sent_member(const ordered_json& body, const char* key) {
  auto it = body.find(key);
  return it == body.end() || it->is_null() ? nullptr : &*it;
}

// Absent or null gives nullopt with no error; a non-object adds "must be an object" under `key`
// and also gives nullopt; an object is returned whole.
std::optional<ordered_json> read_object(const ordered_json& body, const char* key, FieldErrors& errors) {
  const ordered_json* value = sent_member(body, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_object()) {
    errors.push_back({key, "must be an object"});
    return std::nullopt;
  }
  return *value;
}

// For example characters(20000) gives "20000 characters", with no digit grouping.
std::string characters(std::size_t count) { return std::to_string(count) + " characters"; }

}  // namespace

std::string read_role_text(const ordered_json* value, std::string_view field, FieldErrors& errors) {
  const std::string name(field);
  // A null pointer counts as missing, the same as a number or other non-text value.
  if (value == nullptr || !value->is_string()) {
    errors.push_back({name, "required, a text of 2 to 200 characters"});
    return "";
  }
  // The length is measured after trimming, so "  ab  " passes as 2 characters, while " a " fails
  // with 1.
  std::string text = trim_like_client(value->get_ref<const std::string&>());
  const std::size_t length = utf8_length(text);
  if (length < CoverLetterLimits::role_min || length > CoverLetterLimits::role_max) {
    // For example a 201-character company gives "must be 2 to 200 characters (got 201)".
    errors.push_back({name, "must be 2 to 200 characters (got " + std::to_string(length) + ")"});
    return "";
  }
  return text;
}

std::string read_letter_template(const ordered_json& value) {
  // Copied into plain json for require_one_of; member order is irrelevant for a scalar.
  return require_one_of(nlohmann::json(value), "template", kCoverLetterTemplates);
}

void check_letter_content(const ordered_json& content, const std::string& field, FieldErrors& errors) {
  if (!content.is_object()) {
    errors.push_back({field, "must be an object of section texts"});
    return;
  }
  // Too many sections stops here with one error, and no section is checked: 21 sections give only
  // "at most 20 sections (got 21)".
  if (content.size() > CoverLetterLimits::sections) {
    errors.push_back({field, "at most " + std::to_string(CoverLetterLimits::sections) + " sections (got " +
                                 std::to_string(content.size()) + ")"});
    return;
  }
  // Sums the code points of every text section, even one already over section_text. Three sections
  // of 20,000 each pass one by one, but their total of 60,000 exceeds 50,000 and is reported under
  // `field`.
  std::size_t total = 0;
  for (const auto& [name, value] : content.items()) {
    const std::size_t name_length = utf8_length(name);
    if (name_length == 0 || name_length > CoverLetterLimits::section_name) {
      // The name itself is not echoed: it may be as long as the body.
      errors.push_back({field, "section names must be 1 to " + std::to_string(CoverLetterLimits::section_name) +
                                   " characters"});
      // A badly named section's value is neither checked nor counted in the total.
      continue;
    }
    // Errors for a section are keyed by the joined path, such as "content.body".
    const std::string path = join_path(field, name);
    if (!value.is_string()) {
      errors.push_back({path, "must be a text"});
      continue;
    }
    const std::size_t length = utf8_length(value.get_ref<const std::string&>());
    if (length > CoverLetterLimits::section_text)
      errors.push_back({path, "at most " + characters(CoverLetterLimits::section_text) + " (got " +
                                  std::to_string(length) + ")"});
    // An over-long section still counts toward the total, so both errors can appear for one body.
    total += length;
  }
  if (total > CoverLetterLimits::total_text)
    errors.push_back({field, "at most " + characters(CoverLetterLimits::total_text) + " in all (got " +
                                 std::to_string(total) + ")"});
}

LetterFields read_letter_fields(const ordered_json& body) {
  FieldErrors errors;
  LetterFields fields;
  // An absent company is not an error here; create_cover_letter checks presence itself.
  if (const ordered_json* company = sent_member(body, "company")) fields.company = read_role_text(company, "company", errors);
  if (const ordered_json* position = sent_member(body, "position"))
    fields.position = read_role_text(position, "position", errors);
  if (const ordered_json* content = sent_member(body, "content")) {
    check_letter_content(*content, "content", errors);
    fields.content = *content;
  }
  fields.job_info = read_object(body, "jobInfo", errors);
  fields.personal_info = read_object(body, "personalInfo", errors);
  fields.company_research = read_object(body, "companyResearch", errors);
  // Every check runs before this throw, so one refusal lists all bad fields and no partly checked
  // fields are returned.
  if (!errors.empty()) throw rejected_fields(errors);
  // The template is read only once the other fields are good.
  if (const ordered_json* template_value = sent_member(body, "template"))
    fields.template_id = read_letter_template(*template_value);
  return fields;
}

}  // namespace tully::domain
