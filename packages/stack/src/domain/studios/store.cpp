/*
 * Persists studios in the database and keeps the search index in step with them. studio_from reads
 * a row in kColumns order. bind_studio fills the numbered parameters shared by the insert and the
 * update. Every insert or save also upserts the studio's search entry. Deleting a seeded studio
 * records its id so the seed never restores it. Scraped companies are merged into existing studios
 * by name key. Backup export and import move the whole table together with the list of removed
 * seed ids.
 */
#include "domain/studios/store.hpp"

#include <algorithm>
#include <set>

#include "domain/backup_fields.hpp"
#include "domain/jobs/classify.hpp"
#include "domain/search/search_index.hpp"
#include "domain/studios/enrichment.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace tully::domain {

using nlohmann::json;

namespace {

constexpr std::string_view kIndexType = "studios";
// The column order here fixes the indexes 0 to 23 that studio_from reads.
constexpr const char* kColumns =
    "id, name, logo, website, careers_url, location, size, type, category, founded, description, games, "
    "technologies, common_roles, benefits, culture, interview_style, remote_work, region, enrichment, origin, "
    "created_at, updated_at, last_scraped_at";

Refusal studio_not_found() { return Refusal(RefusalKind::not_found, refusal_codes::not_found, "Studio not found."); }

// Stored JSON is ours, but a damaged row must not take the directory down: it reads as empty.
std::vector<std::string> stored_list(const std::string& text) {
  json value = json::parse(text, nullptr, false);
  std::vector<std::string> list;
  if (value.is_array())
    for (const auto& entry : value)
      if (entry.is_string()) list.push_back(entry.get<std::string>());
  return list;
}

// Text that does not parse becomes null, which the callers' normalisers then turn into their empty
// shapes.
json stored_json(const std::string& text) {
  json value = json::parse(text, nullptr, false);
  return value.is_discarded() ? json() : value;
}

// Each index matches the position of its column in kColumns. NULL founded and remote_work columns
// stay unknown.
Studio studio_from(store::Statement& s) {
  Studio studio;
  studio.id = s.text(0);
  studio.name = s.text(1);
  studio.logo = s.text(2);
  studio.website = s.text(3);
  studio.careers_url = s.text(4);
  studio.location = s.text(5);
  studio.size = s.text(6);
  studio.type = s.text(7);
  studio.category = s.text(8);
  if (!s.is_null(9)) studio.founded = s.integer(9);
  studio.description = s.text(10);
  studio.games = stored_list(s.text(11));
  studio.technologies = stored_list(s.text(12));
  studio.common_roles = stored_list(s.text(13));
  studio.benefits = stored_list(s.text(14));
  // culture is normalised on read, so a damaged or partial stored value still has values and
  // workStyle.
  studio.culture = normalized_culture(stored_json(s.text(15)));
  studio.interview_style = s.text(16);
  if (!s.is_null(17)) studio.remote_work = s.integer(17) != 0;
  studio.region = s.text(18);
  if (!s.is_null(19)) studio.enrichment = normalized_enrichment(stored_json(s.text(19)));
  studio.origin = s.text(20);
  studio.created_at = s.text(21);
  studio.updated_at = s.text(22);
  if (!s.is_null(23)) studio.last_scraped_at = s.text(23);
  return studio;
}

// Parameter 3 is name_key, which is not in kColumns, so parameter numbers sit one above column
// indexes after name. The insert and the update both use this numbering, and the update's WHERE id
// = ?1 reuses parameter 1.
void bind_studio(store::Statement& stmt, const Studio& s) {
  stmt.bind(1, s.id).bind(2, s.name).bind(3, studio_name_key(s.name)).bind(4, s.logo).bind(5, s.website)
      .bind(6, s.careers_url).bind(7, s.location).bind(8, s.size).bind(9, s.type).bind(10, s.category);
  if (s.founded) stmt.bind(11, *s.founded);
  else stmt.bind_null(11);
  // The lists and culture are stored as JSON text, which stored_list and stored_json read back.
  stmt.bind(12, s.description).bind(13, json(s.games).dump()).bind(14, json(s.technologies).dump())
      .bind(15, json(s.common_roles).dump()).bind(16, json(s.benefits).dump())
      .bind(17, normalized_culture(s.culture).dump()).bind(18, s.interview_style);
  // Unknown remote policy, a non-object enrichment and an empty last_scraped_at are written as
  // NULL. studio_from reads those back as unknown or empty.
  if (s.remote_work) stmt.bind(19, *s.remote_work ? 1 : 0);
  else stmt.bind_null(19);
  stmt.bind(20, s.region);
  if (s.enrichment.is_object()) stmt.bind(21, s.enrichment.dump());
  else stmt.bind_null(21);
  stmt.bind(22, s.origin).bind(23, s.created_at).bind(24, s.updated_at);
  if (s.last_scraped_at.empty()) stmt.bind_null(25);
  else stmt.bind(25, s.last_scraped_at);
}

void index_studio(store::Database& db, const Studio& s) {
  // The search entry carries the name as title, the type-and-location subtitle and the
  // description.
  index_upsert(db, {std::string(kIndexType), s.id, s.name, studio_subtitle(s), s.description});
}

void refuse_when_full(store::Database& db) {
  // Counts every studio, whatever its origin. The refusal is a conflict once the count reaches
  // 10,000.
  if (static_cast<std::size_t>(studio_count(db)) >= StudioLimits::directory)
    throw Refusal(RefusalKind::conflict, refusal_codes::conflict,
                  "The studio directory is full (" + std::to_string(StudioLimits::directory) +
                      " studios). Delete a studio first.");
}

// Appends the entries of `more` that `list` lacks, up to the list limit; whether anything was added.
bool merge_list(std::vector<std::string>& list, const std::vector<std::string>& more) {
  bool changed = false;
  for (const auto& raw : more) {
    std::string entry = trim(raw);
    // Entries are trimmed first. Blank or over-long entries are skipped, and once the list holds
    // 50 entries every further one is skipped too.
    if (entry.empty() || utf8_length(entry) > StudioLimits::short_text || list.size() >= StudioLimits::list) continue;
    if (std::find(list.begin(), list.end(), entry) != list.end()) continue;
    list.push_back(std::move(entry));
    changed = true;
  }
  return changed;
}

bool fill_blank(std::string& field, const std::string& value) {
  // Writes only into an empty field, and only a non-empty value. Returns true exactly when it
  // wrote.
  if (!field.empty() || value.empty()) return false;
  field = value;
  return true;
}

// A discovered text: trimmed, or empty when too long (an address: when not http(s)).
std::string discovered_text(std::string_view text, std::size_t max) {
  std::string trimmed = trim(text);
  return utf8_length(trimmed) > max ? std::string() : trimmed;
}
std::string discovered_address(std::string_view text) {
  std::string trimmed = trim(text);
  // A trimmed value that is not an http(s) address becomes "", which fill_blank then ignores.
  return is_http_address(trimmed) ? trimmed : std::string();
}

// ---- backup -------------------------------------------------------------------------------------------------------

struct StudiosSection {
  std::vector<Studio> studios;
  std::vector<std::string> removed_seed_ids;
};

// The 100 limit is on bytes, since size() counts bytes. A blank string is refused as well.
std::string id_member(const json& record, const char* key, const std::string& path) {
  const json& value = section_member(record, key, path);
  if (!value.is_string() || is_blank(value.get_ref<const std::string&>()) || value.get_ref<const std::string&>().size() > 100)
    throw SectionProblem{join_path(path, key), "must be an id of 1 to 100 characters"};
  return value.get<std::string>();
}

// Backup records are checked as create bodies, followed by the members only the stack writes: id,
// origin, times and enrichment.
Studio parse_studio(const json& r, const std::string& path) {
  if (!r.is_object()) throw SectionProblem{path, "must be an object"};
  Studio studio;
  studio.id = id_member(r, "id", path);
  try {
    apply_studio_body(studio, r, true);
  } catch (const Refusal& refusal) {
    // Only the first field error is reported, with its field joined under this record's path.
    const json& first = refusal.details["errors"][0];
    throw SectionProblem{join_path(path, first.value("field", "")), first.value("message", "is not valid")};
  }
  const json& origin = section_member(r, "origin", path);
  if (!origin.is_string() ||
      std::find(kStudioOrigins.begin(), kStudioOrigins.end(), origin.get<std::string>()) == kStudioOrigins.end())
    throw SectionProblem{join_path(path, "origin"), "must be seed, scraped or user"};
  studio.origin = origin.get<std::string>();
  studio.created_at = section_instant(r, "createdAt", path);
  studio.updated_at = section_instant(r, "updatedAt", path);
  // lastScrapedAt and enrichment are optional; null is the same as absent.
  if (r.contains("lastScrapedAt") && !r["lastScrapedAt"].is_null())
    studio.last_scraped_at = section_instant(r, "lastScrapedAt", path);
  if (r.contains("enrichment") && !r["enrichment"].is_null()) {
    studio.enrichment = normalized_enrichment(r["enrichment"]);
    // A non-null enrichment that does not normalise to an object is refused, not dropped.
    if (!studio.enrichment.is_object()) throw SectionProblem{join_path(path, "enrichment"), "must have a summary"};
  }
  return studio;
}

StudiosSection parse_section(const json& document) {
  if (!document.is_object()) throw SectionProblem{"", "must be an object"};
  section_version(document, kStudiosExportVersion);
  StudiosSection section;
  std::set<std::string> ids;
  const json& list = section_list(document, "studios", "");
  // Checked before parsing any record, so an oversized list fails at once.
  if (list.size() > StudioLimits::directory) throw SectionProblem{"studios", "has too many studios"};
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string path = index_path("studios", i);
    Studio studio = parse_studio(list[i], path);
    // A repeated id makes the whole section fail, naming the second occurrence.
    if (!ids.insert(studio.id).second) throw SectionProblem{path, "repeats the studio " + studio.id};
    section.studios.push_back(std::move(studio));
  }
  // removedSeedIds may be absent or null, which is read as no removals.
  auto removed = document.find("removedSeedIds");
  if (removed != document.end() && !removed->is_null()) {
    if (!removed->is_array() || removed->size() > StudioLimits::directory)
      throw SectionProblem{"removedSeedIds", "must be a list of ids"};
    for (std::size_t i = 0; i < removed->size(); ++i) {
      const json& id = (*removed)[i];
      if (!id.is_string() || is_blank(id.get_ref<const std::string&>()) || id.get_ref<const std::string&>().size() > 100)
        throw SectionProblem{index_path("removedSeedIds", i), "must be an id"};
      section.removed_seed_ids.push_back(id.get<std::string>());
    }
  }
  return section;
}

}  // namespace

