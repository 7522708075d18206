/*
 * Turns a target role into a stored question set, then turns the answers to that set into a saved
 * résumé. generate_questions validates the target and asks the model for questions; when the reply
 * cannot be used it falls back to the bank. Every question gets an id "<set id>-<n>", and the set
 * is stored with its source and target. synthesize_resume finds the set through the answers' ids.
 * Bank sets are assembled locally by slot, while AI sets, and answers with no stored set, go to
 * the model. The model's reply must pass read_resume_content before create_resume stores it.
 */
#include "domain/resumes/questions.hpp"

#include <map>
#include <regex>

#include "domain/resumes/ai_reply.hpp"
#include "domain/resumes/question_bank.hpp"
#include "domain/resumes/record.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace tully::domain {

using nlohmann::json;

namespace {

// Bounds on the model's questions: fewer than six usable ones means the bank is used instead, and
// any past ten are not read.
constexpr std::size_t kMinQuestions = 6, kMaxQuestions = 10, kMaxQuestionLength = 500, kMaxCategoryLength = 60;
constexpr std::array<std::string_view, 4> kLevels = {"Entry", "Mid", "Senior", "Lead"};
// Shown with bank questions when the gateway reports the not_configured failure kind.
constexpr const char* kNoProviderNotice =
    "No AI provider is configured, so these are built-in questions. Configure an AI provider in Settings for questions "
    "tailored to the role.";
// Shown with bank questions for any other failure, and also when the model answered but its
// questions were unusable.
constexpr const char* kFailedNotice =
    "The AI provider could not write questions this time, so these are built-in questions.";
constexpr const char* kUnusableSynthesis =
    "The AI provider returned a resume that could not be used; nothing was saved. Try again.";

// The first `limit` characters of a text, never cutting a UTF-8 sequence.
std::string utf8_prefix(const std::string& text, std::size_t limit) {
  // Only lead bytes (those not of the form 10xxxxxx) are counted. The loop stops at the lead byte
  // of character number limit+1. For example, "héllo" with limit 2 stops at 'l' (byte 3) and
  // returns "hé".
  std::size_t characters = 0, i = 0;
  for (; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == limit) break;
  return text.substr(0, i);
}

std::string clean(const std::string& text) { return trim(strip_control_characters(text)); }

// An optional text member: trimmed and cleaned; "" when absent or null.
std::string optional_text(const json& body, const char* key, std::size_t limit, FieldErrors& errors) {
  // Each problem is added to errors instead of throwing, so the caller can report all of them
  // together. An over-long text is still returned alongside its error.
  const json* value = member(body, key);
  if (value == nullptr || value->is_null()) return "";
  if (!value->is_string()) {
    errors.push_back({key, "must be a text"});
    return "";
  }
  std::string text = clean(value->get<std::string>());
  if (utf8_length(text) > limit)
    errors.push_back({key, "at most " + std::to_string(limit) + " characters (got " + std::to_string(utf8_length(text)) + ")"});
  return text;
}

// Both texts are read before throwing, so a bad role and a bad studio are reported in one refusal.
BuilderTarget read_target(const json& body) {
  FieldErrors errors;
  BuilderTarget target;
  target.role = optional_text(body, "targetRole", kMaxTargetLength, errors);
  // "required" is added only when the role had no other problem, so a non-text role gets a single
  // error.
  if (errors.empty() && target.role.empty()) errors.push_back({"targetRole", "required"});
  target.studio = optional_text(body, "studioName", kMaxTargetLength, errors);
  if (!errors.empty()) throw rejected_fields(errors);
  // A null or empty level means no level, leaving target.level as "". Any other value must be one
  // of kLevels.
  if (const json* level = member(body, "experienceLevel");
      level != nullptr && !level->is_null() && !(level->is_string() && level->get<std::string>().empty()))
    target.level = require_one_of(*level, "experienceLevel", kLevels);
  return target;
}

// ---- the stored sets ----------------------------------------------------------------------------------------------

struct QuestionSet {
  // source is "ai" or "bank" and decides how answers to this set are turned into a résumé.
  std::string id, source;
  BuilderTarget target;
  // Only bank questions carry slot. Ids are added by generate_questions before the set is stored.
  json questions;  // [{id, question, category, slot?}]
};

// The insert and the pruning share one transaction, so the table never briefly holds the new set
// without the pruning being applied.
void store_set(store::Database& db, const QuestionSet& set) {
  db.transaction([&] {
    db.prepare(R"sql(
INSERT INTO resume_question_sets (id, target_role, studio_name, experience_level, questions, source, created_at)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)
)sql")
        .bind(1, set.id).bind(2, set.target.role).bind(3, set.target.studio).bind(4, set.target.level)
        .bind(5, set.questions.dump()).bind(6, set.source).bind(7, iso_now())
        .run();
    // Keeps the newest kKeptQuestionSets rows. rowid breaks ties between sets created in the same
    // timestamp. Answers to a pruned set no longer find it.
    db.prepare(R"sql(
DELETE FROM resume_question_sets WHERE id NOT IN (
  SELECT id FROM resume_question_sets ORDER BY created_at DESC, rowid DESC LIMIT ?1)
)sql")
        .bind(1, static_cast<std::int64_t>(kKeptQuestionSets))
        .run();
  });
}

