/*
 * Keeps cover letters in the cover_letters table, with their search-index entries and action-log
 * entries kept in step. Reads go through db.read. Each write goes through db.transaction, together
 * with its record_action and index calls, so the row and its side entries are written or dropped
 * together. letter_from turns a row selected with kColumns into a StoredLetter, and
 * cover_letter_record turns that into the API record. Export adds sectionOrder to each record
 * because plain json sorts object members. parse_letters checks a whole backup section and
 * rebuilds each content's order before import replaces every row.
 */
#include "domain/cover_letters/store.hpp"

#include <set>
#include <vector>

#include "domain/backup_fields.hpp"
#include "domain/chat/session_id.hpp"
#include "domain/cover_letters/text.hpp"
#include "domain/gamification/engine.hpp"
#include "domain/search/search_index.hpp"
#include "util/crypto.hpp"
#include "util/time.hpp"

namespace tully::domain {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// The index type used by upsert, remove and clear_type; all three must use the same value or
// entries go stale.
constexpr std::string_view kIndexType = "cover-letters";
// The column order is positional: letter_from reads columns 0–13 and insert_letter binds ?1–?14 in
// this order, so reordering here needs both changed.
constexpr const char* kColumns =
    "id, company, position, template, content, job_info, personal_info, company_research, generation_provider, "
    "generation_model, generated_at, created_at, updated_at, last_logged_day";

Refusal letter_not_found() {
  return Refusal(RefusalKind::not_found, refusal_codes::not_found, "Cover letter not found");
}

// Stored JSON is ours, but a damaged row must not take a list down: it reads as an empty object.
ordered_json stored_object(const std::string& text) {
  // Parsing without exceptions gives a discarded value on bad text; that, an array or any other
  // non-object becomes {}.
  ordered_json value = ordered_json::parse(text, nullptr, false);
  return value.is_object() ? value : ordered_json::object();
}

StoredLetter letter_from(store::Statement& s) {
  // generation starts as nullopt and is filled only when the provider column is not null.
  StoredLetter letter{s.text(0), s.text(1), s.text(2), s.text(3),
                      stored_object(s.text(4)), stored_object(s.text(5)), stored_object(s.text(6)),
                      stored_object(s.text(7)), std::nullopt, s.text(11), s.text(12), s.text(13)};
  // Only column 8 is tested, because insert_letter writes all three generation columns together,
  // either all set or all null.
  if (!s.is_null(8)) letter.generation = LetterGeneration{s.text(8), s.text(9), s.text(10)};
  return letter;
}

std::optional<StoredLetter> find_letter(store::Database& db, std::string_view id) {
  auto stmt = db.prepare(std::string("SELECT ") + kColumns + " FROM cover_letters WHERE id = ?1");
  stmt.bind(1, id);
  // No row gives nullopt; callers choose the refusal, such as load_cover_letter's not_found.
  if (!stmt.step()) return std::nullopt;
  return letter_from(stmt);
}

void index_letter(store::Database& db, const StoredLetter& letter) {
  // The index gets the position, the company and the content flattened by letter_text, the same
  // plain text the editor shows.
  index_upsert(db, {std::string(kIndexType), letter.id, letter.position, letter.company, letter_text(letter.content)});
}

void insert_letter(store::Database& db, const StoredLetter& l) {
  auto stmt = db.prepare(std::string("INSERT INTO cover_letters (") + kColumns +
                         ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
  // JSON members are stored as dump() text; for ordered_json that text keeps the content's member
  // order.
  stmt.bind(1, l.id).bind(2, l.company).bind(3, l.position).bind(4, l.template_id).bind(5, l.content.dump())
      .bind(6, l.job_info.dump()).bind(7, l.personal_info.dump()).bind(8, l.company_research.dump());
  if (l.generation) {
    stmt.bind(9, l.generation->provider).bind(10, l.generation->model).bind(11, l.generation->generated_at);
  } else {
    stmt.bind_null(9).bind_null(10).bind_null(11);
  }
  // New and imported letters bind an empty last_logged_day, so their first save on any day logs
  // cover_letter_updated.
  stmt.bind(12, l.created_at).bind(13, l.updated_at).bind(14, l.last_logged_day).run();
}

// ---- backup -------------------------------------------------------------------------------------------------------

std::string uuid_member(const json& record, const char* key, const std::string& path) {
  const json& value = section_member(record, key, path);
  // A non-text value or a text that is not a UUID both give "must be a UUID" at path.key.
  if (!value.is_string() || !is_uuid(value.get_ref<const std::string&>()))
    throw SectionProblem{join_path(path, key), "must be a UUID"};
  return value.get<std::string>();
}

std::string role_member(const json& record, const char* key, const std::string& path) {
  FieldErrors errors;
  // Copied into ordered_json because read_role_text takes that type.
  const ordered_json value = section_member(record, key, path);
  std::string text = read_role_text(&value, key, errors);
  // Only the first message is kept; read_role_text adds at most one error per call.
  if (!errors.empty()) throw SectionProblem{join_path(path, key), errors.front().message};
  return text;
}

ordered_json object_member(const json& record, const char* key, const std::string& path) {
  auto it = record.find(key);
  // An absent or null member becomes {}, the same as StoredLetter's defaults.
  if (it == record.end() || it->is_null()) return ordered_json::object();
  if (!it->is_object()) throw SectionProblem{join_path(path, key), "must be an object"};
  return ordered_json(*it);
}

// The content in the order `sectionOrder` gives (a backup's objects are sorted), checked as a save checks it.
ordered_json ordered_content(const json& record, const std::string& path) {
  const json& content = section_member(record, "content", path);
  if (!content.is_object()) throw SectionProblem{join_path(path, "content"), "must be an object"};
  ordered_json ordered = ordered_json::object();
  auto order = record.find("sectionOrder");
  // Without sectionOrder, content keeps the sorted order that plain json gave it.
  if (order == record.end()) {
    ordered = ordered_json(content);
  } else {
    const std::string order_path = join_path(path, "sectionOrder");
    // The size check here, plus the contains and no-repeat checks below, make the order list a
    // permutation of the content's keys. With content {a, b}, ["b"] fails on size and ["b","b"]
    // fails on the repeat.
    if (!order->is_array() || order->size() != content.size())
      throw SectionProblem{order_path, "must list every section of content once"};
    for (const auto& name : *order) {
      if (!name.is_string() || !content.contains(name.get<std::string>()) || ordered.contains(name.get<std::string>()))
        throw SectionProblem{order_path, "must list every section of content once"};
      // Members are inserted in the list's order, which ordered_json keeps.
      ordered[name.get<std::string>()] = ordered_json(content.at(name.get<std::string>()));
    }
  }
  FieldErrors errors;
  // The content passes the same checks as a save, on the reordered map; only the first error
  // becomes the SectionProblem.
  check_letter_content(ordered, join_path(path, "content"), errors);
  if (!errors.empty()) throw SectionProblem{errors.front().field, errors.front().message};
  return ordered;
}

std::optional<LetterGeneration> generation_member(const json& record, const std::string& path) {
  auto it = record.find("generation");
  // An absent or null generation stays nullopt, which insert_letter writes as three null columns.
  if (it == record.end() || it->is_null()) return std::nullopt;
  const std::string at = join_path(path, "generation");
  return LetterGeneration{section_text(*it, "provider", at, 100), section_text(*it, "model", at, 300),
                          section_instant(*it, "generatedAt", at)};
}

std::vector<StoredLetter> parse_letters(const json& document) {
  if (!document.is_object()) throw SectionProblem{"", "must be an object"};
  section_version(document, kCoverLetterExportVersion);
  std::vector<StoredLetter> letters;
  std::set<std::string> ids;
  const json& list = section_list(document, "coverLetters", "");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string path = index_path("coverLetters", i);
    const json& r = list[i];
    if (!r.is_object()) throw SectionProblem{path, "must be an object"};
    const json& template_value = section_member(r, "template", path);
    bool known = false;
    // The template must be a text equal to one of the five; a non-text never matches, and unlike
    // create there is no default.
    for (auto name : kCoverLetterTemplates) known = known || (template_value.is_string() && template_value == name);
    if (!known) throw SectionProblem{join_path(path, "template"), "is not a known template"};
    // A braced list is evaluated left to right, so the first failing member in this order (id,
    // company, position, …) is the one reported. last_logged_day starts empty, so the first save
    // after import logs.
    StoredLetter letter{uuid_member(r, "id", path),
                        role_member(r, "company", path),
                        role_member(r, "position", path),
                        template_value.get<std::string>(),
                        ordered_content(r, path),
                        object_member(r, "jobInfo", path),
                        object_member(r, "personalInfo", path),
                        object_member(r, "companyResearch", path),
                        generation_member(r, path),
                        section_instant(r, "createdAt", path),
                        section_instant(r, "updatedAt", path),
                        ""};
    // Ids are checked against those earlier in the list only after the record has fully parsed; a
    // repeat refuses the whole section.
    if (!ids.insert(letter.id).second) throw SectionProblem{path, "repeats the cover letter " + letter.id};
    letters.push_back(std::move(letter));
  }
  return letters;
}

}  // namespace