// Runs no transaction of its own. Callers wrap it in db.read or db.transaction.
std::optional<Studio> find_studio(store::Database& db, std::string_view id) {
  auto stmt = db.prepare(std::string("SELECT ") + kColumns + " FROM studios WHERE id = ?1");
  stmt.bind(1, id);
  if (!stmt.step()) return std::nullopt;
  return studio_from(stmt);
}

std::optional<Studio> find_studio_by_name(store::Database& db, std::string_view name) {
  const std::string key = studio_name_key(name);
  // An empty key would match every other punctuation-only name, so it matches nothing.
  if (key.empty()) return std::nullopt;
  auto stmt = db.prepare(std::string("SELECT ") + kColumns +
                         " FROM studios WHERE name_key = ?1 ORDER BY created_at, rowid LIMIT 1");
  stmt.bind(1, key);
  if (!stmt.step()) return std::nullopt;
  return studio_from(stmt);
}

std::vector<Studio> list_studios(store::Database& db, const StudioFilter& filter) {
  return db.read([&] {
    auto stmt = db.prepare(std::string("SELECT ") + kColumns + R"sql( FROM studios
WHERE (?1 = '' OR instr(lower(name || ' ' || description || ' ' || location), lower(?1)) > 0)
  AND (?2 = '' OR type = ?2) AND (?3 = '' OR size = ?3)
  AND (?4 IS NULL OR coalesce(remote_work, 0) = ?4)
ORDER BY lower(name), name, id)sql");
    stmt.bind(1, filter.q).bind(2, filter.type).bind(3, filter.size);
    if (filter.remote) stmt.bind(4, *filter.remote ? 1 : 0);
    else stmt.bind_null(4);
    std::vector<Studio> studios;
    while (stmt.step()) studios.push_back(studio_from(stmt));
    return studios;
  });
}

