/*
 * Builds the chat request that asks the model to rewrite a résumé, then folds the model's answer
 * back into the stored content. enhance_messages pairs fixed instructions with enhance_input,
 * which is a slice of the content. apply_enhancement parses the reply, matches every item to the
 * stored one by position, copies the non-blank rewrites and runs read_resume_content over the
 * result. enhance_resume chains the load, the blocking AI call, that check and the save at the
 * revision it loaded.
 */
#include "domain/resumes/enhance.hpp"

#include <algorithm>

#include "domain/resumes/ai_reply.hpp"
#include "domain/resumes/record.hpp"
#include "util/text.hpp"

namespace tully::domain {

using nlohmann::json;

namespace {

constexpr const char* kUnusable =
    "The AI provider returned an answer that could not be used; your resume was not changed.";

constexpr const char* kInstructions =
    "You improve game-industry résumés. You receive one résumé as JSON data. Rules:\n"
    "- Keep the language the résumé is written in.\n"
    "- Improve the summary: clear, specific, at most five sentences.\n"
    "- Rewrite each experience and project description as short bullet lines, one per line, each starting with "
    "\"• \" and a strong action verb.\n"
    "- Quantify only with figures that are already in the résumé; never invent employers, titles, dates, degrees, "
    "schools or figures.\n"
    "- Answer with JSON only, in exactly this shape, with the items in the same order and number as given, and "
    "title, company, startDate and endDate copied unchanged:\n"
    "{\"summary\": string, \"experience\": [{\"title\": string, \"company\": string, \"startDate\": string, "
    "\"endDate\": string, \"description\": string}], \"projects\": [{\"title\": string, \"description\": string}]}";

// A missing key reads as an empty string, and the stored side is trimmed before it is compared
// with the answer.
std::string text_of(const json& record, const char* key) { return trim(record.value(key, std::string())); }

// What the model sees: only the fields it rewrites, and what identifies each item.
json enhance_input(const json& content) {
  json experience = json::array(), projects = json::array();
  // The model gets achievements as context only: the answer's shape asks for none, and only
  // descriptions are copied back. A missing endDate or description is sent as an empty string.
  for (const auto& item : content["experience"])
    experience.push_back({{"title", item["title"]}, {"company", item["company"]}, {"startDate", item["startDate"]},
                          {"endDate", item.value("endDate", "")}, {"description", item.value("description", "")},
                          {"achievements", item["achievements"]}});
  for (const auto& item : content["projects"])
    projects.push_back({{"title", item["title"]}, {"description", item["description"]}});
  return {{"summary", content["summary"]}, {"experience", experience}, {"projects", projects}};
}

// The answer's list for `key`, when it holds exactly `count` objects (an empty list may be left out).
const json* answered_items(const json& answer, const char* key, std::size_t count) {
  static const json empty = json::array();
  const auto it = answer.find(key);
  // A missing list passes only when the résumé has no items there, and then the shared empty array
  // stands in for it. No projects stored and no projects key in the answer is accepted; two
  // projects stored and the key absent drops the whole answer.
  if (it == answer.end()) return count == 0 ? &empty : nullptr;
  if (!it->is_array() || it->size() != count) return nullptr;
  for (const auto& item : *it)
    if (!item.is_object()) return nullptr;
  return &*it;
}

// Every identifying member is copied back unchanged.
bool same_identity(const json& stored, const json& answered, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const auto text = reply_text(answered, key);
    if (!text || *text != text_of(stored, key)) return false;
  }
  return true;
}

// Takes a non-blank rewrite into `target[key]`; true when there was one.
bool take_rewrite(json& target, const char* key, const json& answered, bool& unusable) {
  const auto it = answered.find(key);
  // Absent or null means no rewrite for this field and is not an error. A number or an object in
  // place of text marks the whole answer unusable.
  if (it == answered.end() || it->is_null()) return false;
  if (!it->is_string()) {
    unusable = true;
    return false;
  }
  const std::string text = trim(it->get<std::string>());
  if (text.empty()) return false;  // an empty rewrite keeps the original text
  target[key] = text;
  return true;
}

int output_budget(const json& content) {
  // The budget grows with the request. 3,000 characters give 3000/2 + 512 = 2,012 tokens. 500
  // characters give 762, which is raised to the floor of 1,024. 40,000 characters would give
  // 20,512, which is cut to 16,000.
  const std::size_t characters = utf8_length(enhance_input(content).dump());
  return static_cast<int>(std::clamp<std::size_t>(characters / 2 + 512, 1024, 16000));
}

}  // namespace

std::vector<ai::ChatMessage> enhance_messages(const json& content) {
  return {{ai::Role::system, kInstructions}, {ai::Role::user, quoted_data("Résumé", enhance_input(content))}};
}

std::optional<json> apply_enhancement(const json& content, const AiAnswer& answer) {
  const auto reply = reply_object(answer);
  if (!reply) return std::nullopt;
  const json* experience = answered_items(*reply, "experience", content["experience"].size());
  const json* projects = answered_items(*reply, "projects", content["projects"].size());
  if (experience == nullptr || projects == nullptr) return std::nullopt;

  json result = content;
  // Any field can set unusable, and it is checked only after every item, so one field of the wrong
  // type refuses the answer even when other fields were rewritten.
  bool unusable = false, rewritten = take_rewrite(result, "summary", *reply, unusable);
  for (std::size_t i = 0; i < experience->size(); ++i) {
    // Items are matched by position. A reordered item, or one with a changed title, employer or
    // date, drops the whole answer, not only that item.
    if (!same_identity(content["experience"][i], (*experience)[i], {"title", "company", "startDate", "endDate"}))
      return std::nullopt;
    // take_rewrite sits to the left of the || so that it runs for every item. With rewritten
    // first, a true value would short-circuit and skip all later rewrites.
    rewritten = take_rewrite(result["experience"][i], "description", (*experience)[i], unusable) || rewritten;
  }
  for (std::size_t i = 0; i < projects->size(); ++i) {
    if (!same_identity(content["projects"][i], (*projects)[i], {"title"})) return std::nullopt;
    rewritten = take_rewrite(result["projects"][i], "description", (*projects)[i], unusable) || rewritten;
  }
  // An answer whose fields are all absent or blank counts as no change and is refused rather than
  // saved.
  if (unusable || !rewritten) return std::nullopt;
  // The same reader as every write: control characters go, and a rewrite over the limits is refused here.
  FieldErrors errors;
  json checked = read_resume_content(result, errors);
  if (!errors.empty()) return std::nullopt;
  return checked;
}

StoredResume enhance_resume(store::Database& db, AiGateway& ai, std::string_view id) {
  const StoredResume resume = load_resume(db, id);
  const json content = checked_resume_content(resume.content);
  const AiOutcome outcome = ai.complete("resume", enhance_messages(content),
                                        {.max_output_tokens = output_budget(content), .json_object = true,
                                         .label = "resume-enhance"})
                                ->wait();
  if (!outcome.ok()) throw ai_refusal(*outcome.failure);
  auto enhanced = apply_enhancement(content, *outcome.answer);
  if (!enhanced) throw ai_unusable_reply(*outcome.answer, kUnusable);
  // The revision read at the start goes to the save, so a résumé that was saved while the model
  // was answering is not overwritten.
  return save_rewritten_resume(db, resume.id, resume.revision, *enhanced);
}

}  // namespace tully::domain
