/*
 * Scores résumé content with fixed rules and no provider call: score_resume builds one ScoreRule
 * per RuleSpec, always in the order sections, contact, length, action verbs, quantified results,
 * keywords. Each rule's share (0 to 1) is turned into points by rule(). A rule that cannot be
 * judged is marked unmeasured, gets 0 points and counts toward neither the total nor the
 * suggestions. The experience lines feed both the verb rule and the figure rule. score_rules_json
 * turns the result into JSON for the caller.
 */
#include "domain/resumes/score.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "domain/jobs/classify.hpp"
#include "export/document.hpp"
#include "util/text.hpp"

namespace tully::domain {

using nlohmann::json;

namespace {

// The rules: id, label, maximum. Tuned here and nowhere else.
struct RuleSpec {
  const char* id;
  const char* label;
  double max;
};
// The six maxima add up to 100 (20+15+15+15+15+20), so when every rule is measured the points
// earned are already the percentage.
constexpr RuleSpec kSections{"sections", "Sections", 20};
constexpr RuleSpec kContact{"contact", "Contact", 15};
constexpr RuleSpec kLength{"length", "Length", 15};
constexpr RuleSpec kVerbs{"actionVerbs", "Action verbs", 15};
constexpr RuleSpec kNumbers{"quantifiedResults", "Quantified results", 15};
constexpr RuleSpec kKeywords{"keywords", "Keywords", 20};

// Words are counted over every content text. Pages come from the caller's layout, not from this
// file.
constexpr int kMinWords = 300, kMaxWords = 900, kMaxPages = 2;
// Full credit needs 70% of experience lines to open with a listed verb and 50% to carry a digit;
// lower shares score in proportion.
constexpr double kVerbShare = 0.7, kNumberShare = 0.5;

const std::set<std::string> kEnglishVerbs = {
    "achieved", "built", "created", "cut", "delivered", "designed", "developed", "drove", "engineered",
    "established", "implemented", "improved", "increased", "launched", "led", "managed", "mentored", "optimised",
    "optimized", "owned", "planned", "produced", "reduced", "refactored", "released", "scaled", "shipped",
    "streamlined", "wrote", "automated", "prototyped", "directed", "coordinated", "architected", "animated",
    "modelled", "modeled", "composed", "tested", "integrated", "ported", "debugged", "profiled"};
const std::set<std::string> kSpanishVerbs = {
    "desarrollé", "diseñé", "lideré", "creé", "implementé", "mejoré", "reduje", "aumenté", "lancé", "gestioné",
    "optimicé", "publiqué", "dirigí", "construí", "automaticé", "coordiné", "entregué", "programé", "probé"};
const std::set<std::string> kFrenchVerbs = {
    "développé", "conçu", "dirigé", "créé", "implémenté", "amélioré", "réduit", "augmenté", "lancé", "géré",
    "optimisé", "publié", "construit", "automatisé", "coordonné", "livré", "programmé", "testé", "encadré"};

// Only these exact tags match, so "en-GB" or "es-MX" gets nullptr and the verb rule is reported as
// not measured.
const std::set<std::string>* verbs_for(std::string_view language) {
  if (language == "en-US") return &kEnglishVerbs;
  if (language == "es-ES") return &kSpanishVerbs;
  if (language == "fr-FR") return &kFrenchVerbs;
  return nullptr;  // no list: the rule is not measured
}

// For example, linear(0.35, 0.7) gives 0.5, and linear(0.9, 0.7) is clamped to 1. A non-positive
// full_at counts as full credit.
double linear(double value, double full_at) { return full_at <= 0 ? 1.0 : std::clamp(value / full_at, 0.0, 1.0); }

std::string text_of(const json& record, const char* key) { return record.value(key, ""); }

// Experience lines: each description line (bullet marks stripped) and each achievement.
std::vector<std::string> experience_lines(const json& content) {
  std::vector<std::string> lines;
  for (const auto& item : content["experience"]) {
    const std::string description = text_of(item, "description");
    std::size_t start = 0;
    // Using <= runs one last pass after a trailing line break. That empty segment, and any blank
    // line, is dropped below. "a\nb\n" yields "a" and "b".
    while (start <= description.size()) {
      std::size_t end = description.find('\n', start);
      if (end == std::string::npos) end = description.size();
      std::string line = trim(description.substr(start, end - start));
      start = end + 1;
      // Each mark is tried once, in this list order, so "• - x" loses the bullet and then the
      // dash.
      for (std::string_view mark : {"• ", "- ", "* ", "– "})
        if (line.rfind(mark, 0) == 0) line = trim(line.substr(mark.size()));
      if (!line.empty()) lines.push_back(line);
    }
    // Achievements are taken whole, with no trimming or mark stripping. Each must hold a string
    // for get<std::string>() to succeed.
    for (const auto& achievement : item.value("achievements", json::array())) lines.push_back(achievement.get<std::string>());
  }
  return lines;
}

// The first word in lower case (ASCII letters folded; other letters kept, so accented verbs still match).
std::string first_word(const std::string& line) {
  std::string word;
  for (char c : line) {
    // The word ends at a space or at common punctuation, so "Shipped: v2" gives "shipped" and
    // "Led, then" gives "led".
    if (c == ' ' || c == ',' || c == '.' || c == ':' || c == ';') break;
    word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return word;
}

// A number, a percentage, a currency amount or a multiplier ("3x"): any digit does.
bool is_quantified(const std::string& line) {
  // "Cut load time in half" does not count, while "Released 3 games" does.
  return std::any_of(line.begin(), line.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

bool valid_email(const std::string& email) {
  const auto at = email.find('@');
  return at != std::string::npos && at > 0 && email.find('.', at) != std::string::npos &&
         email.find(' ') == std::string::npos && email.back() != '.';
}

bool valid_phone(const std::string& phone) {
  // The length is measured in bytes, from 7 to 20, so "+1 (555) 010-0000" passes and "555-01" is
  // too short.
  if (phone.size() < 7 || phone.size() > 20) return false;
  return std::all_of(phone.begin(), phone.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '(' || c == ')' || c == '-' || c == ' ';
  });
}

// Counts runs of non-space characters in every string, recursing through arrays and objects.
// Iterating an object visits only its values, so member names add no words.
std::size_t word_count(const json& value) {
  std::size_t words = 0;
  if (value.is_string()) {
    bool in_word = false;
    for (char c : value.get_ref<const std::string&>()) {
      const bool space = is_space(c);
      if (!space && !in_word) ++words;
      in_word = !space;
    }
  } else if (value.is_structured()) {
    for (const auto& item : value) words += word_count(item);
  }
  return words;
}

// Every text of the content (values only, never member names), one per line.
void gather_texts(const json& value, std::string& out) {
  if (value.is_string()) {
    out += value.get_ref<const std::string&>();
    out += '\n';
  } else if (value.is_structured()) {
    for (const auto& item : value) gather_texts(item, out);
  }
}

// The phrase words must appear consecutively. A keyword that yields no word tokens is never found.
bool contains_phrase(const std::vector<std::string>& words, const std::vector<std::string>& phrase) {
  if (phrase.empty() || phrase.size() > words.size()) return false;
  return std::search(words.begin(), words.end(), phrase.begin(), phrase.end()) != words.end();
}

ScoreRule rule(const RuleSpec& spec, double share, std::string detail, bool measured = true) {
  // Points are rounded to one decimal: max 15 with share 0.55 gives round(82.5)/10 = 8.3. An
  // unmeasured rule keeps its max but earns 0.
  return {spec.id, spec.label, measured ? std::round(spec.max * share * 10) / 10 : 0, spec.max, measured,
          std::move(detail)};
}

}  // namespace

std::string score_band(int score) {
  if (score >= 80) return "pass";
  if (score >= 60) return "warning";
  return "developing";
}

ResumeScore score_resume(const ScoreInput& input) {
  const json& c = input.content;
  ResumeScore result;

  // This relies on content having every member, as read_resume_content guarantees. Skills count as
  // one section if any of the three lists has an entry.
  const int sections = (!is_blank(text_of(c, "summary")) ? 1 : 0) + (!c["experience"].empty() ? 1 : 0) +
                       (!c["education"].empty() ? 1 : 0) +
                       (!c["skills"]["technical"].empty() || !c["skills"]["soft"].empty() || !c["skills"]["gaming"].empty() ? 1 : 0);
  result.rules.push_back(rule(kSections, sections / 4.0, std::to_string(sections) + " of 4 sections present"));

  const json& info = c["personalInfo"];
  bool link = false;
  // A link counts when any of the four addresses survives exporter::safe_link as a non-empty
  // string.
  for (const char* key : {"linkedIn", "github", "website", "portfolio"})
    link = link || !exporter::safe_link(text_of(info, key)).empty();
  const int contact = (!is_blank(text_of(info, "name")) ? 1 : 0) + (valid_email(text_of(info, "email")) ? 1 : 0) +
                      (valid_phone(text_of(info, "phone")) ? 1 : 0) + (!is_blank(text_of(info, "location")) ? 1 : 0) +
                      (link ? 1 : 0);
  result.rules.push_back(rule(kContact, contact / 5.0, std::to_string(contact) + " of 5 contact items"));

  const auto words = static_cast<double>(word_count(c));
  // Two thirds for the words (full from 300 to 900, falling to nothing at twice the maximum), a third for the pages.
  const double word_share = words < kMinWords ? linear(words, kMinWords)
                                              : (words <= kMaxWords ? 1.0 : std::max(0.0, 2.0 - words / kMaxWords));
  // 3 pages gives 0.5 and 4 or more gives 0. With 1200 words and 3 pages the share is 0.67·2/3 +
  // 0.5/3 ≈ 0.61, or 9.2 of 15 points.
  const double page_share = input.pages <= kMaxPages ? 1.0 : std::max(0.0, 1.0 - (input.pages - kMaxPages) / 2.0);
  result.rules.push_back(rule(kLength, word_share * 2 / 3 + page_share / 3,
                              std::to_string(static_cast<int>(words)) + " words, " + std::to_string(input.pages) +
                                  (input.pages == 1 ? " page" : " pages")));

  const auto lines = experience_lines(c);
  if (const auto* verbs = verbs_for(input.language)) {
    const auto strong = std::count_if(lines.begin(), lines.end(),
                                      [&](const std::string& l) { return verbs->contains(first_word(l)); });
    // With no experience lines the rule stays measured and earns nothing.
    const double share = lines.empty() ? 0 : static_cast<double>(strong) / static_cast<double>(lines.size());
    result.rules.push_back(rule(kVerbs, linear(share, kVerbShare),
                                std::to_string(strong) + " of " + std::to_string(lines.size()) +
                                    " lines start with an action verb"));
  } else {
    result.rules.push_back(rule(kVerbs, 0, "not measured in this language", false));
  }
  const auto quantified = std::count_if(lines.begin(), lines.end(), is_quantified);
  const double number_share = lines.empty() ? 0 : static_cast<double>(quantified) / static_cast<double>(lines.size());
  result.rules.push_back(rule(kNumbers, linear(number_share, kNumberShare),
                              std::to_string(quantified) + " of " + std::to_string(lines.size()) + " lines carry a figure"));

  // An empty keyword list is treated the same as no job, which leaves the rule unmeasured instead
  // of dividing by zero.
  if (input.job_keywords && !input.job_keywords->empty()) {
    std::string text;
    gather_texts(c, text);
    const std::vector<std::string> resume_words = word_tokens(text);
    std::size_t found = 0;
    for (const auto& keyword : *input.job_keywords) {
      const bool present = contains_phrase(resume_words, word_tokens(keyword));
      (present ? result.keywords_found : result.keywords_missing).push_back(keyword);
      if (present) ++found;
    }
    result.rules.push_back(rule(kKeywords, static_cast<double>(found) / input.job_keywords->size(),
                                std::to_string(found) + " of " + std::to_string(input.job_keywords->size()) +
                                    " job keywords found"));
  } else {
    result.rules.push_back(rule(kKeywords, 0, "no job given", false));
  }

  double earned = 0, possible = 0;
  for (const auto& r : result.rules) {
    if (!r.measured) continue;
    earned += r.points;
    possible += r.max;
    // Only measured rules short of their max add a suggestion, built from the label and detail.
    if (r.points < r.max) result.suggestions.push_back(r.label + ": " + r.detail + ".");
  }
  // If the keyword rule is unmeasured, possible is 80. Earning 60 then gives 75, which falls in
  // the "warning" band.
  result.score = possible > 0 ? static_cast<int>(std::lround(earned / possible * 100)) : 0;
  result.band = score_band(result.score);
  return result;
}

json score_rules_json(const ResumeScore& score) {
  json list = json::array();
  for (const auto& r : score.rules)
    list.push_back({{"id", r.id}, {"label", r.label}, {"points", r.points}, {"max", r.max},
                    {"measured", r.measured}, {"detail", r.detail}});
  return list;
}

}  // namespace tully::domain