std::optional<QuestionSet> find_set(store::Database& db, const std::string& id) {
  return db.read([&]() -> std::optional<QuestionSet> {
    auto row = db.prepare(
        "SELECT id, source, target_role, studio_name, experience_level, questions FROM resume_question_sets WHERE id = ?1");
    row.bind(1, id);
    if (!row.step()) return std::nullopt;
    // Parsing is done without exceptions, so unreadable stored JSON gives an empty question list
    // instead of a failure.
    json questions = json::parse(row.text(5), nullptr, false);
    if (!questions.is_array()) questions = json::array();
    return QuestionSet{row.text(0), row.text(1), {row.text(2), row.text(3), row.text(4)}, std::move(questions)};
  });
}

// The set an answer's question id names ("<set id>-<n>").
std::optional<QuestionSet> set_of_answers(store::Database& db, const json& answers) {
  // Requires answers already checked by read_answers, so every id is a non-empty string.
  for (const auto& item : answers) {
    const std::string id = item["id"].get<std::string>();
    // The last dash is used because the set id itself contains dashes: "<uuid>-3" gives "<uuid>".
    // The first id that names a stored set decides.
    const auto dash = id.rfind('-');
    if (dash == std::string::npos || dash == 0) continue;
    if (auto set = find_set(db, id.substr(0, dash))) return set;
  }
  return std::nullopt;
}

// ---- generate -----------------------------------------------------------------------------------------------------

std::vector<ai::ChatMessage> question_messages(const BuilderTarget& target, std::string_view language) {
  // The language code is written into the system prompt. The target goes in the user message as
  // quoted data.
  const std::string system =
      "You help a candidate build a game-industry résumé by asking questions. Write 6 to 10 questions tailored to the "
      "target role, studio and level you are given. Together they must cover: experience (each role with its start "
      "and end month and year), projects, skills and tools, education (with the year), achievements and goals. Write "
      "the questions and their categories (short readable labels such as \"Experience\") in the language with the "
      "code " + std::string(language) + ". Answer with JSON only: {\"questions\": [{\"question\": string, "
      "\"category\": string}]}.";
  return {{ai::Role::system, system},
          {ai::Role::user, quoted_data("Target", {{"targetRole", target.role},
                                                  {"studioName", target.studio},
                                                  {"experienceLevel", target.level}})}};
}

