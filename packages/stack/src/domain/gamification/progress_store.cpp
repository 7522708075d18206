/*
 * Reads and writes the progression tables with one prepared statement per call and opens no
 * transaction, so each call joins whatever transaction the caller has open. The progress row is
 * read with zero defaults when absent and written as an upsert on id 1. Counters are upserted by
 * adding a delta. The action log is appended and then trimmed to the newest kStoredLogLimit rows
 * by seq. Readers return rows in a fixed order (by seq, by day and action, by unlock time) so that
 * summaries and exports come out the same each time.
 */
#include "domain/gamification/progress_store.hpp"

namespace tully::domain {

namespace {

// Columns are expected in the order action, xp, occurred_at, local_day, which is the order both
// log queries below select.
std::vector<LogEntry> read_entries(store::Statement& statement) {
  std::vector<LogEntry> entries;
  while (statement.step()) {
    std::string action = statement.text(0);
    std::string category(category_of_action(action));  // derived, so a re-filed action never disagrees
    entries.push_back({std::move(action), std::move(category), statement.integer(1), statement.text(2),
                       statement.text(3)});
  }
  return entries;
}

}  // namespace

StoredProgress load_progress(store::Database& db) {
  auto statement =
      db.prepare("SELECT xp, current_streak, longest_streak, last_active_date FROM gamification_progress WHERE id = 1");
  StoredProgress progress;
  // With no row yet (before the first action, or after clear_gamification_tables), the
  // StoredProgress defaults stand: 0 XP, 0 streaks and an empty last active date.
  if (statement.step()) {
    progress.xp = statement.integer(0);
    progress.streak.current = static_cast<int>(statement.integer(1));
    progress.streak.longest = static_cast<int>(statement.integer(2));
    progress.streak.last_active_date = statement.text(3);
  }
  return progress;
}

void save_progress(store::Database& db, const StoredProgress& progress) {
  // An upsert on the single allowed id, so the first save creates the row and every later save
  // overwrites all four values.
  db.prepare(
        "INSERT INTO gamification_progress (id, xp, current_streak, longest_streak, last_active_date) "
        "VALUES (1, ?1, ?2, ?3, ?4) ON CONFLICT (id) DO UPDATE SET xp = ?1, current_streak = ?2, "
        "longest_streak = ?3, last_active_date = ?4")
      .bind(1, progress.xp)
      .bind(2, progress.streak.current)
      .bind(3, progress.streak.longest)
      .bind(4, progress.streak.last_active_date)
      .run();
}

Counters load_counters(store::Database& db) {
  auto statement = db.prepare("SELECT name, value FROM gamification_counters ORDER BY name");
  Counters counters;
  while (statement.step()) counters[statement.text(0)] = statement.integer(1);
  return counters;
}

void add_to_counter(store::Database& db, std::string_view name, std::int64_t delta) {
  // The delta is added to the stored value, and a name seen for the first time starts at the
  // delta. For example, two calls with +1 on a new name leave 2.
  db.prepare(
        "INSERT INTO gamification_counters (name, value) VALUES (?1, ?2) "
        "ON CONFLICT (name) DO UPDATE SET value = value + ?2")
      .bind(1, name)
      .bind(2, delta)
      .run();
}

void append_log_entry(store::Database& db, const LogEntry& entry) {
  db.prepare("INSERT INTO gamification_actions (action, xp, occurred_at, local_day) VALUES (?1, ?2, ?3, ?4)")
      .bind(1, entry.action)
      .bind(2, entry.xp)
      .bind(3, entry.timestamp)
      .bind(4, entry.local_day)
      .run();
  // Keeps only rows within kStoredLogLimit of the newest seq. Seq values are unique, so at most
  // that many rows remain. For example, with a newest seq of 1050 and a limit of 1000, every row
  // with seq 50 or below is deleted.
  db.prepare("DELETE FROM gamification_actions WHERE seq <= (SELECT MAX(seq) FROM gamification_actions) - ?1")
      .bind(1, kStoredLogLimit)
      .run();
}

std::vector<ActionTally> tally_actions(store::Database& db, std::string_view first_day, std::string_view last_day) {
  // BETWEEN compares the day texts as strings, which follows calendar order for fixed-width
  // YYYY-MM-DD days. Both ends are inclusive.
  auto statement = db.prepare(
      "SELECT action, local_day, COUNT(*), SUM(xp) FROM gamification_actions WHERE local_day BETWEEN ?1 AND ?2 "
      "GROUP BY local_day, action ORDER BY local_day, action");
  statement.bind(1, first_day).bind(2, last_day);
  std::vector<ActionTally> tallies;
  while (statement.step())
    tallies.push_back({statement.text(0), statement.text(1), statement.integer(2), statement.integer(3)});
  return tallies;
}

std::vector<std::string> active_days(store::Database& db, std::string_view first_day, std::string_view last_day) {
  auto statement = db.prepare(
      "SELECT DISTINCT local_day FROM gamification_actions WHERE local_day BETWEEN ?1 AND ?2 ORDER BY local_day");
  statement.bind(1, first_day).bind(2, last_day);
  std::vector<std::string> days;
  while (statement.step()) days.push_back(statement.text(0));
  return days;
}

std::vector<LogEntry> newest_log_entries(store::Database& db, int limit) {
  // The inner query takes the newest `limit` rows by seq, and the outer query puts them back in
  // oldest-first order.
  auto statement = db.prepare(
      "SELECT action, xp, occurred_at, local_day FROM (SELECT * FROM gamification_actions ORDER BY seq DESC LIMIT ?1) "
      "ORDER BY seq");
  statement.bind(1, limit);
  return read_entries(statement);
}

std::vector<LogEntry> all_log_entries(store::Database& db) {
  auto statement = db.prepare("SELECT action, xp, occurred_at, local_day FROM gamification_actions ORDER BY seq");
  return read_entries(statement);
}

std::vector<UnlockedAchievement> load_unlocked_achievements(store::Database& db) {
  // Rowid breaks ties between achievements unlocked at the same instant, so they keep their
  // insertion order.
  auto statement = db.prepare(
      "SELECT id, unlocked_at, local_day, xp_reward FROM gamification_achievements ORDER BY unlocked_at, rowid");
  std::vector<UnlockedAchievement> rows;
  while (statement.step())
    rows.push_back({statement.text(0), statement.text(1), statement.text(2), statement.integer(3)});
  return rows;
}

void insert_unlocked_achievement(store::Database& db, const UnlockedAchievement& unlocked) {
  db.prepare("INSERT INTO gamification_achievements (id, unlocked_at, local_day, xp_reward) VALUES (?1, ?2, ?3, ?4)")
      .bind(1, unlocked.id)
      .bind(2, unlocked.unlocked_at)
      .bind(3, unlocked.local_day)
      .bind(4, unlocked.xp_reward)
      .run();
}

std::vector<ChallengeClaim> claims_since(store::Database& db, std::string_view first_day) {
  // Export calls this with an empty first day to list every claim.
  auto statement = db.prepare(
      "SELECT local_day, challenge_id, completed_at, xp_reward FROM gamification_challenge_claims "
      "WHERE local_day >= ?1 ORDER BY local_day, completed_at, challenge_id");
  statement.bind(1, first_day);
  std::vector<ChallengeClaim> claims;
  while (statement.step())
    claims.push_back({statement.text(0), statement.text(1), statement.text(2), statement.integer(3)});
  return claims;
}

void insert_claim(store::Database& db, const ChallengeClaim& claim) {
  db.prepare(
        "INSERT INTO gamification_challenge_claims (local_day, challenge_id, completed_at, xp_reward) "
        "VALUES (?1, ?2, ?3, ?4)")
      .bind(1, claim.local_day)
      .bind(2, claim.challenge_id)
      .bind(3, claim.completed_at)
      .bind(4, claim.xp_reward)
      .run();
}

void clear_gamification_tables(store::Database& db) {
  // Deletes the rows of all five progression tables and opens no transaction of its own. Import
  // runs it inside its own transaction, before writing the new state.
  db.exec(
      "DELETE FROM gamification_progress; DELETE FROM gamification_counters; DELETE FROM gamification_actions; "
      "DELETE FROM gamification_achievements; DELETE FROM gamification_challenge_claims;");
}

}  // namespace tully::domain
