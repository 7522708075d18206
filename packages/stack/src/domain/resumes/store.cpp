/*
 * Stores résumés and their saved versions, and keeps two things in step with every write: the
 * search index entry and the single default résumé. Writes run inside db.transaction and reads
 * inside db.read. Each write re-indexes the résumé, or removes or clears its entries. Create and
 * update read the body through read_resume_content and read_resume_name. Every update raises
 * revision by one. save_rewritten_resume compares that revision before saving, archives the
 * previous content as a version, and trims each résumé to its 20 newest versions. Backups go
 * through export_resumes, parse_resumes (which validates the document) and import_resumes (which
 * replaces everything).
 */
#include "domain/resumes/store.hpp"

#include <set>
#include <vector>

#include "domain/backup_fields.hpp"
#include "domain/chat/session_id.hpp"
#include "domain/gamification/engine.hpp"
#include "domain/resumes/record.hpp"
#include "domain/search/search_index.hpp"
#include "util/crypto.hpp"
#include "util/time.hpp"

namespace tully::domain {

using nlohmann::json;

namespace {

// This type key ties together the index upsert, index_remove and index_clear_type calls, so all
// three touch the same entries.
constexpr std::string_view kIndexType = "resumes";
constexpr std::size_t kSnippetLength = 160;
constexpr std::size_t kVersionsKept = 20;
// The column order must match the indices 0–8 in resume_from and the binds 1–9 in insert_resume;
// change all three together.
constexpr const char* kColumns =
    "id, name, template, theme, is_default, content, revision, created_at, updated_at";

Refusal resume_not_found() { return Refusal(RefusalKind::not_found, refusal_codes::not_found, "Resume not found"); }

// Parsing with exceptions off turns stored content that is not valid JSON into a discarded value
// instead of throwing.
StoredResume resume_from(store::Statement& s) {
  return {s.text(0), s.text(1), s.text(2), s.text(3), s.integer(4) != 0,
          json::parse(s.text(5), nullptr, false), s.integer(6), s.text(7), s.text(8)};
}

std::optional<StoredResume> find_resume(store::Database& db, std::string_view id) {
  auto stmt = db.prepare(std::string("SELECT ") + kColumns + " FROM resumes WHERE id = ?1");
  stmt.bind(1, id);
  if (!stmt.step()) return std::nullopt;
  return resume_from(stmt);
}

// The first `limit` characters of a text, never cutting a UTF-8 sequence.
std::string utf8_prefix(const std::string& text, std::size_t limit) {
  // Only lead bytes (not 10xxxxxx) are counted. The loop stops on the lead byte after `limit`
  // characters, so "héllo" with limit 2 stops at index 3 and gives "hé".
  std::size_t characters = 0, i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == limit) break;
  }
  return text.substr(0, i);
}

void index_resume(store::Database& db, const StoredResume& r) {
  // The subtitle is "<name> · <template label>", or just the label when personalInfo has no name.
  const std::string personal = r.content["personalInfo"].value("name", "");
  const std::string label = template_label(r.template_id);
  index_upsert(db, {std::string(kIndexType), r.id, r.name, personal.empty() ? label : personal + " · " + label,
                    utf8_prefix(r.content.value("summary", ""), kSnippetLength)});
}

