/*
 * Builds a résumé analysis. The rule score from score_resume gives the breakdown, the rule
 * suggestions and the first strengths and improvements, then one blocking AI request may add more
 * of each. The AI outcome is recorded as aiStatus used, unavailable or failed, and only a usable
 * reply adds entries. The finished record is written to resume_analyses for the résumé's revision,
 * read back by stored_analysis, and cut into the two response shapes by score_view and
 * analysis_view.
 */
#include "domain/resumes/analysis.hpp"

#include <algorithm>
#include <set>

#include "domain/jobs/catalogue.hpp"
#include "domain/jobs/classify.hpp"
#include "domain/resumes/ai_reply.hpp"
#include "domain/resumes/record.hpp"
#include "domain/resumes/score.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace tully::domain {

using nlohmann::json;

namespace {

// Shown as aiMessage when the gateway reports no provider configured; kUnusableReply is shown when
// a reply came back but read_advice found nothing usable in it.
constexpr const char* kNoProvider = "Configure an AI provider in Settings for written suggestions.";
constexpr const char* kUnusableReply =
    "The AI provider's answer could not be used, so the suggestions come from the rules only.";
// Caps on AI advice: counts per list, and a per-text length measured in UTF-8 characters by
// utf8_length.
constexpr std::size_t kMaxStrengths = 5, kMaxImprovements = 5, kMaxSuggestions = 8, kMaxAdviceLength = 600;
constexpr std::size_t kMaxRequirementWords = 4;  // a longer requirement is a sentence: its keywords count instead
// Sections an AI suggestion may name; any other value becomes general.
const std::set<std::string> kSections = {"summary", "experience", "education", "skills", "projects", "contact", "general"};

struct RuleAdvice {
  const char* rule;
  const char* section;
  const char* text;
};
// One advice text per rule id, with the section its suggestion is filed under.
constexpr RuleAdvice kAdvice[] = {
    {"sections", "general", "Add a summary, experience, education and skills: résumé parsers look for each of them."},
    {"contact", "contact",
     "Complete the contact details: your name, a valid e-mail, a phone number, a location and one professional link."},
    {"length", "general", "Aim for 300 to 900 words on at most two pages."},
    {"actionVerbs", "experience", "Start most experience lines with an action verb such as built, shipped or led."},
    {"quantifiedResults", "experience",
     "Give figures for your results where you have them: players, frame rate, percentages, team size."},
    {"keywords", "skills", "Use the job's missing keywords where they truly describe your experience."},
};

// A rule id missing from kAdvice falls back to the first entry, the sections advice.
const RuleAdvice& advice_for(const std::string& rule) {
  for (const auto& a : kAdvice)
    if (rule == a.rule) return a;
  return kAdvice[0];
}

// Duplicates are found by ASCII case folding, so the first spelling seen is kept: with Unity
// already listed, UNITY is dropped.
void add_unique(std::vector<std::string>& list, const std::string& keyword) {
  const std::string folded = to_lower_ascii(keyword);
  for (const auto& k : list)
    if (to_lower_ascii(k) == folded) return;
  list.push_back(keyword);
}

json rule_suggestions(const ResumeScore& score) {
  json list = json::array();
  for (const auto& r : score.rules) {
    // Only measured rules that lost points produce a suggestion, and each one carries its rule's
    // detail in parentheses.
    if (!r.measured || r.points >= r.max) continue;
    const RuleAdvice& advice = advice_for(r.id);
    std::string text = std::string(advice.text) + " (" + r.detail + ")";
    if (r.id == "keywords" && !score.keywords_missing.empty()) {
      std::string missing;
      // At most ten missing keywords are named, separated by commas.
      for (std::size_t i = 0; i < std::min<std::size_t>(score.keywords_missing.size(), 10); ++i)
        missing += (i ? ", " : "") + score.keywords_missing[i];
      text += " Missing: " + missing + ".";
    }
    list.push_back({{"section", advice.section}, {"text", text}, {"source", "rules"}});
  }
  return list;
}

// Texts of a list member: strings only, trimmed, non-blank, of a bounded length, at most `max`.
json advice_texts(const json& reply, const char* key, std::size_t max) {
  json out = json::array();
  const auto it = reply.find(key);
  if (it == reply.end() || !it->is_array()) return out;
  for (const auto& item : *it) {
    // Stops once max usable texts are collected; skipped non-strings and rejected texts do not
    // count toward it.
    if (out.size() == max) break;
    if (!item.is_string()) continue;
    const std::string text = trim(strip_control_characters(item.get<std::string>()));
    if (!text.empty() && utf8_length(text) <= kMaxAdviceLength) out.push_back(text);
  }
  return out;
}

struct AiAdvice {
  json strengths = json::array(), improvements = json::array(), suggestions = json::array();
};

// The usable parts of the answer; nothing when it holds none.
std::optional<AiAdvice> read_advice(const AiAnswer& answer) {
  const auto reply = reply_object(answer);
  if (!reply) return std::nullopt;
  // suggestions keeps its empty default here and is filled below.
  AiAdvice advice{advice_texts(*reply, "strengths", kMaxStrengths),
                  advice_texts(*reply, "improvements", kMaxImprovements)};
  if (const auto it = reply->find("suggestions"); it != reply->end() && it->is_array()) {
    for (const auto& item : *it) {
      if (advice.suggestions.size() == kMaxSuggestions) break;
      if (!item.is_object()) continue;
      const auto text = reply_text(item, "text");
      // The length limit is checked on the trimmed text, before control characters are stripped.
      if (!text || text->empty() || utf8_length(*text) > kMaxAdviceLength) continue;
      std::string section = reply_text(item, "section").value_or("general");
      if (!kSections.contains(section)) section = "general";
      advice.suggestions.push_back({{"section", section}, {"text", strip_control_characters(*text)}, {"source", "ai"}});
    }
  }
  // A reply with no usable entry at all counts as unusable, which analyze_resume reports as
  // failed.
  if (advice.strengths.empty() && advice.improvements.empty() && advice.suggestions.empty()) return std::nullopt;
  return advice;
}

// Builds two messages. The system prompt fixes the JSON answer shape and the language. The user
// message holds the résumé and the check results as quoted data, plus the job's title, company and
// keyword split when a job is given.
std::vector<ai::ChatMessage> advice_messages(const json& content, const json& breakdown, const AnalysisRequest& request,
                                             const ResumeScore& score) {
  std::string system =
      "You review game-industry résumés and give specific, honest advice. You receive the résumé as JSON data and the "
      "results of automatic checks. Answer with JSON only: {\"strengths\": [string], \"improvements\": [string], "
      "\"suggestions\": [{\"section\": \"summary\"|\"experience\"|\"education\"|\"skills\"|\"projects\"|\"contact\"|"
      "\"general\", \"text\": string}]}, at most 5 strengths, 5 improvements and 8 suggestions, each one or two "
      "sentences. Never invent experience the résumé does not show. Write in the language with the code " +
      request.language + ".";
  json data = content;
  data.erase("personalInfo");  // contact details are not needed for advice
  std::string user = quoted_data("Résumé", data) + "\n\n" + quoted_data("Checks", breakdown);
  if (request.job) {
    system += " Judge the résumé against the job described.";
    user += "\n\n" + quoted_data("Job", {{"title", request.job->title},
                                         {"company", request.job->company},
                                         {"keywordsFound", score.keywords_found},
                                         {"keywordsMissing", score.keywords_missing}});
  }
  return {{ai::Role::system, std::move(system)}, {ai::Role::user, std::move(user)}};
}

// Expects resumeId, revision and scoredAt to be set, as analyze_resume does before calling; jobId
// is stored as an empty string when absent.
void store_analysis(store::Database& db, const json& analysis) {
  db.transaction([&] {
    // Only while the résumé exists: a delete meanwhile leaves nothing behind.
    db.prepare(R"sql(
INSERT OR REPLACE INTO resume_analyses (resume_id, revision, job_id, analysis, analyzed_at)
SELECT ?1, ?2, ?3, ?4, ?5 WHERE EXISTS (SELECT 1 FROM resumes WHERE id = ?1)
)sql")
        .bind(1, analysis["resumeId"].get<std::string>())
        .bind(2, analysis["revision"].get<std::int64_t>())
        .bind(3, analysis.value("jobId", std::string()))
        .bind(4, analysis.dump())
        .bind(5, analysis["scoredAt"].get<std::string>())
        .run();
  });
}

}  // namespace

