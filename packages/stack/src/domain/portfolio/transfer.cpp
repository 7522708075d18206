#include "domain/portfolio/transfer.hpp"

#include "domain/backup_fields.hpp"
#include "domain/portfolio/media.hpp"
#include "domain/portfolio/store.hpp"

namespace tully::domain {

using nlohmann::json;

namespace {

struct ParsedSection {
  StoredPortfolio portfolio;
  std::vector<RestoredMedia> media;
};

ParsedSection parse_section(const json& document) {
  if (!document.is_object()) throw SectionProblem{"", "must be an object"};
  ParsedSection parsed;
  if (const json* media = member(document, "media"); media != nullptr) parsed.media = parse_media_section(*media);
  std::vector<std::string> ids;
  for (const auto& m : parsed.media) ids.push_back(m.id);
  parsed.portfolio = parse_portfolio_section(document, ids);
  return parsed;
}

}  // namespace

json export_portfolio_section(store::Database& db, const std::filesystem::path& data_dir) {
  json section = export_portfolio_records(db);
  section["media"] = export_media(db, data_dir);
  std::vector<std::string> exported;
  for (const auto& m : section["media"]) exported.push_back(m["id"]);
  // A picture whose files are gone cannot travel; its project goes without it rather than breaking the backup.
  for (auto& project : section["projects"])
    if (project.contains("mediaId") &&
        std::find(exported.begin(), exported.end(), project["mediaId"].get<std::string>()) == exported.end()) {
      project.erase("mediaId");
      if (project.contains("image") && media_id_of_path(project["image"].get<std::string>())) project.erase("image");
    }
  return section;
}

FieldErrors validate_portfolio_section(const json& document, const std::string& path) {
  return section_problems(document, path, parse_section);
}

void import_portfolio_section(store::Database& db, const std::filesystem::path& data_dir, const json& document) {
  const ParsedSection parsed = parse_section_or_refuse(document, "portfolio", parse_section);
  write_restored_media(data_dir, parsed.media);  // files before the rows that name them
  // The replaced pictures' folders stay until the next start-up sweep (a folder without a row): the workspace import
  // may still roll this transaction back, and then the old rows need their files.
  db.transaction([&] {
    db.exec("UPDATE portfolio_projects SET media_id = NULL");
    replace_media_rows(db, parsed.media);
    replace_portfolio(db, parsed.portfolio);
  });
}

}  // namespace tully::domain