// The model's questions when at least six are usable (the first ten are kept); nothing otherwise.
std::optional<json> read_ai_questions(const AiAnswer& answer) {
  const auto reply = reply_object(answer);
  if (!reply || !reply->contains("questions") || !(*reply)["questions"].is_array()) return std::nullopt;
  json questions = json::array();
  for (const auto& item : (*reply)["questions"]) {
    // The loop stops once ten questions are kept, so later items are never checked.
    if (questions.size() == kMaxQuestions) break;
    if (!item.is_object()) continue;
    const auto question = reply_text(item, "question"), category = reply_text(item, "category");
    // Lengths are checked on the raw texts. An item failing any check is skipped, not refused. For
    // example, 11 items with 3 invalid give 8 questions, while 5 valid give nothing and the bank
    // is used.
    if (!question || !category || question->empty() || category->empty() ||
        utf8_length(*question) > kMaxQuestionLength || utf8_length(*category) > kMaxCategoryLength)
      continue;
    questions.push_back({{"question", clean(*question)}, {"category", clean(*category)}});
  }
  if (questions.size() < kMinQuestions) return std::nullopt;
  return questions;
}

// ---- synthesize ---------------------------------------------------------------------------------------------------

struct Answer {
  std::string id, question, category, answer;
};

// The list's presence, type and size are checked before any item, so an oversized list costs a
// single error.
std::vector<Answer> read_answers(const json& body) {
  const json* list = member(body, "questionsAndAnswers");
  if (list == nullptr || !list->is_array() || list->empty())
    throw rejected_fields({{"questionsAndAnswers", "must be a non-empty list"}});
  if (list->size() > kMaxBuilderAnswers)
    throw rejected_fields({{"questionsAndAnswers", "at most " + std::to_string(kMaxBuilderAnswers) + " items (got " +
                                                       std::to_string(list->size()) + ")"}});
  std::vector<Answer> answers;
  FieldErrors errors;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const std::string path = index_path("questionsAndAnswers", i);
    const json& item = (*list)[i];
    if (!item.is_object()) {
      errors.push_back({path, "must be an object"});
      continue;
    }
    FieldErrors item_errors;
    // The id, question and category limits (200, 1000, 200) are fixed here. Only the answer uses
    // kMaxAnswerLength.
    Answer a{optional_text(item, "id", 200, item_errors), optional_text(item, "question", 1000, item_errors),
             optional_text(item, "category", 200, item_errors), optional_text(item, "answer", kMaxAnswerLength, item_errors)};
    // Item problems are given paths under the item's own path, e.g.
    // "questionsAndAnswers[2].answer" if index_path and join_path build that form.
    for (auto& e : item_errors) errors.push_back({join_path(path, e.field), e.message});
    // "required" is added only when the item had no type or length problem, so a single field
    // never gets two errors.
    if (item_errors.empty() && a.id.empty()) errors.push_back({join_path(path, "id"), "required"});
    if (item_errors.empty() && a.answer.empty()) errors.push_back({join_path(path, "answer"), "required"});
    answers.push_back(std::move(a));
  }
  if (!errors.empty()) throw rejected_fields(errors);
  return answers;
}

bool starts_with_any(const std::string& word, const std::vector<std::string_view>& prefixes) {
  for (auto p : prefixes)
    if (word.rfind(p, 0) == 0) return true;
  return false;
}

// Matching is by prefix on a word that normalized_date has already lowercased. For example,
// "mars", "marzo" and "march" all give 3. Unknown words give 0.
int month_of(const std::string& word) {
  // English, Spanish and French month names and their abbreviations, by their first letters.
  static const std::pair<int, std::vector<std::string_view>> months[] = {
      {1, {"jan", "ene"}}, {2, {"feb", "fév", "fev"}}, {3, {"mar"}}, {4, {"apr", "abr", "avr"}},
      {5, {"may", "mai"}}, {7, {"jul", "juil"}},  {6, {"jun", "juin"}}, {8, {"aug", "ago", "aoû", "aou"}},
      {9, {"sep"}},        {10, {"oct"}},         {11, {"nov"}},        {12, {"dec", "dic", "déc"}}};
  for (const auto& [month, prefixes] : months)
    if (starts_with_any(word, prefixes)) return month;
  return 0;
}

