/*
 * Registers the feature sections that the workspace backup exports and imports. Each section pairs
 * a name with three functions over the database: one builds its exported value, one checks an
 * incoming value and one writes it back. The import route validates the whole document before
 * replacing any section, which is why validation is registered separately from writing. Only the
 * portfolio section needs more than the database: it also receives the data directory.
 */
#include "api/routes.hpp"
#include "domain/ai/usage.hpp"
#include "domain/chat/chat_store.hpp"
#include "domain/cover_letters/store.hpp"
#include "domain/gamification/transfer.hpp"
#include "domain/jobs/transfer.hpp"
#include "domain/portfolio/transfer.hpp"
#include "domain/resumes/store.hpp"
#include "domain/studios/store.hpp"

namespace tully::api {

void register_workspace_sections(Services& services) {
  // validate is passed as a plain function, while export and import are wrapped in lambdas that
  // adapt them to the signatures add_section expects.
  services.workspace.add_section({
      .name = "gamification",
      .export_data = [](store::Database& db) { return domain::export_gamification_state(db); },
      .validate = domain::validate_gamification_state,
      .import_data = [](store::Database& db, const nlohmann::json& value) { domain::import_gamification_state(db, value); },
  });
  services.workspace.add_section({
      .name = "aiUsage",
      .export_data = [](store::Database& db) { return domain::export_usage(db); },
      .validate = domain::validate_usage_export,
      .import_data = [](store::Database& db, const nlohmann::json& value) { domain::import_usage(db, value); },
  });
  services.workspace.add_section({
      .name = "chat",
      .export_data = [](store::Database& db) { return domain::export_chat(db); },
      .validate = domain::validate_chat_export,
      .import_data = [](store::Database& db, const nlohmann::json& value) { domain::import_chat(db, value); },
  });
  services.workspace.add_section({
      .name = "jobs",
      .export_data = [](store::Database& db) { return domain::export_jobs(db); },
      .validate = domain::validate_jobs_export,
      .import_data = [](store::Database& db, const nlohmann::json& value) { domain::import_jobs(db, value); },
  });
  services.workspace.add_section({
      .name = "resumes",
      .export_data = [](store::Database& db) { return domain::export_resumes(db); },
      .validate = domain::validate_resumes_export,
      .import_data = [](store::Database& db, const nlohmann::json& value) { domain::import_resumes(db, value); },
  });
  // The path is copied out of the configuration and captured by value, so the portfolio lambdas
  // keep their own copy instead of a reference into Config.
  const std::filesystem::path data_dir = services.config.data_dir;
  // Portfolio is the only section given data_dir, since its export and import also read and write
  // files under that directory.
  services.workspace.add_section({
      .name = "portfolio",
      .export_data = [data_dir](store::Database& db) { return domain::export_portfolio_section(db, data_dir); },
      .validate = domain::validate_portfolio_section,
      .import_data = [data_dir](store::Database& db, const nlohmann::json& value) {
        domain::import_portfolio_section(db, data_dir, value);
      },
  });
  services.workspace.add_section({
      .name = "coverLetters",
      .export_data = [](store::Database& db) { return domain::export_cover_letters(db); },
      .validate = domain::validate_cover_letters_export,
      .import_data = [](store::Database& db, const nlohmann::json& value) { domain::import_cover_letters(db, value); },
  });
  services.workspace.add_section({
      .name = "studios",
      .export_data = [](store::Database& db) { return domain::export_studios(db); },
      .validate = domain::validate_studios_export,
      .import_data = [](store::Database& db, const nlohmann::json& value) { domain::import_studios(db, value); },
  });
}

}  // namespace tully::api
