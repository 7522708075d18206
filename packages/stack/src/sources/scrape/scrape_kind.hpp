// The `scrape` run kind: a trigger names one of the seven targets; one live run per target; the executor runs the
// automation runner (scrape_executor.hpp).
#pragma once

#include "domain/runs/run_kinds.hpp"
#include "sources/scrape/scrape_executor.hpp"

namespace tully::sources {

// The kind's input check alone: {target} from a body, refused (422 naming `target`) when unknown, and refused (422
// capability_not_configured, the issues or the runtime's message in details) when the target cannot run.
nlohmann::json validate_scrape_trigger(const nlohmann::json& body, const ScrapeDeps& deps);

runs::RunKind scrape_kind(ScrapeDeps deps);
void register_scrape_kind(runs::RunKindRegistry& registry, ScrapeDeps deps);

}  // namespace tully::sources