ordered_json cover_letter_record(const StoredLetter& l) {
  ordered_json record = {{"id", l.id},
                         {"company", l.company},
                         {"position", l.position},
                         {"template", l.template_id},
                         {"content", l.content},
                         {"jobInfo", l.job_info},
                         {"personalInfo", l.personal_info},
                         {"companyResearch", l.company_research}};
  // generation is added only when present, between companyResearch and the timestamps, keeping the
  // documented member order.
  if (l.generation)
    record["generation"] = {{"provider", l.generation->provider},
                            {"model", l.generation->model},
                            {"generatedAt", l.generation->generated_at}};
  record["createdAt"] = l.created_at;
  record["updatedAt"] = l.updated_at;
  return record;
}

ordered_json list_cover_letters(store::Database& db) {
  return db.read([&] {
    auto stmt = db.prepare(std::string("SELECT ") + kColumns +
                           " FROM cover_letters ORDER BY created_at DESC, rowid DESC");
    ordered_json list = ordered_json::array();
    while (stmt.step()) list.push_back(cover_letter_record(letter_from(stmt)));
    return list;
  });
}

StoredLetter load_cover_letter(store::Database& db, std::string_view id) {
  auto found = db.read([&] { return find_letter(db, id); });
  // The not_found refusal is thrown after the read has finished.
  if (!found) throw letter_not_found();
  return *found;
}

