// What the score and the analysis routes hand the résumé analysis: the settings language and the layout step on the
// render pool (the length rule counts the pages of the résumé's own template).
#pragma once

#include <optional>
#include <utility>

#include "api/render_job.hpp"
#include "api/services.hpp"
#include "domain/resumes/analysis.hpp"
#include "domain/resumes/export.hpp"

namespace tully::api {

inline domain::AnalysisRequest analysis_request(Services& services, const domain::StoredResume& resume,
                                                std::optional<domain::JobKeywords> job) {
  const auto settings = services.workspace.settings();
  return {.language = settings.value("language", "en-US"),
          .job = std::move(job),
          .count_pages = [&services, resume, settings] {
            return on_render_pool(services, [&] { return domain::count_resume_pages(resume, settings); });
          }};
}

}  // namespace tully::api
