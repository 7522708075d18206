// A résumé written as a file: the request's choices (template, format, paper) checked, the limits checked again,
// the whole file rendered into memory. Runs on the render pool.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "domain/resumes/store.hpp"

namespace tully::domain {

inline constexpr int kResumePageLimit = 40;

struct ResumeFile {
  std::string bytes;
  std::string content_type;
  std::string file_name;  // an ASCII slug with its extension
  int pages = 0;          // PDF only
  std::vector<std::string> missing_glyphs;
};

// body: {template?, format?, pageSize?}. An absent template is the stored one, an absent format pdf, an absent
// pageSize the settings' documentPageSize. Refuses (invalid) an unknown value (listing the allowed ones), content
// over the limits and a document of more than 40 pages; a writer failure refuses with export_failed (500).
// The last PDF per résumé stays in a small memory cache (never on disk) for the reading check of the same revision,
// template, paper and language.
ResumeFile export_resume(const StoredResume& resume, const nlohmann::json& body, const nlohmann::json& settings);

// The pages the résumé fills in its own template on the settings' paper (the length rule of the score). Lays the
// document out: run it on the render pool. A layout failure refuses with export_failed (500).
int count_resume_pages(const StoredResume& resume, const nlohmann::json& settings);

// body: {template?, pageSize?} with export_resume's defaults and refusals. Reads the PDF (the cached one when it is
// the same) back and answers {readable, template, pageSize, pages, checkedAt, problems: [{kind, section, text}],
// warnings: [{kind, text}]}. Nothing in the content gives a server error: a PDF that cannot be written or read is
// readable: false with a no_text problem.
nlohmann::json check_resume_reading(const StoredResume& resume, const nlohmann::json& body,
                                    const nlohmann::json& settings);

}  // namespace tully::domain