StoredLetter create_cover_letter(store::Database& db, const ordered_json& body) {
  // A body that is not an object is refused under "coverLetter" before any field is looked at.
  if (!body.is_object()) throw rejected_fields({{"coverLetter", "must be an object"}});
  FieldErrors errors;
  // Company and position are required here; read_letter_fields checks them when sent.
  for (const char* key : {"company", "position"}) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) errors.push_back({key, "required, a text of 2 to 200 characters"});
  }
  // Refused before the other fields are read: a body with no company and bad content reports only
  // the missing company.
  if (!errors.empty()) throw rejected_fields(errors);
  LetterFields fields = read_letter_fields(body);
  StoredLetter letter;
  // Both members were sent and not null, and read_letter_fields would have thrown had either
  // failed, so both optionals hold values here.
  letter.company = *fields.company;
  letter.position = *fields.position;
  // With no template sent, "professional" is used.
  letter.template_id = fields.template_id.value_or(std::string(kDefaultCoverLetterTemplate));
  if (fields.content) letter.content = std::move(*fields.content);
  if (fields.job_info) letter.job_info = std::move(*fields.job_info);
  if (fields.personal_info) letter.personal_info = std::move(*fields.personal_info);
  if (fields.company_research) letter.company_research = std::move(*fields.company_research);
  return insert_new_letter(db, std::move(letter));
}

StoredLetter insert_new_letter(store::Database& db, StoredLetter letter) {
  // Any id, times or last_logged_day in the passed letter are overwritten. last_logged_day is
  // cleared so the letter's first save logs.
  letter.id = new_uuid();
  letter.created_at = letter.updated_at = iso_now();
  letter.last_logged_day.clear();
  // The row, the cover_letter_generated action and the index entry are written in one transaction.
  db.transaction([&] {
    insert_letter(db, letter);
    record_action(db, ActionKind::cover_letter_generated);
    index_letter(db, letter);
  });
  return letter;
}

