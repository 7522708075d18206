#include "api/routes.hpp"
#include "domain/gamification/transfer.hpp"

namespace tully::api {

void register_workspace_sections(Services& services) {
  services.workspace.add_section({
      .name = "gamification",
      .export_data = [](store::Database& db) { return domain::export_gamification_state(db); },
      .validate = domain::validate_gamification_state,
      .import_data = [](store::Database& db, const nlohmann::json& value) { domain::import_gamification_state(db, value); },
  });
}

}  // namespace tully::api