bool is_present(const std::string& text) {
  // The texts are lowercased with ASCII only. Matching is by substring, so "Currently working"
  // matches "current" and "till now" matches "now".
  const std::string t = to_lower_ascii(trim(text));
  for (std::string_view word : {"present", "now", "current", "today", "ongoing", "actualidad", "actual", "hoy",
                                "presente", "aujourd", "présent", "maintenant", "en cours", "現在", "在職中", "今"})
    if (t.find(word) != std::string::npos) return true;
  return false;
}

std::string two_digits(int month) { return (month < 10 ? "0" : "") + std::to_string(month); }

struct Dates {
  std::string start, end;  // end "" = present or not given
};

// "03/2021 – 06/2024", "2021-03 to present", "March 2021 - June 2024", "2021": readable dates normalised, others kept
// as written; a missing start becomes the placeholder.
Dates read_dates(const std::string& answer, std::string_view placeholder) {
  // The first separator in the list that occurs is used, and the text is split at its first
  // occurrence. A plain "-" is not a separator, so "2021-03" stays whole.
  std::string start = trim(answer), end;
  for (std::string_view separator : {"–", "—", "～", "〜", "~", " - ", " to ", " until ", " hasta ", " a ", " au ",
                                     " à ", " jusqu"}) {
    const auto at = start.find(separator);
    if (at == std::string::npos) continue;
    end = trim(start.substr(at + separator.size()));
    start = trim(start.substr(0, at));
    break;
  }
  // An unreadable date is kept as written, not dropped.
  auto date = [](const std::string& text) { return normalized_date(text).value_or(text); };
  Dates dates{start.empty() ? std::string(placeholder) : date(start), ""};
  // For example, "2021-03 to present" is split at " to ". Its end "present" leaves end empty, and
  // the start becomes "2021-03".
  if (!end.empty() && !is_present(end)) dates.end = date(end);
  return dates;
}

std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  auto flush = [&] {
    std::string item = trim(current);
    if (!item.empty()) out.push_back(item);
    current.clear();
  };
  // Works byte by byte, which is possible because ASCII separators never occur inside a multi-byte
  // UTF-8 sequence. The two full-width commas are 3 bytes long, so 2 more are skipped. For
  // example, "C++, Unity、Blender;\nMaya" gives four items, and empty pieces are dropped.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ',' || text[i] == ';' || text[i] == '\n') {
      flush();
    } else if (text.compare(i, 3, "、") == 0 || text.compare(i, 3, "，") == 0) {
      flush();
      i += 2;
    } else {
      current += text[i];
    }
  }
  flush();
  return out;
}

