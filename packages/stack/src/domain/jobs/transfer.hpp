// The jobs section of the workspace backup: saved jobs and applications with the postings they refer to, and which
// jobs have earned their rewards. The rest of the catalogue comes back with a refresh.
#pragma once

#include <string>

#include "domain/json_fields.hpp"
#include "store/database.hpp"

namespace tully::domain {

inline constexpr int kJobsExportVersion = 1;

json export_jobs(store::Database& db);
FieldErrors validate_jobs_export(const json& document, const std::string& path);
// Replaces saved jobs, applications and rewards in one transaction (joining the caller's). A posting the catalogue
// lacks comes back closed (readable by id and in its list) until a refresh lists it again.
void import_jobs(store::Database& db, const json& document);

}  // namespace tully::domain