// Gathers keywords in order: technologies, then requirements, then taxonomy skills found in the
// description, dropping case-insensitive duplicates. A requirement of at most four words is kept
// whole, for example Unreal Engine; a longer one contributes only the skills the classifier finds
// in it.
JobKeywords job_keywords(store::Database& db, std::string_view job_id) {
  const auto job = db.read([&] { return read_job(db, job_id); });
  if (!job) throw rejected_fields({{"jobId", "no such job"}});
  // The classifier follows the taxonomy chosen in the catalogue settings.
  const auto classifier = classifier_for(db.read([&] { return catalogue_settings(db).taxonomy; }));
  JobKeywords found{std::string(job_id), job->value("title", ""), job->value("company", ""), {}};
  // Only string items of an array member are used; a missing or non-array member gives an empty
  // list.
  auto texts = [&](const char* key) {
    std::vector<std::string> out;
    if (const auto it = job->find(key); it != job->end() && it->is_array())
      for (const auto& item : *it)
        if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
  };
  for (const auto& technology : texts("technologies")) add_unique(found.keywords, technology);
  for (const auto& requirement : texts("requirements")) {
    if (word_tokens(requirement).size() <= kMaxRequirementWords) add_unique(found.keywords, trim(requirement));
    else
      for (const auto& keyword : classifier->skills_in(requirement)) add_unique(found.keywords, keyword);
  }
  for (const auto& keyword : classifier->skills_in(job->value("description", ""))) add_unique(found.keywords, keyword);
  return found;
}