Studio load_studio(store::Database& db, std::string_view id) {
  // Only the lookup runs inside the read; the not-found refusal is thrown after it.
  auto found = db.read([&] { return find_studio(db, id); });
  if (!found) throw studio_not_found();
  return *found;
}

void insert_studio(store::Database& db, const Studio& studio) {
  auto stmt = db.prepare(R"sql(INSERT INTO studios (id, name, name_key, logo, website, careers_url, location, size,
  type, category, founded, description, games, technologies, common_roles, benefits, culture, interview_style,
  remote_work, region, enrichment, origin, created_at, updated_at, last_scraped_at)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23,
  ?24, ?25))sql");
  bind_studio(stmt, studio);
  stmt.run();
  // Indexed after the row is written and in the same transaction as the caller, so the row and its
  // search entry are committed together.
  index_studio(db, studio);
}

void save_studio(store::Database& db, const Studio& studio) {
  auto stmt = db.prepare(R"sql(UPDATE studios SET name = ?2, name_key = ?3, logo = ?4, website = ?5,
  careers_url = ?6, location = ?7, size = ?8, type = ?9, category = ?10, founded = ?11, description = ?12,
  games = ?13, technologies = ?14, common_roles = ?15, benefits = ?16, culture = ?17, interview_style = ?18,
  remote_work = ?19, region = ?20, enrichment = ?21, origin = ?22, created_at = ?23, updated_at = ?24,
  last_scraped_at = ?25 WHERE id = ?1)sql");
  bind_studio(stmt, studio);
  stmt.run();
  // Saving also refreshes the search entry, since name, type, location or description may have
  // changed.
  index_studio(db, studio);
}