void insert_resume(store::Database& db, const StoredResume& r) {
  db.prepare(std::string("INSERT INTO resumes (") + kColumns + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
      .bind(1, r.id).bind(2, r.name).bind(3, r.template_id).bind(4, r.theme).bind(5, r.is_default ? 1 : 0)
      .bind(6, r.content.dump()).bind(7, r.revision).bind(8, r.created_at).bind(9, r.updated_at)
      .run();
}

// Clears the flag elsewhere first: the partial unique index admits one default at a time.
void make_default(store::Database& db, std::string_view id) {
  // The `id <> ?1` condition leaves the target untouched when it already holds the flag, so the
  // second statement is harmless then.
  db.prepare("UPDATE resumes SET is_default = 0 WHERE is_default = 1 AND id <> ?1").bind(1, id).run();
  db.prepare("UPDATE resumes SET is_default = 1 WHERE id = ?1").bind(1, id).run();
}

bool has_default(store::Database& db) {
  auto stmt = db.prepare("SELECT 1 FROM resumes WHERE is_default = 1");
  return stmt.step();
}

// Gives the default to the most recently updated résumé when none holds it (after a delete or an import).
void ensure_default(store::Database& db) {
  if (has_default(db)) return;
  // Ties on updated_at go to the most recently inserted row.
  auto newest = db.prepare("SELECT id FROM resumes ORDER BY updated_at DESC, rowid DESC LIMIT 1");
  if (newest.step()) make_default(db, newest.text(0));
}

// The profile's contact details in the résumé's names (the profile spells LinkedIn `linkedin`).
json personal_info_from_profile(const json& profile) {
  json info = json::object();
  const std::pair<const char*, const char*> names[] = {{"name", "name"},         {"email", "email"},
                                                      {"phone", "phone"},       {"location", "location"},
                                                      {"linkedin", "linkedIn"}, {"github", "github"},
                                                      {"website", "website"}};
  // Only members that text_member finds are copied. Absent profile details stay absent, and
  // portfolio is never filled from the profile.
  for (const auto& [from, to] : names)
    if (auto text = text_member(profile, from)) info[to] = *text;
  return info;
}

bool is_empty_object(const json* value) {
  return value == nullptr || value->is_null() || (value->is_object() && value->empty());
}

void refuse_if(const FieldErrors& errors) {
  // All collected field errors are refused together, so the caller sees every problem at once.
  if (!errors.empty()) throw rejected_fields(errors);
}

// An absent or null flag is no request at all. Sending true is always allowed; sending false is
// refused only for the current default.
void check_unique_flag_rule(const json& body, bool currently_default) {
  const json* flag = member(body, "isDefault");
  if (flag == nullptr || flag->is_null()) return;
  if (!flag->is_boolean()) throw rejected_fields({{"isDefault", "must be true or false"}});
  // Turning the flag off would leave no default; a non-default résumé sent back as it was read is no change.
  if (!flag->get<bool>() && currently_default)
    throw rejected_fields({{"isDefault", "make another resume the default instead"}});
}

// Only a boolean true asks for the default. A string such as "true" does not.
bool asks_default(const json& body) {
  const json* flag = member(body, "isDefault");
  return flag != nullptr && flag->is_boolean() && flag->get<bool>();
}

// ---- backup -------------------------------------------------------------------------------------------------------

struct StoredVersion {
  std::string id, resume_id;
  std::int64_t revision;
  json content;
  std::string created_at;
};

struct ResumesDocument {
  std::vector<StoredResume> resumes;
  std::vector<StoredVersion> versions;
};

std::string uuid_member(const json& record, const char* key, const std::string& path) {
  const json& value = section_member(record, key, path);
  if (!value.is_string() || !is_uuid(value.get_ref<const std::string&>()))
    throw SectionProblem{join_path(path, key), "must be a UUID"};
  return value.get<std::string>();
}

// At least 1, because a résumé row starts at revision 1 and only grows.
std::int64_t revision_member(const json& record, const std::string& path) {
  const std::int64_t revision = section_whole_number(record, "revision", path);
  if (revision < 1) throw SectionProblem{join_path(path, "revision"), "must be at least 1"};
  return revision;
}

// Only the first content problem is reported, under the section's path joined with the error's own
// field path.
json section_content(const json& record, const std::string& path) {
  FieldErrors errors;
  json content = read_resume_content(record, errors);
  if (!errors.empty()) throw SectionProblem{join_path(path, errors.front().field), errors.front().message};
  return content;
}

// The value must match exactly. Unlike require_one_of, the problem message does not list the
// allowed values.
template <std::size_t N>
std::string section_choice(const json& record, const char* key, const std::string& path,
                           const std::array<std::string_view, N>& allowed) {
  const json& value = section_member(record, key, path);
  for (auto candidate : allowed)
    if (value.is_string() && value.get_ref<const std::string&>() == candidate) return std::string(candidate);
  throw SectionProblem{join_path(path, key), "is not a known value"};
}

// Every resume is parsed before any version, so a version's resumeId can be checked against the
// complete id set. Several resumes may be marked default here; import_resumes settles that.
ResumesDocument parse_resumes(const json& document) {
  if (!document.is_object()) throw SectionProblem{"", "must be an object"};
  section_version(document, kResumeExportVersion);
  ResumesDocument parsed;
  std::set<std::string> ids;
  const json& resumes = section_list(document, "resumes", "");
  for (std::size_t i = 0; i < resumes.size(); ++i) {
    const std::string path = index_path("resumes", i);
    const json& r = resumes[i];
    if (!r.is_object()) throw SectionProblem{path, "must be an object"};
    FieldErrors name_errors;
    std::string name = read_resume_name(section_member(r, "name", path), name_errors);
    if (!name_errors.empty()) throw SectionProblem{join_path(path, "name"), name_errors.front().message};
    const json& flag = section_member(r, "isDefault", path);
    if (!flag.is_boolean()) throw SectionProblem{join_path(path, "isDefault"), "must be true or false"};
    StoredResume resume{uuid_member(r, "id", path),
                        std::move(name),
                        section_choice(r, "template", path, kResumeTemplates),
                        section_choice(r, "theme", path, kResumeThemes),
                        flag.get<bool>(),
                        section_content(r, path),
                        revision_member(r, path),
                        section_instant(r, "createdAt", path),
                        section_instant(r, "updatedAt", path)};
    // A repeated id is caught only after the whole record has been read, so field problems in that
    // record are reported first.
    if (!ids.insert(resume.id).second) throw SectionProblem{path, "repeats the resume " + resume.id};
    parsed.resumes.push_back(std::move(resume));
  }
  std::set<std::string> version_ids;
  const json& versions = section_list(document, "versions", "");
  for (std::size_t i = 0; i < versions.size(); ++i) {
    const std::string path = index_path("versions", i);
    const json& v = versions[i];
    if (!v.is_object()) throw SectionProblem{path, "must be an object"};
    StoredVersion version{uuid_member(v, "id", path), uuid_member(v, "resumeId", path), revision_member(v, path),
                          section_content(section_member(v, "content", path), join_path(path, "content")),
                          section_instant(v, "createdAt", path)};
    if (!ids.contains(version.resume_id))
      throw SectionProblem{join_path(path, "resumeId"), "names a resume the backup does not list"};
    if (!version_ids.insert(version.id).second) throw SectionProblem{path, "repeats the version " + version.id};
    parsed.versions.push_back(std::move(version));
  }
  return parsed;
}

void insert_version(store::Database& db, const StoredVersion& v) {
  db.prepare("INSERT INTO resume_versions (id, resume_id, revision, content, created_at) VALUES (?1, ?2, ?3, ?4, ?5)")
      .bind(1, v.id).bind(2, v.resume_id).bind(3, v.revision).bind(4, v.content.dump()).bind(5, v.created_at)
      .run();
}

// Keeps the 20 highest seq per resume_id across all résumés. A résumé with 23 versions loses its 3
// oldest.
void prune_versions(store::Database& db) {
  db.prepare(R"sql(
DELETE FROM resume_versions WHERE seq IN (
  SELECT seq FROM (
    SELECT seq, ROW_NUMBER() OVER (PARTITION BY resume_id ORDER BY seq DESC) AS newest FROM resume_versions)
  WHERE newest > ?1)
)sql")
      .bind(1, static_cast<std::int64_t>(kVersionsKept))
      .run();
}

}  // namespace

