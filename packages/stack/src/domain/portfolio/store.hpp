// The one portfolio and its projects (portfolio_schema.hpp). Every change is one transaction together with its
// reward or log entry (record_action) and its search-index entry. A project's picture is a row of portfolio_media:
// a change that stops using one removes the row in the same transaction and reports it, so the caller deletes its
// files after the commit (files outlive rows, never the other way round; the start-up sweep takes any leftovers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/json_fields.hpp"
#include "domain/portfolio/record.hpp"
#include "store/database.hpp"

namespace tully::domain {

struct StoredProject {
  std::string id, portfolio_id;
  std::int64_t sort_order = 0;
  ProjectFields fields;
  std::string media_id;  // "" when the project has no stored picture
  std::string created_at, updated_at;
};

struct StoredPortfolio {
  std::string id;
  nlohmann::json metadata;
  std::vector<StoredProject> projects;  // by sort_order
  std::string created_at, updated_at;
};

// What a write did besides its answer: media rows it removed, whose files go after the commit.
struct PortfolioWrite {
  nlohmann::json record;
  std::vector<std::string> freed_media;
};

StoredPortfolio load_portfolio(store::Database& db);
// {id, metadata, projects: [...], createdAt, updatedAt}; each project with portfolioId and sortOrder.
nlohmann::json portfolio_record(const StoredPortfolio& portfolio);
nlohmann::json project_record(const StoredProject& project);

// PUT /api/portfolio: {metadata} merged member by member. Logs portfolio_updated once per local day.
nlohmann::json update_portfolio(store::Database& db, const nlohmann::json& body);

// POST: appends the project at the end (+35 XP). PUT: replaces the dialog's fields, keeps the others. DELETE.
// An image that is a media path attaches that upload (422 when no such upload exists); an http(s) image attaches
// the upload imported from exactly that address, if any.
PortfolioWrite add_project(store::Database& db, const nlohmann::json& body);
PortfolioWrite update_project(store::Database& db, std::string_view id, const nlohmann::json& body);
PortfolioWrite delete_project(store::Database& db, std::string_view id);

// {orderedIds}: the listed projects first in that order, the others after them in their order. An unknown or
// repeated id refuses the whole request. Answers the portfolio.
nlohmann::json reorder_projects(store::Database& db, const nlohmann::json& body);

// One project (404 "Project not found" for an unknown id).
StoredProject load_project(store::Database& db, std::string_view id);

std::int64_t portfolio_project_count(store::Database& db);

// The backup section: {"version": 1, "portfolio": {id, metadata, createdAt, updatedAt}, "projects": [record],
// "media": [...]}. The media list is written and read by domain/portfolio/media (it owns the files).
inline constexpr int kPortfolioExportVersion = 1;
nlohmann::json export_portfolio_records(store::Database& db);
// The checked portfolio and projects of a section (a project's mediaId must be among `media_ids`, the ids of the
// section's media list); throws SectionProblem.
StoredPortfolio parse_portfolio_section(const nlohmann::json& document, const std::vector<std::string>& media_ids);
// Inside the caller's transaction: replaces the portfolio and every project, rebuilds their index entries. The
// media rows must already be in place.
void replace_portfolio(store::Database& db, const StoredPortfolio& portfolio);

}  // namespace tully::domain