// Bank answers go where their questions point, as written; only dates are normalised.
json assemble_from_bank(const QuestionSet& set, const std::vector<Answer>& answers, std::string_view language) {
  // Answers are matched to questions by id. A question with no slot or an unknown slot is ignored.
  // When two answers share a slot, the later one wins.
  std::map<AnswerSlot, std::string> by_slot;
  for (const auto& a : answers)
    for (const auto& q : set.questions)
      if (q.value("id", "") == a.id) {
        AnswerSlot slot;
        if (slot_from_name(q.value("slot", ""), slot)) by_slot[slot] = a.answer;
      }
  auto given = [&](AnswerSlot slot) {
    const auto it = by_slot.find(slot);
    return it == by_slot.end() ? std::string() : it->second;
  };
  const std::string_view placeholder = missing_date_text(language);
  json content = {{"summary", given(AnswerSlot::goals)}};
  // An experience entry is made only when a title or company was given. Its start then falls back
  // to the placeholder when the dates answer is blank.
  if (!given(AnswerSlot::role_title).empty() || !given(AnswerSlot::role_company).empty()) {
    const Dates dates = read_dates(given(AnswerSlot::role_dates), placeholder);
    json role = {{"title", given(AnswerSlot::role_title)}, {"company", given(AnswerSlot::role_company)},
                 {"startDate", dates.start}, {"description", given(AnswerSlot::role_description)}};
    if (!dates.end.empty()) role["endDate"] = dates.end;
    content["experience"] = json::array({role});
  }
  // The first line becomes the title, cut to 120 characters. A single-line answer is used whole as
  // the description too, so the description is never empty.
  if (const std::string project = given(AnswerSlot::project); !project.empty()) {
    const auto line_end = project.find('\n');
    const std::string title = trim(project.substr(0, line_end));
    const std::string rest = line_end == std::string::npos ? "" : trim(project.substr(line_end + 1));
    content["projects"] = json::array({{{"title", utf8_prefix(title, 120)}, {"description", rest.empty() ? project : rest}}});
  }
  // skills.technical is always set, even as an empty list.
  content["skills"] = {{"technical", split_list(given(AnswerSlot::tools))}};
  // Same rule as experience: the entry exists only with a degree or school. A blank year becomes
  // the placeholder.
  if (!given(AnswerSlot::degree).empty() || !given(AnswerSlot::school).empty()) {
    const std::string year = given(AnswerSlot::graduation);
    content["education"] = json::array({{{"degree", given(AnswerSlot::degree)},
                                         {"school", given(AnswerSlot::school)},
                                         {"year", year.empty() ? std::string(placeholder) : normalized_date(year).value_or(year)}}});
  }
  if (const std::string achievements = given(AnswerSlot::achievements); !achievements.empty())
    content["gamingExperience"] = {{"shippedTitles", achievements}};
  return content;
}

// Contact details are removed before the profile is sent to the model. A profile that is not an
// object becomes {}.
json profile_for_prompt(const json& profile) {
  json data = profile.is_object() ? profile : json::object();
  for (const char* contact : {"name", "email", "phone", "location", "linkedin", "github", "website"}) data.erase(contact);
  return data;
}

std::vector<ai::ChatMessage> synthesis_messages(const std::optional<QuestionSet>& set, const std::vector<Answer>& answers,
                                                const json& profile) {
  const std::string system =
      "You write a game-industry résumé from a candidate's answers to questions and their profile. Use only facts "
      "from the answers and the profile: never invent employers, titles, dates, schools or figures. Keep the language "
      "of the answers. Put achievements of a role into its description as lines starting with \"• \". Write dates as "
      "YYYY-MM (or YYYY) and leave a date empty when the answers do not give it; leave endDate empty for a current "
      "role. Answer with JSON only, in this shape: {\"summary\": string, \"experience\": [{\"title\": string, "
      "\"company\": string, \"startDate\": string, \"endDate\": string, \"location\": string, \"description\": "
      "string}], \"education\": [{\"degree\": string, \"field\": string, \"school\": string, \"year\": string}], "
      "\"projects\": [{\"title\": string, \"description\": string, \"technologies\": [string]}], \"skills\": "
      "{\"technical\": [string], \"soft\": [string], \"gaming\": [string]}, \"gamingExperience\": {\"gameEngines\": "
      "string, \"platforms\": string, \"genres\": string, \"shippedTitles\": string}}.";
  json qa = json::array();
  for (const auto& a : answers) qa.push_back({{"category", a.category}, {"question", a.question}, {"answer", a.answer}});
  std::string user = quoted_data("Answers", qa) + "\n\n" + quoted_data("Profile", profile_for_prompt(profile));
  // The Target block is added only when a stored set was found, and it goes first, ahead of
  // Answers and Profile.
  if (set)
    user = quoted_data("Target", {{"targetRole", set->target.role}, {"studioName", set->target.studio},
                                  {"experienceLevel", set->target.level}}) + "\n\n" + user;
  return {{ai::Role::system, system}, {ai::Role::user, user}};
}

