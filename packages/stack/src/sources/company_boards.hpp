// The job sources a refresh reads, planned from automationSettings.jobProviders: the enabled Greenhouse boards and
// Lever companies, then the enabled company boards by descending priority through their type's URL template. A
// broken setting fails only its own source, with a reason naming the setting's path.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sources/board_reader.hpp"

namespace tully::sources {

struct PlannedSource {
  std::string source, key, company;
  std::unique_ptr<BoardReader> reader;  // null when the source cannot run (then status and reason say why)
  std::string status;                   // "failed" or "skipped" when there is no reader
  std::string reason;
};

std::vector<PlannedSource> plan_job_sources(const nlohmann::json& job_providers);

}  // namespace tully::sources