std::int64_t studio_count(store::Database& db) {
  auto stmt = db.prepare("SELECT COUNT(*) FROM studios");
  return stmt.step() ? stmt.integer(0) : 0;
}

Studio create_studio(store::Database& db, const json& body) {
  Studio studio;
  // Checked before the id, origin and times are set, because the body cannot supply those.
  apply_studio_body(studio, body, true);
  studio.id = new_uuid();
  studio.origin = "user";
  studio.created_at = studio.updated_at = iso_now();
  // The full check and the insert share one transaction, so the count cannot change between them.
  db.transaction([&] {
    refuse_when_full(db);
    insert_studio(db, studio);
  });
  return studio;
}

Studio update_studio(store::Database& db, std::string_view id, const json& body) {
  // A non-object body is refused before any transaction is opened or the studio looked up.
  if (!body.is_object()) throw rejected_fields({{"studio", "must be an object"}});
  return db.transaction([&] {
    auto found = find_studio(db, id);
    if (!found) throw studio_not_found();
    Studio studio = std::move(*found);
    // An update body: absent members keep their stored values.
    apply_studio_body(studio, body, false);
    studio.updated_at = iso_now();
    save_studio(db, studio);
    return studio;
  });
}

void delete_studio(store::Database& db, std::string_view id) {
  db.transaction([&] {
    auto found = find_studio(db, id);
    if (!found) throw studio_not_found();
    // The search entry is removed in the same transaction as the row.
    db.prepare("DELETE FROM studios WHERE id = ?1").bind(1, id).run();
    index_remove(db, kIndexType, id);
    // Only seeded studios are recorded, so apply_studio_seed skips them. INSERT OR IGNORE lets a
    // repeated removal of the same id pass.
    if (found->origin == "seed")
      db.prepare("INSERT OR IGNORE INTO studio_seed_removals (id, removed_at) VALUES (?1, ?2)")
          .bind(1, id)
          .bind(2, iso_now())
          .run();
  });
}

Studio set_studio_enrichment(store::Database& db, std::string_view id, const json& enrichment) {
  return db.transaction([&] {
    auto found = find_studio(db, id);
    if (!found) throw studio_not_found();
    Studio studio = std::move(*found);
    // Stored as given. bind_studio writes NULL when it is not an object.
    studio.enrichment = enrichment;
    studio.updated_at = iso_now();
    save_studio(db, studio);
    return studio;
  });
}