// Content members are placed at the top level beside id, name and the others. Revision is left
// out; export_resumes adds it.
json resume_record(const StoredResume& r) {
  json record = {{"id", r.id}, {"name", r.name}, {"template", r.template_id}, {"theme", r.theme},
                 {"isDefault", r.is_default}};
  for (const auto& [key, value] : r.content.items()) record[key] = value;
  record["createdAt"] = r.created_at;
  record["updatedAt"] = r.updated_at;
  return record;
}

json list_resumes(store::Database& db) {
  // The default résumé comes first, then the most recently updated.
  return db.read([&] {
    auto stmt = db.prepare(std::string("SELECT ") + kColumns +
                           " FROM resumes ORDER BY is_default DESC, updated_at DESC, rowid DESC");
    json list = json::array();
    while (stmt.step()) list.push_back(resume_record(resume_from(stmt)));
    return list;
  });
}

StoredResume load_resume(store::Database& db, std::string_view id) {
  auto found = db.read([&] { return find_resume(db, id); });
  if (!found) throw resume_not_found();
  return *found;
}

// Name and content problems are collected and refused together. Template and theme then refuse on
// the first bad value. A false isDefault needs no check here, because a new résumé holds no flag
// yet.
StoredResume create_resume(store::Database& db, const json& body, const json& profile) {
  if (!body.is_object()) throw rejected_fields({{"resume", "must be an object"}});
  FieldErrors errors;
  StoredResume r;
  r.name = read_resume_name(body.contains("name") ? body["name"] : json(), errors);
  r.content = read_resume_content(body, errors);
  refuse_if(errors);
  const json* template_value = member(body, "template");
  r.template_id = template_value == nullptr || template_value->is_null()
                      ? std::string(kDefaultResumeTemplate)
                      : require_one_of(*template_value, "template", kResumeTemplates);
  const json* theme = member(body, "theme");
  r.theme = theme == nullptr || theme->is_null() ? "light" : require_one_of(*theme, "theme", kResumeThemes);
  check_unique_flag_rule(body, false);
  // Empty personal info is filled from the profile, passed through the same reader so it is
  // cleaned and capped.
  if (r.content["personalInfo"].empty()) {
    FieldErrors ignored;  // the profile has its own limits; anything it holds fits these
    r.content["personalInfo"] = read_resume_content({{"personalInfo", personal_info_from_profile(profile)}}, ignored)
                                    ["personalInfo"];
  }
  r.id = new_uuid();
  r.created_at = r.updated_at = iso_now();
  db.transaction([&] {
    // The default is decided inside the transaction, so the first résumé ever created always
    // becomes the default.
    r.is_default = asks_default(body) || !has_default(db);
    // The old default is cleared before the insert so the partial unique index never sees two rows
    // flagged.
    if (r.is_default) db.exec("UPDATE resumes SET is_default = 0 WHERE is_default = 1");
    insert_resume(db, r);
    record_action(db, ActionKind::resume_generated);
    index_resume(db, r);
  });
  return r;
}

