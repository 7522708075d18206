/*
 * Keeps the portfolio in the database and turns it into the records the API answers. Every write
 * runs its checks and statements inside one db.transaction, so a refusal thrown partway leaves
 * nothing changed; field rules come from record.cpp, and a project's image is tied to a
 * portfolio_media row through media_for_image. Media rows no project uses any more are deleted
 * inside the transaction and their ids handed back in PortfolioWrite.freed_media, leaving their
 * files to the caller after commit. Writes also bump the portfolio's updated_at, record actions
 * and keep the search index in step, and the backup functions export, check and replace the same
 * rows.
 */
#include "domain/portfolio/store.hpp"

#include <algorithm>
#include <set>

#include "domain/backup_fields.hpp"
#include "domain/chat/session_id.hpp"
#include "domain/gamification/engine.hpp"
#include "domain/search/search_index.hpp"
#include "util/crypto.hpp"
#include "util/time.hpp"

namespace tully::domain {

using nlohmann::json;

namespace {

// The search index type of every project entry; a restore clears all entries of this type at once.
constexpr std::string_view kIndexType = "portfolio-projects";
// project_from reads these columns by position, so the order here and there must match. COALESCE
// answers "" for a NULL media_id, and write_project maps "" back to NULL, so "" means no picture
// throughout this file.
constexpr const char* kProjectColumns =
    "id, portfolio_id, sort_order, title, description, technologies, tags, platforms, engines, featured, image, "
    "live_url, github_url, role, COALESCE(media_id, ''), created_at, updated_at";

Refusal project_not_found() {
  return Refusal(RefusalKind::not_found, refusal_codes::not_found, "Project not found");
}

std::vector<std::string> list_from(const std::string& text) {
  std::vector<std::string> items;
  // Unparsable or non-array text gives an empty list and non-text items are skipped, so a damaged
  // column does not stop a load.
  const json parsed = json::parse(text, nullptr, false);
  if (parsed.is_array())
    for (const auto& item : parsed)
      if (item.is_string()) items.push_back(item.get<std::string>());
  return items;
}

StoredProject project_from(store::Statement& s) {
  StoredProject p;
  p.id = s.text(0);
  p.portfolio_id = s.text(1);
  p.sort_order = s.integer(2);
  // Positional initialisation follows the member order of ProjectFields: title, description, the
  // four lists, featured, image, live_url, github_url, role.
  p.fields = {s.text(3), s.text(4), list_from(s.text(5)), list_from(s.text(6)), list_from(s.text(7)),
              list_from(s.text(8)), s.integer(9) != 0, s.text(10), s.text(11), s.text(12), s.text(13)};
  p.media_id = s.text(14);
  p.created_at = s.text(15);
  p.updated_at = s.text(16);
  return p;
}

std::optional<StoredProject> find_project(store::Database& db, std::string_view id) {
  auto stmt = db.prepare(std::string("SELECT ") + kProjectColumns + " FROM portfolio_projects WHERE id = ?1");
  stmt.bind(1, id);
  if (!stmt.step()) return std::nullopt;
  return project_from(stmt);
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

void index_project(store::Database& db, const StoredProject& p) {
  // The entry holds the title, the technologies joined as "a, b", and the description.
  index_upsert(db, {std::string(kIndexType), p.id, p.fields.title, joined(p.fields.technologies, ", "),
                    p.fields.description});
}

void write_project(store::Database& db, const StoredProject& p) {
  // Insert or update by id: the update leaves portfolio_id, created_at and last_logged_day as
  // stored, so an edit cannot move a project or change when it was made. NULLIF stores "" as NULL,
  // so projects without a picture reference no media row and stay out of the partial media index.
  db.prepare(R"sql(
INSERT INTO portfolio_projects (id, portfolio_id, sort_order, title, description, technologies, tags, platforms,
  engines, featured, image, live_url, github_url, role, media_id, created_at, updated_at)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, NULLIF(?15, ''), ?16, ?17)
ON CONFLICT (id) DO UPDATE SET sort_order = ?3, title = ?4, description = ?5, technologies = ?6, tags = ?7,
  platforms = ?8, engines = ?9, featured = ?10, image = ?11, live_url = ?12, github_url = ?13, role = ?14,
  media_id = NULLIF(?15, ''), updated_at = ?17
)sql")
      .bind(1, p.id).bind(2, p.portfolio_id).bind(3, p.sort_order).bind(4, p.fields.title)
      .bind(5, p.fields.description).bind(6, json(p.fields.technologies).dump()).bind(7, json(p.fields.tags).dump())
      .bind(8, json(p.fields.platforms).dump()).bind(9, json(p.fields.engines).dump())
      .bind(10, p.fields.featured ? 1 : 0).bind(11, p.fields.image).bind(12, p.fields.live_url)
      .bind(13, p.fields.github_url).bind(14, p.fields.role).bind(15, p.media_id).bind(16, p.created_at)
      .bind(17, p.updated_at)
      .run();
}

std::string portfolio_id(store::Database& db) {
  // The schema inserts this row when the tables are made; its absence is an internal error, not a
  // refusal.
  auto stmt = db.prepare("SELECT id FROM portfolio LIMIT 1");
  if (!stmt.step()) throw std::runtime_error("the portfolio row is missing");
  return stmt.text(0);
}

void touch_portfolio(store::Database& db, const std::string& now) {
  db.prepare("UPDATE portfolio SET updated_at = ?1").bind(1, now).run();
}

// A save is written to the action log once per item and local day, so an autosave cannot flood the activity list.
void log_save_once_a_day(store::Database& db, const char* table, std::string_view id) {
  const std::string today = format_date(local_date(Clock::now()));
  // Changes a row only when the stored day differs: the first save of a day writes today and logs
  // it, while a second save that day changes nothing and db.changes() is 0.
  db.prepare(std::string("UPDATE ") + table + " SET last_logged_day = ?2 WHERE id = ?1 AND last_logged_day <> ?2")
      .bind(1, id).bind(2, today).run();
  if (db.changes() > 0) record_action(db, ActionKind::portfolio_updated);
}

// The media row a project's image stands for: the upload a media path names, or the one imported from exactly
// that address. A media path naming no upload is refused.
std::string media_for_image(store::Database& db, const std::string& image) {
  if (image.empty()) return "";
  // A media path must name an existing row, or the save is refused with the same message
  // read_project_fields uses for a bad image.
  if (auto id = media_id_of_path(image)) {
    auto stmt = db.prepare("SELECT 1 FROM portfolio_media WHERE id = ?1");
    stmt.bind(1, *id);
    if (!stmt.step()) throw rejected_fields({{"image", "use an http(s) address or upload an image"}});
    return *id;
  }
  // Only an exact match of the stored address counts; the newest import wins when several came
  // from it, and no match answers "" so the project is saved without a picture row.
  auto stmt = db.prepare("SELECT id FROM portfolio_media WHERE source_url = ?1 ORDER BY created_at DESC LIMIT 1");
  stmt.bind(1, image);
  return stmt.step() ? stmt.text(0) : "";
}

// Removes a media row that no project uses any more; its files go after the commit.
void free_if_unused(store::Database& db, const std::string& media_id, std::vector<std::string>& freed) {
  if (media_id.empty()) return;
  // NOT EXISTS keeps a row another project still uses. Callers run this after writing or deleting
  // their own project row, otherwise that project would still count as a user of the picture.
  db.prepare("DELETE FROM portfolio_media WHERE id = ?1 AND NOT EXISTS "
             "(SELECT 1 FROM portfolio_projects WHERE media_id = ?1)")
      .bind(1, media_id).run();
  // Only ids whose row was really deleted are handed on for file removal.
  if (db.changes() > 0) freed.push_back(media_id);
}

// Fields are taken by value so an update starts from the stored ones, keeping the optional members
// the body leaves out; every error of the body is refused at once.
ProjectFields checked_fields(const json& body, ProjectFields fields) {
  if (!body.is_object()) throw rejected_fields({{"project", "must be an object"}});
  FieldErrors errors;
  read_project_fields(body, fields, errors);
  if (!errors.empty()) throw rejected_fields(errors);
  return fields;
}

// Called after the transaction returns, so the answer shows the saved state.
json load_record(store::Database& db) { return portfolio_record(load_portfolio(db)); }

}  // namespace

StoredPortfolio load_portfolio(store::Database& db) {
  return db.read([&] {
    StoredPortfolio portfolio;
    auto row = db.prepare("SELECT id, metadata, created_at, updated_at FROM portfolio LIMIT 1");
    if (!row.step()) throw std::runtime_error("the portfolio row is missing");
    portfolio.id = row.text(0);
    // Unparsable or non-object metadata is answered as {}.
    portfolio.metadata = json::parse(row.text(1), nullptr, false);
    if (!portfolio.metadata.is_object()) portfolio.metadata = json::object();
    portfolio.created_at = row.text(2);
    portfolio.updated_at = row.text(3);
    auto projects = db.prepare(std::string("SELECT ") + kProjectColumns +
                               " FROM portfolio_projects ORDER BY sort_order, rowid");
    while (projects.step()) portfolio.projects.push_back(project_from(projects));
    return portfolio;
  });
}

json project_record(const StoredProject& p) {
  json record = {{"id", p.id},
                 {"portfolioId", p.portfolio_id},
                 {"title", p.fields.title},
                 {"description", p.fields.description},
                 {"technologies", p.fields.technologies},
                 {"tags", p.fields.tags},
                 {"platforms", p.fields.platforms},
                 {"engines", p.fields.engines},
                 {"featured", p.fields.featured},
                 {"sortOrder", p.sort_order},
                 {"createdAt", p.created_at},
                 {"updatedAt", p.updated_at}};
  // Empty optional texts are left out of the record rather than sent as "". The media id is never
  // part of it.
  for (const auto& [key, value] : {std::pair{"image", &p.fields.image}, std::pair{"liveUrl", &p.fields.live_url},
                                   std::pair{"githubUrl", &p.fields.github_url}, std::pair{"role", &p.fields.role}})
    if (!value->empty()) record[key] = *value;
  return record;
}

json portfolio_record(const StoredPortfolio& portfolio) {
  json projects = json::array();
  for (const auto& p : portfolio.projects) projects.push_back(project_record(p));
  return {{"id", portfolio.id},
          {"metadata", portfolio.metadata},
          {"projects", std::move(projects)},
          {"createdAt", portfolio.created_at},
          {"updatedAt", portfolio.updated_at}};
}

json update_portfolio(store::Database& db, const json& body) {
  if (!body.is_object()) throw rejected_fields({{"portfolio", "must be an object"}});
  const json* sent = member(body, "metadata");
  // The merge reads the stored metadata inside the transaction, so it works on the current row;
  // any error throws before the update runs.
  if (sent == nullptr || !sent->is_object()) throw rejected_fields({{"metadata", "must be an object"}});
  db.transaction([&] {
    auto row = db.prepare("SELECT id, metadata FROM portfolio LIMIT 1");
    if (!row.step()) throw std::runtime_error("the portfolio row is missing");
    const std::string id = row.text(0);
    FieldErrors errors;
    const json merged = merge_metadata(json::parse(row.text(1), nullptr, false), *sent, errors);
    if (!errors.empty()) throw rejected_fields(errors);
    db.prepare("UPDATE portfolio SET metadata = ?2, updated_at = ?3 WHERE id = ?1")
        .bind(1, id).bind(2, merged.dump()).bind(3, iso_now()).run();
    log_save_once_a_day(db, "portfolio", id);
  });
  return load_record(db);
}

PortfolioWrite add_project(store::Database& db, const json& body) {
  StoredProject p;
  // Fields are checked before the transaction opens; the limit, the order and the picture are
  // settled inside it.
  p.fields = checked_fields(body, {});
  p.id = new_uuid();
  p.created_at = p.updated_at = iso_now();
  db.transaction([&] {
    if (portfolio_project_count(db) >= static_cast<std::int64_t>(kProjectsMax))
      throw rejected_fields({{"project", "a portfolio holds at most " + std::to_string(kProjectsMax) + " projects"}});
    p.portfolio_id = portfolio_id(db);
    // The next place after the highest: orders 0, 1 and 4 give 5, and an empty table gives -1 + 1
    // = 0.
    auto last = db.prepare("SELECT COALESCE(MAX(sort_order), -1) + 1 FROM portfolio_projects");
    p.sort_order = last.step() ? last.integer(0) : 0;
    // Throws for a media path naming no upload, refusing the whole add.
    p.media_id = media_for_image(db, p.fields.image);
    write_project(db, p);
    touch_portfolio(db, p.updated_at);
    record_action(db, ActionKind::portfolio_project_added);
    index_project(db, p);
  });
  // Nothing is freed when a project is added.
  return {project_record(p), {}};
}

PortfolioWrite update_project(store::Database& db, std::string_view id, const json& body) {
  if (!body.is_object()) throw rejected_fields({{"project", "must be an object"}});
  PortfolioWrite write;
  db.transaction([&] {
    auto found = find_project(db, id);
    if (!found) throw project_not_found();
    StoredProject p = std::move(*found);
    const std::string previous_image = p.fields.image, previous_media = p.media_id;
    p.fields = checked_fields(body, p.fields);
    // An unchanged image keeps its picture; a new one attaches its own.
    if (p.fields.image != previous_image) p.media_id = media_for_image(db, p.fields.image);
    p.updated_at = iso_now();
    write_project(db, p);
    // Runs after write_project, so the old picture no longer counts this project as a user.
    if (p.media_id != previous_media) free_if_unused(db, previous_media, write.freed_media);
    touch_portfolio(db, p.updated_at);
    log_save_once_a_day(db, "portfolio_projects", p.id);
    index_project(db, p);
    write.record = project_record(p);
  });
  return write;
}

PortfolioWrite delete_project(store::Database& db, std::string_view id) {
  PortfolioWrite write;
  db.transaction([&] {
    auto found = find_project(db, id);
    if (!found) throw project_not_found();
    // The row goes first so free_if_unused no longer sees this project using its picture.
    db.prepare("DELETE FROM portfolio_projects WHERE id = ?1").bind(1, id).run();
    free_if_unused(db, found->media_id, write.freed_media);
    touch_portfolio(db, iso_now());
    index_remove(db, kIndexType, id);
  });
  // Built only after the transaction returns, so a not-found refusal never reaches it.
  write.record = {{"success", true}, {"id", std::string(id)}};
  return write;
}

json reorder_projects(store::Database& db, const json& body) {
  const json* sent = body.is_object() ? member(body, "orderedIds") : nullptr;
  // Refused before any transaction when the body holds no list.
  if (sent == nullptr || !sent->is_array()) throw rejected_fields({{"orderedIds", "must be a list of project ids"}});
  db.transaction([&] {
    std::vector<std::string> stored;
    auto rows = db.prepare("SELECT id FROM portfolio_projects ORDER BY sort_order, rowid");
    while (rows.step()) stored.push_back(rows.text(0));
    std::vector<std::string> order;
    std::set<std::string> listed;
    for (std::size_t i = 0; i < sent->size(); ++i) {
      const json& item = (*sent)[i];
      const std::string path = index_path("orderedIds", i);
      if (!item.is_string()) throw rejected_fields({{path, "must be a project id"}});
      const std::string& id = item.get_ref<const std::string&>();
      // An unknown id is quoted in the refusal cut to 64 characters.
      if (std::find(stored.begin(), stored.end(), id) == stored.end())
        throw rejected_fields({{path, "no project with the id \"" + id.substr(0, 64) + "\""}});
      if (!listed.insert(id).second) throw rejected_fields({{path, "repeats the project \"" + id + "\""}});
      order.push_back(id);
    }
    // Projects the list leaves out keep their relative order after the listed ones.
    for (const auto& id : stored)
      if (!listed.contains(id)) order.push_back(id);
    // Trace: stored a, b, c and sent [c] give c, a, b, numbered 0, 1, 2; an empty list keeps the
    // order but renumbers it from 0.
    for (std::size_t i = 0; i < order.size(); ++i)
      db.prepare("UPDATE portfolio_projects SET sort_order = ?2 WHERE id = ?1")
          .bind(1, order[i]).bind(2, static_cast<std::int64_t>(i)).run();
    touch_portfolio(db, iso_now());
    // A reorder is logged on the portfolio row, not on its projects.
    log_save_once_a_day(db, "portfolio", portfolio_id(db));
  });
  return load_record(db);
}

StoredProject load_project(store::Database& db, std::string_view id) {
  // A missing id becomes the same not-found refusal the writes use.
  auto found = db.read([&] { return find_project(db, id); });
  if (!found) throw project_not_found();
  return *found;
}

std::int64_t portfolio_project_count(store::Database& db) {
  return db.read([&] {
    auto stmt = db.prepare("SELECT COUNT(*) FROM portfolio_projects");
    return stmt.step() ? stmt.integer(0) : std::int64_t{0};
  });
}

// ---- backup -------------------------------------------------------------------------------------------------------

json export_portfolio_records(store::Database& db) {
  const StoredPortfolio portfolio = load_portfolio(db);
  json projects = json::array();
  for (const auto& p : portfolio.projects) {
    json record = project_record(p);
    // The export adds mediaId, which project_record leaves out, so a restore can tie each project
    // to its picture.
    if (!p.media_id.empty()) record["mediaId"] = p.media_id;
    projects.push_back(std::move(record));
  }
  return {{"version", kPortfolioExportVersion},
          {"portfolio",
           {{"id", portfolio.id},
            {"metadata", portfolio.metadata},
            {"createdAt", portfolio.created_at},
            {"updatedAt", portfolio.updated_at}}},
          {"projects", std::move(projects)}};
}

namespace {

std::string section_uuid(const json& record, const char* key, const std::string& path) {
  const json& value = section_member(record, key, path);
  if (!value.is_string() || !is_uuid(value.get_ref<const std::string&>()))
    throw SectionProblem{join_path(path, key), "must be a UUID"};
  return value.get<std::string>();
}

void throw_first(const FieldErrors& errors, const std::string& path) {
  // Only the first error is reported, its field joined under the section path, such as a project's
  // index path.
  if (!errors.empty()) throw SectionProblem{join_path(path, errors.front().field), errors.front().message};
}

}  // namespace

StoredPortfolio parse_portfolio_section(const json& document, const std::vector<std::string>& media_ids) {
  if (!document.is_object()) throw SectionProblem{"", "must be an object"};
  section_version(document, kPortfolioExportVersion);
  StoredPortfolio parsed;
  const json& head = section_member(document, "portfolio", "");
  if (!head.is_object()) throw SectionProblem{"portfolio", "must be an object"};
  parsed.id = section_uuid(head, "id", "portfolio");
  const json& metadata = section_member(head, "metadata", "portfolio");
  if (!metadata.is_object()) throw SectionProblem{"portfolio.metadata", "must be an object"};
  FieldErrors errors;
  // Merging onto {} applies the same rules as a save and keeps only the members merge_metadata
  // knows; any other members of the backup are dropped.
  parsed.metadata = merge_metadata(json::object(), metadata, errors);  // the same checks as a save
  throw_first(errors, "portfolio");
  parsed.created_at = section_instant(head, "createdAt", "portfolio");
  parsed.updated_at = section_instant(head, "updatedAt", "portfolio");
  const json& projects = section_list(document, "projects", "");
  if (projects.size() > kProjectsMax) throw SectionProblem{"projects", "holds more than the limit"};
  std::set<std::string> ids;
  for (std::size_t i = 0; i < projects.size(); ++i) {
    const std::string path = index_path("projects", i);
    const json& r = projects[i];
    if (!r.is_object()) throw SectionProblem{path, "must be an object"};
    StoredProject p;
    p.id = section_uuid(r, "id", path);
    if (!ids.insert(p.id).second) throw SectionProblem{path, "repeats the project " + p.id};
    p.portfolio_id = parsed.id;
    p.sort_order = static_cast<std::int64_t>(i);  // the list's order is the display order
    // `errors` is shared by every project but is empty here each time, since throw_first throws on
    // any entry.
    read_project_fields(r, p.fields, errors);
    throw_first(errors, path);
    // A null mediaId is read as none.
    if (const json* media = member(r, "mediaId"); media != nullptr && !media->is_null()) {
      p.media_id = section_uuid(r, "mediaId", path);
      if (std::find(media_ids.begin(), media_ids.end(), p.media_id) == media_ids.end())
        throw SectionProblem{join_path(path, "mediaId"), "names an image the backup does not hold"};
    }
    // An image media path must name the project's own mediaId: "/api/portfolio/media/X" with
    // mediaId X passes, while the same path without a mediaId is refused.
    if (auto named = media_id_of_path(p.fields.image); named && *named != p.media_id)
      throw SectionProblem{join_path(path, "image"), "names an image the backup does not hold"};
    p.created_at = section_instant(r, "createdAt", path);
    p.updated_at = section_instant(r, "updatedAt", path);
    parsed.projects.push_back(std::move(p));
  }
  return parsed;
}

void replace_portfolio(store::Database& db, const StoredPortfolio& portfolio) {
  // Projects go before the portfolio row they reference. Nothing here opens a transaction, so the
  // caller's surrounds it; media rows are left as they are.
  db.exec("DELETE FROM portfolio_projects; DELETE FROM portfolio;");
  // All project entries are dropped before each restored project is indexed again below.
  index_clear_type(db, kIndexType);
  db.prepare("INSERT INTO portfolio (id, metadata, created_at, updated_at) VALUES (?1, ?2, ?3, ?4)")
      .bind(1, portfolio.id).bind(2, portfolio.metadata.dump()).bind(3, portfolio.created_at)
      .bind(4, portfolio.updated_at).run();
  for (const auto& p : portfolio.projects) {
    // The tables were emptied above, so each project is inserted with its backup times and its
    // place in the list.
    write_project(db, p);
    index_project(db, p);
  }
}

}  // namespace tully::domain