std::optional<StudioUpsert> upsert_discovered_studio(store::Database& db, const DiscoveredStudio& found,
                                                     const Classifier& classifier) {
  const std::string name = discovered_text(found.name, StudioLimits::name);
  // Returns nullopt for a name that is blank, too long or without a key.
  if (name.empty() || studio_name_key(name).empty()) return std::nullopt;
  const std::string website = discovered_address(found.website), logo = discovered_address(found.logo),
                    careers_url = discovered_address(found.careers_url),
                    location = discovered_text(found.location, StudioLimits::short_text);
  std::string type = classifier.studio_type(name);
  // The classifier's "Unknown" is kept as no type, so it neither fills a blank type nor sets a
  // category.
  if (type == "Unknown") type.clear();

  return db.transaction([&]() -> std::optional<StudioUpsert> {
    auto existing = find_studio_by_name(db, name);
    if (!existing) {
      // A full directory skips the company without error, unlike create_studio, which refuses.
      if (static_cast<std::size_t>(studio_count(db)) >= StudioLimits::directory) return std::nullopt;
      Studio studio;
      studio.id = new_uuid();
      studio.name = name;
      studio.website = website;
      studio.logo = logo;
      studio.careers_url = careers_url;
      studio.location = location;
      studio.type = type;
      // category is set only when the type is also one of the client's categories.
      if (std::find(kStudioCategories.begin(), kStudioCategories.end(), type) != kStudioCategories.end())
        studio.category = type;
      merge_list(studio.technologies, found.technologies);
      merge_list(studio.common_roles, found.common_roles);
      if (found.remote) studio.remote_work = true;
      studio.origin = "scraped";
      studio.created_at = studio.updated_at = iso_now();
      insert_studio(db, studio);
      // For a new studio the result carries the new id, true, false.
      return StudioUpsert{studio.id, true, false};
    }
    // Existing studio: blanks are filled and lists merged, but no stored text is overwritten.
    Studio studio = std::move(*existing);
    bool changed = false;
    changed |= fill_blank(studio.website, website);
    changed |= fill_blank(studio.logo, logo);
    changed |= fill_blank(studio.careers_url, careers_url);
    changed |= fill_blank(studio.location, location);
    if (fill_blank(studio.type, type)) {
      changed = true;
      if (studio.category.empty() &&
          std::find(kStudioCategories.begin(), kStudioCategories.end(), type) != kStudioCategories.end())
        studio.category = type;
    }
    changed |= merge_list(studio.technologies, found.technologies);
    changed |= merge_list(studio.common_roles, found.common_roles);
    // Discovery can only set remote work to true. It never clears it or sets it false.
    if (found.remote && studio.remote_work != true) {
      studio.remote_work = true;
      changed = true;
    }
    if (changed) {
      studio.updated_at = iso_now();
      save_studio(db, studio);
    }
    // For an existing studio the result carries its id, false, and whether anything was saved.
    return StudioUpsert{studio.id, false, changed};
  });
}

json export_studios(store::Database& db) {
  return db.read([&]() -> json {
    json studios = json::array();
    // Records are rendered with studio_record, the same shape the client reads, which parse_studio
    // later accepts back.
    auto stmt = db.prepare(std::string("SELECT ") + kColumns + " FROM studios ORDER BY created_at, rowid");
    while (stmt.step()) studios.push_back(json(studio_record(studio_from(stmt))));
    json removed = json::array();
    auto removals = db.prepare("SELECT id FROM studio_seed_removals ORDER BY id");
    while (removals.step()) removed.push_back(removals.text(0));
    return {{"version", kStudiosExportVersion}, {"studios", std::move(studios)}, {"removedSeedIds", std::move(removed)}};
  });
}

FieldErrors validate_studios_export(const json& document, const std::string& path) {
  return section_problems(document, path, parse_section);
}

void import_studios(store::Database& db, const json& document) {
  // The document is fully parsed before the transaction, so a bad document leaves the database
  // unchanged.
  const StudiosSection section = parse_section_or_refuse(document, "studios", parse_section);
  db.transaction([&] {
    // The import replaces everything: all studios, all seed removals and all studio search
    // entries. Studios keep their backed-up ids, origins and times.
    db.exec("DELETE FROM studios; DELETE FROM studio_seed_removals;");
    index_clear_type(db, kIndexType);
    for (const auto& studio : section.studios) insert_studio(db, studio);
    const std::string now = iso_now();
    for (const auto& id : section.removed_seed_ids)
      db.prepare("INSERT OR IGNORE INTO studio_seed_removals (id, removed_at) VALUES (?1, ?2)")
          .bind(1, id)
          .bind(2, now)
          .run();
  });
}

}  // namespace tully::domain