// A required date of each item in `list` that the answer left blank becomes the placeholder; a readable one is
// normalised. Items of the wrong type are left for the reader to refuse.
void fill_dates(json& content, const char* list, const char* key, std::string_view placeholder) {
  // Must run before read_resume_content, which requires startDate and year. Without it, a role
  // whose date the model left blank would make the whole reply unusable.
  if (!content.contains(list) || !content[list].is_array()) return;
  for (auto& item : content[list]) {
    if (!item.is_object()) continue;
    // An absent key reads as null, so it is filled with the placeholder like an explicit null.
    const json& value = item.contains(key) ? item[key] : json();
    if (value.is_null() || (value.is_string() && is_blank(value.get<std::string>()))) {
      item[key] = placeholder;
    } else if (value.is_string()) {
      if (auto date = normalized_date(value.get<std::string>())) item[key] = *date;
    }
  }
}

// Returns nothing when the reply is not an object, fails read_resume_content in any way, or has no
// content.
std::optional<json> read_synthesis(const AiAnswer& answer, std::string_view language) {
  auto reply = reply_object(answer);
  if (!reply) return std::nullopt;
  // personalInfo from the model is always dropped.
  reply->erase("personalInfo");  // contact details come from the profile
  const std::string_view placeholder = missing_date_text(language);
  fill_dates(*reply, "experience", "startDate", placeholder);
  fill_dates(*reply, "education", "year", placeholder);
  // endDate is optional, so it is only normalised, never filled.
  if (reply->contains("experience") && (*reply)["experience"].is_array())
    for (auto& item : (*reply)["experience"])
      if (item.is_object() && item.contains("endDate") && item["endDate"].is_string()) {
        if (auto date = normalized_date(item["endDate"].get<std::string>())) item["endDate"] = *date;
      }
  FieldErrors errors;
  json content = read_resume_content(*reply, errors);
  if (!errors.empty()) return std::nullopt;
  // gaming skills and gamingExperience do not count: a reply with only those is treated as empty.
  // The lookups are safe because read_resume_content always sets these keys.
  const bool empty = is_blank(content["summary"].get<std::string>()) && content["experience"].empty() &&
                     content["education"].empty() && content["projects"].empty() &&
                     content["skills"]["technical"].empty() && content["skills"]["soft"].empty();
  if (empty) return std::nullopt;
  return content;
}

// Gives "<role> – <studio>", or the role alone without a studio. Without a stored set or a role,
// it gives "Guided resume " plus the first ten characters of iso_now(). The result is cut to
// name_max characters.
std::string resume_name(const std::optional<QuestionSet>& set) {
  std::string name;
  if (set && !set->target.role.empty())
    name = set->target.studio.empty() ? set->target.role : set->target.role + " – " + set->target.studio;
  else
    name = "Guided resume " + iso_now().substr(0, 10);
  return utf8_prefix(name, ResumeLimits::name_max);
}

}  // namespace

// The patterns are tried in a fixed order on the trimmed, ASCII-lowercased text. For example,
// "03/2021" fails year_month, matches month_year, and becomes ym(2021, 3) = "2021-03".
std::optional<std::string> normalized_date(std::string_view text) {
  static const std::regex year_month(R"(^(\d{4})\s*[-/.]\s*(\d{1,2})$)");
  static const std::regex month_year(R"(^(\d{1,2})\s*[-/.]\s*(\d{4})$)");
  static const std::regex japanese(R"(^(\d{4})\s*年\s*(\d{1,2})\s*月?$)");
  // The lazy word and optional dot let "Sept. 2021" give "sept" (9), and the optional "de" handles
  // "marzo de 2021".
  static const std::regex named(R"(^(\S+?)\.?\s+(?:de\s+)?(\d{4})$)");
  static const std::regex year(R"(^(\d{4})$)");
  const std::string t = to_lower_ascii(trim(text));
  std::smatch m;
  auto ym = [](int y, int month) -> std::optional<std::string> {
    // A month outside 1–12 or a year outside 1900–2200 gives nothing, so "13/2021" is left
    // unnormalised.
    if (month < 1 || month > 12 || y < 1900 || y > 2200) return std::nullopt;
    return std::to_string(y) + "-" + two_digits(month);
  };
  if (std::regex_match(t, m, year_month) || std::regex_match(t, m, japanese)) return ym(std::stoi(m[1]), std::stoi(m[2]));
  if (std::regex_match(t, m, month_year)) return ym(std::stoi(m[2]), std::stoi(m[1]));
  // A text that matches the word-and-year form but names no known month gives nothing, without
  // trying the year-only form.
  if (std::regex_match(t, m, named)) {
    if (const int month = month_of(m[1])) return ym(std::stoi(m[2]), month);
    return std::nullopt;
  }
  // A year alone is returned unchanged.
  if (std::regex_match(t, m, year)) {
    const int y = std::stoi(m[1]);
    if (y >= 1900 && y <= 2200) return t;
  }
  return std::nullopt;
}