json analyze_resume(store::Database& db, AiGateway& ai, const StoredResume& resume, const AnalysisRequest& request) {
  const json content = checked_resume_content(resume.content);
  std::optional<std::vector<std::string>> keywords;
  if (request.job) keywords = request.job->keywords;
  // Without a page counter the score assumes a one-page résumé.
  const int pages = request.count_pages ? request.count_pages() : 1;
  const ResumeScore score = score_resume({content, request.language, pages, keywords});
  const json breakdown = score_rules_json(score);

  json strengths = json::array(), improvements = json::array();
  // Each measured rule goes to strengths when it scored full points and to improvements otherwise,
  // written as label: detail.
  for (const auto& r : score.rules) {
    if (!r.measured) continue;
    (r.points >= r.max ? strengths : improvements).push_back(r.label + ": " + r.detail + ".");
  }
  json analysis = {{"resumeId", resume.id}, {"revision", resume.revision}, {"score", score.score},
                   {"band", score.band},    {"breakdown", breakdown},     {"suggestions", rule_suggestions(score)}};
  if (request.job) {
    analysis["jobId"] = request.job->job_id;
    analysis["keywords"] = {{"jobId", request.job->job_id}, {"found", score.keywords_found},
                            {"missing", score.keywords_missing}};
  }

  // The purpose is jobMatch when a job is given and resume otherwise; wait blocks until the
  // gateway settles.
  const AiOutcome outcome = ai.complete(request.job ? "jobMatch" : "resume",
                                        advice_messages(content, breakdown, request, score),
                                        {.max_output_tokens = 1500, .json_object = true, .label = "resume-score"})
                                ->wait();
  // A not_configured failure is reported as unavailable with the settings hint; any other failure
  // is reported as failed with the gateway's message.
  if (!outcome.ok()) {
    const bool unconfigured = outcome.failure->kind == ai::FailureKind::not_configured;
    analysis["aiStatus"] = unconfigured ? "unavailable" : "failed";
    analysis["aiMessage"] = unconfigured ? std::string(kNoProvider) : outcome.failure->message;
  } else if (auto advice = read_advice(*outcome.answer)) {
    analysis["aiStatus"] = "used";
    analysis["provider"] = ai::provider_id(outcome.answer->provider);
    analysis["model"] = outcome.answer->model;
    // AI entries are appended after the rule entries, so rule suggestions, strengths and
    // improvements always come first.
    for (auto& s : advice->suggestions) analysis["suggestions"].push_back(std::move(s));
    for (auto& s : advice->strengths) strengths.push_back(std::move(s));
    for (auto& s : advice->improvements) improvements.push_back(std::move(s));
  } else {
    analysis["aiStatus"] = "failed";
    analysis["aiMessage"] = kUnusableReply;
  }
  analysis["strengths"] = std::move(strengths);
  analysis["improvements"] = std::move(improvements);
  // scoredAt must be set before storing, because store_analysis reads it and stored_analysis
  // rejects records without it.
  analysis["scoredAt"] = iso_now();
  store_analysis(db, analysis);
  return analysis;
}

std::optional<json> stored_analysis(store::Database& db, const StoredResume& resume) {
  return db.read([&]() -> std::optional<json> {
    // Only the row for the résumé's current revision matches, so an edit leaves any earlier
    // analysis unread.
    auto row = db.prepare("SELECT analysis FROM resume_analyses WHERE resume_id = ?1 AND revision = ?2");
    row.bind(1, resume.id).bind(2, resume.revision);
    if (!row.step()) return std::nullopt;
    // Parsing does not throw; unreadable text, a non-object, or a record without scoredAt all read
    // as no analysis.
    json analysis = json::parse(row.text(0), nullptr, false);
    if (!analysis.is_object() || !analysis.contains("scoredAt")) return std::nullopt;
    return analysis;
  });
}

// The score answer keeps the optional keywords, aiMessage, provider and model only when present.
json score_view(const json& a) {
  json view = {{"resumeId", a["resumeId"]}, {"score", a["score"]},             {"band", a["band"]},
               {"breakdown", a["breakdown"]}, {"suggestions", a["suggestions"]}, {"aiStatus", a["aiStatus"]},
               {"scoredAt", a["scoredAt"]}};
  for (const char* key : {"keywords", "aiMessage", "provider", "model"})
    if (a.contains(key)) view[key] = a[key];
  return view;
}

// The analysis answer renames scoredAt to analyzedAt and carries strengths and improvements, but
// not provider or model.
json analysis_view(const json& a) {
  json view = {{"resumeId", a["resumeId"]},      {"score", a["score"]},
               {"band", a["band"]},              {"strengths", a["strengths"]},
               {"improvements", a["improvements"]}, {"suggestions", a["suggestions"]},
               {"aiStatus", a["aiStatus"]},      {"analyzedAt", a["scoredAt"]}};
  for (const char* key : {"keywords", "aiMessage"})
    if (a.contains(key)) view[key] = a[key];
  return view;
}

}  // namespace tully::domain
