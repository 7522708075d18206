// A résumé as an export document: the preview's sections in its order and with its headings (in the settings
// language), each left out when empty, on the chosen template's theme. Also the paper choice and the file name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/resumes/store.hpp"
#include "export/document.hpp"

namespace tully::domain {

inline constexpr std::array<std::string_view, 2> kExportFormats = {"pdf", "docx"};
inline constexpr std::array<std::string_view, 2> kPageSizes = {"a4", "letter"};

// The texts a résumé document shows, per language (en-US, es-ES, fr-FR, ja-JP); other languages read as en-US.
struct ResumeTexts {
  std::string_view summary, experience, education, skills, projects, gaming;
  std::string_view present, gpa, your_name;
  std::string_view technical, soft, gaming_skills;
  std::string_view target_roles, preferred_genres, platforms, key_achievements;
  std::string_view linkedin, github, website;
  std::array<std::string_view, 12> months;
  std::string_view subject;
};
const ResumeTexts& resume_texts(std::string_view language);

// `requested` ("a4" | "letter") wins; else the settings' documentPageSize; "auto" (the default) means Letter for
// en-US and A4 for the other languages.
exporter::PageSize resume_page_size(const std::optional<std::string>& requested, const nlohmann::json& settings);

// "2021-03" → "Mar 2021" in the language; any other text as written.
std::string display_date(const std::string& date, std::string_view language);

// The résumé (with checked content) as a document in `template_id`.
exporter::Document resume_document(const StoredResume& resume, std::string_view template_id,
                                   exporter::PageSize page_size, std::string_view language);

// "<personal name> <résumé name>" folded to ASCII letters, digits and hyphens (accents folded, other characters
// dropped), at most 80 characters; "resume-<id>" when nothing usable is left. Safe to put into a header as it is.
std::string export_file_slug(const StoredResume& resume);

}  // namespace tully::domain