json generate_questions(store::Database& db, AiGateway& ai, const json& body, std::string_view language) {
  // The target is checked before the model is called, so an invalid body is refused without using
  // the provider.
  QuestionSet set{new_uuid(), "ai", read_target(body), json::array()};
  json answer = json::object();
  const AiOutcome outcome =
      ai.complete("resume", question_messages(set.target, language),
                  {.max_output_tokens = 1500, .json_object = true, .label = "resume-questions"})
          ->wait();
  std::optional<json> written;
  if (outcome.ok()) written = read_ai_questions(*outcome.answer);
  if (written) {
    set.questions = std::move(*written);
  } else {
    set.source = "bank";
    // failure is read only when the outcome is not ok. An ok outcome with unusable questions also
    // gets kFailedNotice.
    answer["notice"] = !outcome.ok() && outcome.failure->kind == ai::FailureKind::not_configured ? kNoProviderNotice
                                                                                                : kFailedNotice;
    // Bank questions keep their slot, which assemble_from_bank later needs.
    for (const auto& q : bank_questions(set.target, language))
      set.questions.push_back({{"question", q.question}, {"category", q.category}, {"slot", slot_name(q.slot)}});
  }
  // Ids are numbered from 1 in question order, after the source is decided, so both sources share
  // one id scheme.
  for (std::size_t i = 0; i < set.questions.size(); ++i)
    set.questions[i]["id"] = set.id + "-" + std::to_string(i + 1);
  // The set is stored before replying, so answers sent back can find it.
  store_set(db, set);

  // slot and other stored members are left out of the reply. Only the id, question and category
  // are sent.
  json questions = json::array();
  for (const auto& q : set.questions)
    questions.push_back({{"id", q["id"]}, {"question", q["question"]}, {"category", q["category"]}});
  answer["questions"] = std::move(questions);
  answer["source"] = set.source;
  return answer;
}

StoredResume synthesize_resume(store::Database& db, AiGateway& ai, const json& body, const json& profile,
                               std::string_view language) {
  const std::vector<Answer> answers = read_answers(body);
  // No set is found when the ids are unknown or their set has been pruned. Such answers take the
  // model path even if their questions came from the bank.
  const std::optional<QuestionSet> set = set_of_answers(db, body["questionsAndAnswers"]);
  json content;
  if (set && set->source == "bank") {
    content = assemble_from_bank(*set, answers, language);
  } else {
    // Any failure throws before create_resume, so nothing is stored.
    const AiOutcome outcome = ai.complete("resume", synthesis_messages(set, answers, profile),
                                          {.max_output_tokens = 4000, .json_object = true, .label = "resume-synthesis"})
                                  ->wait();
    if (!outcome.ok()) throw ai_refusal(*outcome.failure);
    auto read = read_synthesis(*outcome.answer, language);
    if (!read) throw ai_unusable_reply(*outcome.answer, kUnusableSynthesis);
    content = std::move(*read);
  }
  // The name and template are set after either path, replacing anything the model wrote there.
  content["name"] = resume_name(set);
  content["template"] = kDefaultResumeTemplate;
  return create_resume(db, content, profile);
}

}  // namespace tully::domain
