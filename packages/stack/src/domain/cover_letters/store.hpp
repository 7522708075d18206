// Stored cover letters (cover_letters_schema.hpp). Every change is one transaction together with its action-log
// entry (record_action) and its search-index entry, so a killed stack leaves each change whole or absent. Records are
// built as nlohmann::ordered_json so `content` is answered in the order it was sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/cover_letters/record.hpp"
#include "domain/gamification/clock.hpp"
#include "store/database.hpp"

namespace tully::domain {

struct LetterGeneration {
  std::string provider, model, generated_at;
};

struct StoredLetter {
  std::string id;
  std::string company, position, template_id;
  nlohmann::ordered_json content = nlohmann::ordered_json::object();
  nlohmann::ordered_json job_info = nlohmann::ordered_json::object();
  nlohmann::ordered_json personal_info = nlohmann::ordered_json::object();
  nlohmann::ordered_json company_research = nlohmann::ordered_json::object();
  std::optional<LetterGeneration> generation;
  std::string created_at, updated_at;
  std::string last_logged_day;  // the local day a save last logged cover_letter_updated
};

// {id, company, position, template, content, jobInfo, personalInfo, companyResearch, generation?, createdAt,
// updatedAt}; generation is {provider, model, generatedAt}.
nlohmann::ordered_json cover_letter_record(const StoredLetter& letter);

// Newest createdAt first.
nlohmann::ordered_json list_cover_letters(store::Database& db);
// Refuses (not_found, "Cover letter not found") an unknown id.
StoredLetter load_cover_letter(store::Database& db, std::string_view id);

// POST: {company, position, template?, content?, jobInfo?, personalInfo?, companyResearch?}, checked as a save is;
// company and position are required. Logs cover_letter_generated (+30 XP) with the write.
StoredLetter create_cover_letter(store::Database& db, const nlohmann::ordered_json& body);
// Stores a letter built elsewhere (a generated one: fields already checked; id and times are set here) with its
// cover_letter_generated reward.
StoredLetter insert_new_letter(store::Database& db, StoredLetter letter);
// PUT: replaces the members it is given (content whole; jobInfo, personalInfo and companyResearch whole) and keeps
// the others; sets updatedAt. Logs cover_letter_updated (0 XP) when no save of this letter logged on `now`'s local day.
StoredLetter update_cover_letter(store::Database& db, std::string_view id, const nlohmann::ordered_json& body,
                                 TimePoint now = Clock::now());
// Removes the letter and its search entry; earned XP stays.
void delete_cover_letter(store::Database& db, std::string_view id);

std::int64_t cover_letter_count(store::Database& db);

// The most recently updated letter for this company and position (trimmed, ASCII case folded), if any.
std::optional<StoredLetter> find_letter_for_role(store::Database& db, std::string_view company,
                                                 std::string_view position);

// The backup section: {"version": 1, "coverLetters": [record + "sectionOrder"]}. A backup document's objects lose
// their member order, so each letter lists its section names in order beside its content.
inline constexpr int kCoverLetterExportVersion = 1;
nlohmann::json export_cover_letters(store::Database& db);
FieldErrors validate_cover_letters_export(const nlohmann::json& document, const std::string& path);
// Replaces every letter and rebuilds their search entries.
void import_cover_letters(store::Database& db, const nlohmann::json& document);

}  // namespace tully::domain
