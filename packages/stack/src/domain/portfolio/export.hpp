// The portfolio written as a file: the request's choices checked, the whole file rendered into memory. Runs on the
// render pool.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "store/database.hpp"

namespace tully::domain {

struct PortfolioFile {
  std::string bytes;
  std::string content_type;
  std::string file_name;  // an ASCII slug with its extension
};

// body: {format?, template?}: format pdf (default) or docx, template one of the four (default modern); the page
// size follows the settings' documentPageSize. Refuses (invalid) an unknown value; a writer failure refuses with
// export_failed (500).
PortfolioFile export_portfolio(store::Database& db, const std::filesystem::path& data_dir, const nlohmann::json& body,
                               const nlohmann::json& settings);

}  // namespace tully::domain