StoredLetter update_cover_letter(store::Database& db, std::string_view id, const ordered_json& body, TimePoint now) {
  if (!body.is_object()) throw rejected_fields({{"coverLetter", "must be an object"}});
  // The body is checked before the transaction opens, so a bad body is refused without touching
  // the store.
  LetterFields fields = read_letter_fields(body);
  // today is `now`'s local date and is compared with the stored last_logged_day.
  const std::string today = format_date(local_date(now));
  return db.transaction([&] {
    auto found = find_letter(db, id);
    if (!found) throw letter_not_found();
    StoredLetter l = std::move(*found);
    // Only members the body sent replace stored ones; content and the three info objects are
    // replaced whole, not merged.
    if (fields.company) l.company = *fields.company;
    if (fields.position) l.position = *fields.position;
    if (fields.template_id) l.template_id = *fields.template_id;
    if (fields.content) l.content = std::move(*fields.content);
    if (fields.job_info) l.job_info = std::move(*fields.job_info);
    if (fields.personal_info) l.personal_info = std::move(*fields.personal_info);
    if (fields.company_research) l.company_research = std::move(*fields.company_research);
    l.updated_at = iso_time(now);
    // An empty or earlier day logs and records today; a second save on the same day does not log
    // again.
    const bool log_save = l.last_logged_day != today;
    if (log_save) l.last_logged_day = today;
    // id, created_at and the generation columns are left as they are.
    db.prepare(R"sql(
UPDATE cover_letters SET company = ?2, position = ?3, template = ?4, content = ?5, job_info = ?6, personal_info = ?7,
  company_research = ?8, updated_at = ?9, last_logged_day = ?10 WHERE id = ?1
)sql")
        .bind(1, l.id).bind(2, l.company).bind(3, l.position).bind(4, l.template_id).bind(5, l.content.dump())
        .bind(6, l.job_info.dump()).bind(7, l.personal_info.dump()).bind(8, l.company_research.dump())
        .bind(9, l.updated_at).bind(10, l.last_logged_day)
        .run();
    if (log_save) record_action(db, ActionKind::cover_letter_updated, now);
    // The index entry is rewritten on every save, even when no field changed.
    index_letter(db, l);
    return l;
  });
}

void delete_cover_letter(store::Database& db, std::string_view id) {
  db.transaction([&] {
    db.prepare("DELETE FROM cover_letters WHERE id = ?1").bind(1, id).run();
    // changes() is 0 when no row had this id, which turns an unknown id into not_found.
    if (db.changes() == 0) throw letter_not_found();
    index_remove(db, kIndexType, id);
  });
}

std::int64_t cover_letter_count(store::Database& db) {
  return db.read([&] {
    auto stmt = db.prepare("SELECT COUNT(*) FROM cover_letters");
    // COUNT(*) always yields one row; the 0 fallback covers a step that returns none.
    return stmt.step() ? stmt.integer(0) : 0;
  });
}

std::optional<StoredLetter> find_letter_for_role(store::Database& db, std::string_view company,
                                                 std::string_view position) {
  return db.read([&]() -> std::optional<StoredLetter> {
    // SQLite's lower() folds only ASCII letters, so "Éclair" and "éclair" do not match.
    auto stmt = db.prepare(std::string("SELECT ") + kColumns +
                           " FROM cover_letters WHERE lower(company) = lower(?1) AND lower(position) = lower(?2)"
                           " ORDER BY updated_at DESC, rowid DESC LIMIT 1");
    // The arguments are trimmed the same way stored values were trimmed when read.
    stmt.bind(1, trim_like_client(company)).bind(2, trim_like_client(position));
    if (!stmt.step()) return std::nullopt;
    return letter_from(stmt);
  });
}

json export_cover_letters(store::Database& db) {
  return db.read([&]() -> json {
    json letters = json::array();
    // The export lists the oldest letters first, with rowid breaking ties.
    auto stmt = db.prepare(std::string("SELECT ") + kColumns + " FROM cover_letters ORDER BY created_at, rowid");
    while (stmt.step()) {
      const StoredLetter letter = letter_from(stmt);
      // Converting to plain json sorts the content's members.
      json record = json(cover_letter_record(letter));
      json order = json::array();
      // So the section names are taken from the stored ordered content first.
      for (const auto& [name, value] : letter.content.items()) order.push_back(name);
      record["sectionOrder"] = std::move(order);
      letters.push_back(std::move(record));
    }
    return {{"version", kCoverLetterExportVersion}, {"coverLetters", std::move(letters)}};
  });
}

FieldErrors validate_cover_letters_export(const json& document, const std::string& path) {
  return section_problems(document, path, parse_letters);
}

void import_cover_letters(store::Database& db, const json& document) {
  // The whole section is parsed and checked before the transaction opens, so a bad document
  // refuses with nothing deleted.
  const std::vector<StoredLetter> letters = parse_section_or_refuse(document, "coverLetters", parse_letters);
  db.transaction([&] {
    // All letters and their index entries are cleared, then each parsed letter is inserted with
    // its entry, in one transaction.
    db.exec("DELETE FROM cover_letters");
    index_clear_type(db, kIndexType);
    for (const auto& letter : letters) {
      insert_letter(db, letter);
      index_letter(db, letter);
    }
  });
}

}  // namespace tully::domain
