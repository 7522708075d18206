/*
 * Moves all progression state to and from one JSON document. Export reads every table inside one
 * db.read and writes it out. Import first runs parse_document, which checks the whole document,
 * throws a Refusal at the first bad member and collects the values into a Parsed. Only then,
 * inside one transaction, does it clear the tables and write them back through the progress store.
 * validate_gamification_state runs the same parse without writing and turns the Refusal into a
 * field error.
 */
#include "domain/gamification/transfer.hpp"

#include <limits>
#include <set>
#include <string>

#include "util/refusal.hpp"

namespace tully::domain {

using nlohmann::json;

namespace {

constexpr std::string_view kSection = "gamification";

// Problems name the member by its path inside the section ("gamification.actions[3].timestamp").
[[noreturn]] void reject(const std::string& path, const std::string& problem) {
  // An empty path names the section itself. For example, a path of "progress.xp" gives the field
  // "gamification.progress.xp".
  const std::string field = std::string(kSection) + (path.empty() ? "" : "." + path);
  throw Refusal(RefusalKind::invalid, refusal_codes::invalid_field, field + " " + problem,
                {{"errors", json::array({{{"field", field}, {"message", problem}}})}});
}

std::string join(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }

// The record is checked to be an object before the lookup, so a list element that is not an object
// is reported under the element's own path, such as "actions[2]".
const json& member_of(const json& record, const char* key, const std::string& path) {
  if (!record.is_object()) reject(path, "must be an object");
  auto it = record.find(key);
  if (it == record.end()) reject(join(path, key), "is missing");
  return *it;
}

std::int64_t whole_number(const json& record, const char* key, const std::string& path) {
  // Values that are not integers, such as 2.5 or "3", and negative values are refused.
  const json& value = member_of(record, key, path);
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0)
    reject(join(path, key), "must be a whole number, 0 or more");
  return value.get<std::int64_t>();
}

// allow_empty is true only for lastActiveDate, because a streak has no last active date before its
// first action. Every other day member must parse as a date.
std::string day_text(const json& record, const char* key, const std::string& path, bool allow_empty) {
  const json& value = member_of(record, key, path);
  if (!value.is_string()) reject(join(path, key), "must be a date (YYYY-MM-DD)");
  const auto& text = value.get_ref<const std::string&>();
  if (!(allow_empty && text.empty()) && !parse_date(text)) reject(join(path, key), "must be a date (YYYY-MM-DD)");
  return text;
}

std::string instant_text(const json& record, const char* key, const std::string& path) {
  const json& value = member_of(record, key, path);
  if (!value.is_string() || !parse_iso_utc(value.get_ref<const std::string&>()))
    reject(join(path, key), "must be an ISO-8601 UTC time");
  return value.get<std::string>();
}

std::string short_text(const json& record, const char* key, const std::string& path) {
  const json& value = member_of(record, key, path);
  // The 1 to 100 limit counts bytes of the string, not characters.
  if (!value.is_string() || value.get_ref<const std::string&>().empty() ||
      value.get_ref<const std::string&>().size() > 100)
    reject(join(path, key), "must be a text of 1 to 100 characters");
  return value.get<std::string>();
}

const json& list_of(const json& document, const char* key) {
  const json& value = member_of(document, key, "");
  if (!value.is_array()) reject(key, "must be a list");
  return value;
}

struct Parsed {
  StoredProgress progress;
  Counters counters;
  std::vector<LogEntry> actions;
  std::vector<UnlockedAchievement> achievements;
  std::vector<ChallengeClaim> claims;
};

// Each check throws at the first problem, so a bad document reports exactly one member.
Parsed parse_document(const json& document) {
  if (!document.is_object()) reject("", "must be an object");
  const json& version = member_of(document, "version", "");
  // The comparison is between JSON values, so a string "1" does not match the integer version.
  if (version != kGamificationExportVersion)
    reject("version", "must be " + std::to_string(kGamificationExportVersion));

  Parsed parsed;
  const json& progress = member_of(document, "progress", "");
  parsed.progress.xp = whole_number(progress, "xp", "progress");
  // The value is clamped to the int maximum because Streak holds ints. For example, 3000000000
  // becomes 2147483647 instead of wrapping around.
  parsed.progress.streak.current = static_cast<int>(
      std::min<std::int64_t>(whole_number(progress, "currentStreak", "progress"), std::numeric_limits<int>::max()));
  parsed.progress.streak.longest = static_cast<int>(
      std::min<std::int64_t>(whole_number(progress, "longestStreak", "progress"), std::numeric_limits<int>::max()));
  parsed.progress.streak.last_active_date = day_text(progress, "lastActiveDate", "progress", true);

  const json& counters = member_of(document, "counters", "");
  if (!counters.is_object()) reject("counters", "must be an object");
  for (const auto& [name, value] : counters.items()) {
    if (name.empty() || name.size() > 100) reject("counters", "has a name that is not 1 to 100 characters");
    // whole_number looks the name up again in the counters object so that a bad value is reported
    // under "counters.<name>".
    parsed.counters[name] = whole_number(counters, name.c_str(), "counters");
  }

  const json& actions = list_of(document, "actions");
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const std::string path = "actions[" + std::to_string(i) + "]";
    const std::string action = short_text(actions[i], "action", path);
    // The category is derived from the action name and is not read from the document, matching how
    // the store reads the log.
    LogEntry entry{action, std::string(category_of_action(action)), whole_number(actions[i], "xp", path),
                   instant_text(actions[i], "timestamp", path), day_text(actions[i], "localDay", path, false)};
    parsed.actions.push_back(std::move(entry));
  }
  const json& achievements = list_of(document, "achievements");
  for (std::size_t i = 0; i < achievements.size(); ++i) {
    const std::string path = "achievements[" + std::to_string(i) + "]";
    parsed.achievements.push_back({short_text(achievements[i], "id", path),
                                   instant_text(achievements[i], "unlockedAt", path),
                                   day_text(achievements[i], "localDay", path, false),
                                   whole_number(achievements[i], "xpReward", path)});
  }
  // Duplicates are refused here because the achievements table is keyed by id, and a duplicate
  // would otherwise fail only after the import had already started writing.
  std::set<std::string> achievement_ids;
  for (const auto& a : parsed.achievements)
    if (!achievement_ids.insert(a.id).second) reject("achievements", "lists " + a.id + " twice");