StoredResume update_resume(store::Database& db, std::string_view id, const json& body) {
  if (!body.is_object()) throw rejected_fields({{"resume", "must be an object"}});
  FieldErrors errors;
  // Content is replaced wholesale: a member missing from the body reads as empty and clears the
  // stored one. Name, template and theme keep their stored values when absent or null.
  json content = read_resume_content(body, errors);
  std::optional<std::string> name;
  if (const json* sent = member(body, "name"); sent != nullptr && !sent->is_null())
    name = read_resume_name(*sent, errors);
  refuse_if(errors);
  std::optional<std::string> template_id, theme;
  if (const json* sent = member(body, "template"); sent != nullptr && !sent->is_null())
    template_id = require_one_of(*sent, "template", kResumeTemplates);
  if (const json* sent = member(body, "theme"); sent != nullptr && !sent->is_null())
    theme = require_one_of(*sent, "theme", kResumeThemes);
  return db.transaction([&] {
    auto found = find_resume(db, id);
    if (!found) throw resume_not_found();
    StoredResume r = std::move(*found);
    // Checked against the stored flag inside the transaction, so a concurrent change of default is
    // seen.
    check_unique_flag_rule(body, r.is_default);
    if (name) r.name = *name;
    if (template_id) r.template_id = *template_id;
    if (theme) r.theme = *theme;
    r.content = std::move(content);
    // A new revision makes any in-flight rewrite or stored analysis read at the old one stale.
    r.revision += 1;
    r.updated_at = iso_now();
    db.prepare(R"sql(
UPDATE resumes SET name = ?2, template = ?3, theme = ?4, content = ?5, revision = ?6, updated_at = ?7 WHERE id = ?1
)sql")
        .bind(1, r.id).bind(2, r.name).bind(3, r.template_id).bind(4, r.theme).bind(5, r.content.dump())
        .bind(6, r.revision).bind(7, r.updated_at)
        .run();
    // Only a true request for a résumé that is not yet the default moves the flag.
    if (asks_default(body) && !r.is_default) {
      make_default(db, r.id);
      r.is_default = true;
    }
    record_action(db, ActionKind::resume_generated);
    index_resume(db, r);
    return r;
  });
}

