// The portfolio's backup section: the record, its projects and their pictures ({"version": 1, "portfolio": {…},
// "projects": [record + mediaId], "media": [{id, format, sourceUrl, data (Base64 of the stored master)}]}).
// An import checks everything first (every picture decoded), then replaces the portfolio in one transaction; the
// pictures' files are written before it commits and the replaced ones removed after.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "domain/json_fields.hpp"
#include "store/database.hpp"

namespace tully::domain {

nlohmann::json export_portfolio_section(store::Database& db, const std::filesystem::path& data_dir);
FieldErrors validate_portfolio_section(const nlohmann::json& document, const std::string& path);
void import_portfolio_section(store::Database& db, const std::filesystem::path& data_dir,
                              const nlohmann::json& document);

}  // namespace tully::domain