  const json& claims = list_of(document, "challengeClaims");
  for (std::size_t i = 0; i < claims.size(); ++i) {
    const std::string path = "challengeClaims[" + std::to_string(i) + "]";
    parsed.claims.push_back({day_text(claims[i], "day", path, false), short_text(claims[i], "challengeId", path),
                             instant_text(claims[i], "completedAt", path), whole_number(claims[i], "xpReward", path)});
  }
  // Day and challenge together form the claims table's key, so each pair may appear only once.
  std::set<std::pair<std::string, std::string>> claimed;
  for (const auto& c : parsed.claims)
    if (!claimed.insert({c.local_day, c.challenge_id}).second)
      reject("challengeClaims", "lists " + c.challenge_id + " twice for " + c.local_day);
  return parsed;
}

}  // namespace

json export_gamification_state(store::Database& db) {
  return db.read([&]() -> json {
    const StoredProgress progress = load_progress(db);
    json counters = json::object();
    for (const auto& [name, value] : load_counters(db)) counters[name] = value;
    json actions = json::array();
    for (const auto& e : all_log_entries(db))
      actions.push_back({{"action", e.action}, {"xp", e.xp}, {"timestamp", e.timestamp}, {"localDay", e.local_day}});
    json achievements = json::array();
    for (const auto& a : load_unlocked_achievements(db))
      achievements.push_back(
          {{"id", a.id}, {"unlockedAt", a.unlocked_at}, {"localDay", a.local_day}, {"xpReward", a.xp_reward}});
    json claims = json::array();
    for (const auto& c : claims_since(db, ""))
      claims.push_back({{"day", c.local_day},
                        {"challengeId", c.challenge_id},
                        {"completedAt", c.completed_at},
                        {"xpReward", c.xp_reward}});
    return {
        {"version", kGamificationExportVersion},
        {"progress",
         {{"xp", progress.xp},
          {"currentStreak", progress.streak.current},
          {"longestStreak", progress.streak.longest},
          {"lastActiveDate", progress.streak.last_active_date}}},
        {"counters", std::move(counters)},
        {"actions", std::move(actions)},
        {"achievements", std::move(achievements)},
        {"challengeClaims", std::move(claims)},
    };
  });
}

void import_gamification_state(store::Database& db, const json& document) {
  // Parsing happens before the transaction, so a bad document throws before
  // clear_gamification_tables runs and the stored state is left as it was.
  const Parsed parsed = parse_document(document);
  db.transaction([&] {
    clear_gamification_tables(db);
    save_progress(db, parsed.progress);
    // The counters table has just been emptied, so each add sets the counter to its imported
    // value.
    for (const auto& [name, value] : parsed.counters) add_to_counter(db, name, value);
    // append_log_entry also trims, so a document with more than kStoredLogLimit actions keeps only
    // the newest ones.
    for (const auto& entry : parsed.actions) append_log_entry(db, entry);
    for (const auto& a : parsed.achievements) insert_unlocked_achievement(db, a);
    for (const auto& c : parsed.claims) insert_claim(db, c);
  });
}

FieldErrors validate_gamification_state(const json& document, const std::string& path) {
  try {
    parse_document(document);
    return {};
  } catch (const Refusal& refusal) {
    // Every Refusal thrown by parse_document comes from reject, which always puts one entry in
    // errors.
    const json& first = refusal.details["errors"][0];
    const std::string field = first["field"];
    // The "gamification" prefix is replaced by `path`. For example,
    // "gamification.actions[3].timestamp" under a path P becomes P followed by
    // ".actions[3].timestamp".
    return {{path + field.substr(kSection.size()), first["message"]}};
  }
}

}  // namespace tully::domain