StoredResume save_rewritten_resume(store::Database& db, std::string_view id, std::int64_t read_revision,
                                   const json& content) {
  return db.transaction([&] {
    auto found = find_resume(db, id);
    if (!found) throw resume_not_found();
    StoredResume r = std::move(*found);
    // A write made since the rewrite started would be overwritten, so the rewrite is refused with
    // a conflict.
    if (r.revision != read_revision)
      throw Refusal(RefusalKind::conflict, refusal_codes::conflict,
                    "The resume changed while it was being enhanced; run AI Enhance again.");
    // The version keeps the content and revision as they were before this rewrite, so it can be
    // restored later.
    insert_version(db, {new_uuid(), r.id, r.revision, r.content, iso_now()});
    prune_versions(db);
    r.content = content;
    r.revision += 1;
    r.updated_at = iso_now();
    db.prepare("UPDATE resumes SET content = ?2, revision = ?3, updated_at = ?4 WHERE id = ?1")
        .bind(1, r.id).bind(2, r.content.dump()).bind(3, r.revision).bind(4, r.updated_at)
        .run();
    record_action(db, ActionKind::resume_generated);
    index_resume(db, r);
    return r;
  });
}

void delete_resume(store::Database& db, std::string_view id) {
  db.transaction([&] {
    db.prepare("DELETE FROM resumes WHERE id = ?1").bind(1, id).run();
    // No row deleted means the id was unknown, and it is refused as not found.
    if (db.changes() == 0) throw resume_not_found();
    index_remove(db, kIndexType, id);
    // If the deleted résumé was the default, the flag passes to the most recently updated one
    // left.
    ensure_default(db);
  });
}

ResumeCounts resume_counts(store::Database& db) {
  return db.read([&] {
    auto stmt = db.prepare("SELECT COUNT(*), MAX(updated_at) FROM resumes");
    ResumeCounts counts;
    if (stmt.step()) {
      counts.count = stmt.integer(0);
      // MAX over no rows is NULL, so last_updated stays unset when there are no résumés.
      if (!stmt.is_null(1)) counts.last_updated = stmt.text(1);
    }
    return counts;
  });
}

json export_resumes(store::Database& db) {
  return db.read([&]() -> json {
    json resumes = json::array();
    // Exported oldest first, each record carrying its revision so an import can restore it.
    auto r = db.prepare(std::string("SELECT ") + kColumns + " FROM resumes ORDER BY created_at, rowid");
    while (r.step()) {
      const StoredResume resume = resume_from(r);
      json record = resume_record(resume);
      record["revision"] = resume.revision;
      resumes.push_back(std::move(record));
    }
    json versions = json::array();
    auto v = db.prepare("SELECT id, resume_id, revision, content, created_at FROM resume_versions ORDER BY seq");
    while (v.step())
      versions.push_back({{"id", v.text(0)},
                          {"resumeId", v.text(1)},
                          {"revision", v.integer(2)},
                          {"content", json::parse(v.text(3), nullptr, false)},
                          {"createdAt", v.text(4)}});
    return {{"version", kResumeExportVersion}, {"resumes", std::move(resumes)}, {"versions", std::move(versions)}};
  });
}

// Reports the document's problems without writing anything.
FieldErrors validate_resumes_export(const json& document, const std::string& path) {
  return section_problems(document, path, parse_resumes);
}

void import_resumes(store::Database& db, const json& document) {
  ResumesDocument parsed = parse_section_or_refuse(document, "resumes", parse_resumes);
  // One default: the first one the backup marks, else (below) the most recently updated.
  bool default_taken = false;
  for (auto& r : parsed.resumes) {
    r.is_default = r.is_default && !default_taken;
    default_taken = default_taken || r.is_default;
  }
  db.transaction([&] {
    // Versions and analyses are deleted before the résumés they refer to. Analyses are not part of
    // the backup and are lost.
    db.exec("DELETE FROM resume_versions; DELETE FROM resume_analyses; DELETE FROM resumes;");
    index_clear_type(db, kIndexType);
    for (const auto& r : parsed.resumes) {
      insert_resume(db, r);
      index_resume(db, r);
    }
    for (const auto& v : parsed.versions) insert_version(db, v);
    prune_versions(db);
    ensure_default(db);
  });
}

namespace {
// Unlike the one in score.cpp, this skips empty strings and puts the line break before each text,
// so there is no leading or trailing break.
void gather_texts(const nlohmann::json& value, std::string& out) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text.empty()) return;
    if (!out.empty()) out += '\n';
    out += text;
  } else if (value.is_array() || value.is_object()) {
    for (const auto& item : value) gather_texts(item, out);
  }
}
}  // namespace

// Name "Main" and a summary "Hi" give "Main\nHi". With an empty name, the first text has no
// leading line break.
std::string resume_plain_text(const StoredResume& resume) {
  std::string text = resume.name;
  gather_texts(resume.content, text);
  return text;
}

}  // namespace tully::domain
