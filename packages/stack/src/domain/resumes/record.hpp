// The résumé record: its templates, its limits, and the reader that turns an incoming body (or a stored or restored
// record) into checked content. The same reader runs on every write, on a backup import and again before anything
// renders, scores or sends a résumé to a model, so content over the limits never gets that far.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/json_fields.hpp"

namespace tully::domain {

inline constexpr std::array<std::string_view, 8> kResumeTemplates = {
    "modern", "classic", "creative", "minimal", "google-xyz", "gaming", "executive", "technical"};
inline constexpr std::array<std::string_view, 2> kResumeThemes = {"light", "dark"};
inline constexpr std::string_view kDefaultResumeTemplate = "modern";

// The limits, in characters (code points) and entries.
struct ResumeLimits {
  static constexpr std::size_t name_min = 2, name_max = 120;
  static constexpr std::size_t personal_text = 300, web_address = 2048;
  static constexpr std::size_t summary = 5000;
  static constexpr std::size_t experience_items = 50, education_items = 30, project_items = 50;
  static constexpr std::size_t description = 5000, item_text = 300;
  static constexpr std::size_t achievements = 40, achievement_text = 500;
  static constexpr std::size_t technologies = 60, technology_text = 100;
  static constexpr std::size_t skill_entries = 200, skill_text = 100;
  static constexpr std::size_t gaming_text = 2000;
  static constexpr std::size_t total_text = 100'000;
};

// The label shown for a template ("google-xyz" → "Google XYZ"); an unknown value is returned as it is.
std::string template_label(std::string_view template_id);

// Removes control characters other than line break and tab (C0, DEL and C1): they make a DOCX unreadable and break
// a PDF's text layer. A carriage return before a line break goes with it. Everything else is kept as typed.
std::string strip_control_characters(std::string_view text);

// The content members of a résumé (personalInfo, summary, experience, education, projects, skills,
// gamingExperience) read from `record`, cleaned and checked; problems are appended to `errors` by path
// ("experience[2].company: required"). A member that is absent or null reads as empty. The result always has every
// member, in the stored shape.
nlohmann::json read_resume_content(const nlohmann::json& record, FieldErrors& errors);

// The same, refusing (invalid_field, 422) on the first problem; for content about to be rendered, scored or sent.
nlohmann::json checked_resume_content(const nlohmann::json& record);

// Name: trimmed, cleaned, 2–120 characters. Appends to `errors` and returns "" when it is not.
std::string read_resume_name(const nlohmann::json& value, FieldErrors& errors);

// A value that must be one of `allowed`: refuses (invalid_field, 422) with "<field> must be one of: a, b, …" and
// details.allowed listing them.
template <std::size_t N>
std::string require_one_of(const nlohmann::json& value, std::string_view field,
                           const std::array<std::string_view, N>& allowed) {
  if (value.is_string()) {
    for (auto candidate : allowed)
      if (value.get_ref<const std::string&>() == candidate) return std::string(candidate);
  }
  std::string list;
  nlohmann::json names = nlohmann::json::array();
  for (auto candidate : allowed) {
    list += (list.empty() ? "" : ", ") + std::string(candidate);
    names.push_back(candidate);
  }
  std::string message = std::string(field) + " must be one of: " + list;
  throw Refusal(RefusalKind::invalid, refusal_codes::invalid_field, message,
                {{"allowed", names}, {"errors", nlohmann::json::array({{{"field", field}, {"message", message}}})}});
}

}  // namespace tully::domain
