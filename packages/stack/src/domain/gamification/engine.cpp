/*
 * Carries out progression. Recording actions, granting requested XP and claiming challenges each
 * run inside a database transaction, while the progress, achievement, challenge and summary
 * records are built inside reads. Every rewarded write goes through log_and_reward, which appends
 * a log entry, bumps actionsLogged, adds XP, advances the streak and unlocks achievements before
 * saving the progress row. Records are derived from stored progress, counters, unlock rows, claims
 * and per-day action tallies for the local day of the given instant.
 */
#include "domain/gamification/engine.hpp"

#include <algorithm>
#include <set>

#include "domain/gamification/achievements.hpp"
#include "domain/gamification/challenges.hpp"
#include "domain/gamification/xp_levels.hpp"
#include "util/time.hpp"

namespace tully::domain {

using nlohmann::json;

namespace {

// Used for the three refusals of a claim that is not allowed at this moment.
[[noreturn]] void refuse_conflict(std::string message) {
  throw Refusal(RefusalKind::conflict, refusal_codes::conflict, std::move(message));
}

constexpr std::string_view kActionsLogged = "actionsLogged";
constexpr std::string_view kChallengesCompleted = "challengesCompleted";
constexpr int kClaimHistoryDays = 30;  // how far back the progress record lists claimed challenges

std::int64_t counter_of(const Counters& counters, std::string_view name) {
  auto it = counters.find(name);
  return it == counters.end() ? 0 : it->second;
}

std::vector<ActionTally> tallies_between(store::Database& db, LocalDate first, LocalDate last) {
  return tally_actions(db, format_date(first), format_date(last));
}

// claims_since is given the day as its bound, and entries whose local_day differs are dropped,
// leaving only that day's claims.
std::vector<ChallengeClaim> claims_of_day(store::Database& db, LocalDate day) {
  const std::string text = format_date(day);
  auto claims = claims_since(db, text);
  std::erase_if(claims, [&](const ChallengeClaim& c) { return c.local_day != text; });
  return claims;
}

// Unlocks whatever the new state earns; an unlock's XP can earn a level achievement in turn, so repeat until
// nothing more is earned (the catalogue is finite, so this ends).
void unlock_earned_achievements(store::Database& db, StoredProgress& progress, TimePoint when) {
  std::set<std::string, std::less<>> unlocked;
  for (const auto& row : load_unlocked_achievements(db)) unlocked.insert(row.id);

  const LocalDate today = local_date(when);
  // Everything but XP stays fixed for the whole loop. Counters are loaded after the caller's
  // increments, so the action being recorded already counts.
  ProgressFacts facts;
  facts.counters = load_counters(db);
  facts.longest_streak = progress.streak.longest;
  facts.challenges_completed = counter_of(facts.counters, kChallengesCompleted);
  facts.challenges_completed_today = static_cast<std::int64_t>(claims_of_day(db, today).size());
  facts.action_local_hour = local_hour(when);
  for (;;) {
    // Refreshed on each pass so XP from the previous pass's unlocks can earn more. The unlocked
    // set keeps an achievement from being granted twice.
    facts.xp = progress.xp;
    const auto earned = newly_earned(facts, unlocked);
    if (earned.empty()) return;
    for (const auto* achievement : earned) {
      insert_unlocked_achievement(
          db, {std::string(achievement->id), iso_time(when), format_date(today), achievement->xp_reward});
      unlocked.insert(std::string(achievement->id));
      // Achievement XP goes only to the progress row and never to the log, which is why the
      // summaries add it back from the unlock rows.
      progress.xp += achievement->xp_reward;
    }
  }
}

// Order matters: the counter is bumped before achievements are checked, so counter-based
// achievements see this action. Progress is saved last, so action XP, the streak and any unlock XP
// land in one write.
void log_and_reward(store::Database& db, std::string_view action, std::int64_t xp, TimePoint when) {
  append_log_entry(db, make_log_entry(action, xp, when));
  add_to_counter(db, kActionsLogged, 1);
  StoredProgress progress = load_progress(db);
  progress.xp += xp;
  progress.streak = advance_streak(progress.streak, local_date(when));
  unlock_earned_achievements(db, progress, when);
  save_progress(db, progress);
}

// Progress is capped at the goal, so five saves toward a goal of 3 show 3. validUntil is the last
// millisecond of the local day.
json challenge_record(const Challenge& c, std::int64_t progress, bool completed, LocalDate day) {
  return {
      {"id", c.id},
      {"name", c.name},
      {"description", c.description},
      {"icon", c.icon},
      {"iconType", "emoji"},
      {"category", c.category},
      {"xpReward", c.xp_reward},
      {"completed", completed},
      {"progress", std::min(progress, c.goal)},
      {"goal", c.goal},
      {"validUntil", iso_time(end_of_local_day(day))},
  };
}

std::int64_t achievement_xp_since(store::Database& db, const std::string& first_day) {
  std::int64_t xp = 0;
  // Days are YYYY-MM-DD text, so string comparison orders them as dates.
  for (const auto& row : load_unlocked_achievements(db))
    if (row.local_day >= first_day) xp += row.xp_reward;
  return xp;
}

std::int64_t xp_of(const std::vector<ActionTally>& tallies) {
  std::int64_t xp = 0;
  for (const auto& t : tallies) xp += t.xp;
  return xp;
}

std::int64_t count_of(const std::vector<ActionTally>& tallies) {
  std::int64_t count = 0;
  for (const auto& t : tallies) count += t.count;
  return count;
}

// The longest run of consecutive days among ordered local days.
int longest_run_of_days(const std::vector<std::string>& days) {
  int longest = 0, run = 0;
  std::optional<LocalDate> previous;
  for (const auto& text : days) {
    const auto day = parse_date(text);
    if (!day) continue;
    // A day exactly one after the previous parsed day extends the run, and any other step starts a
    // new run of 1. Days 03, 04 and 06 give runs 1, 2 and 1, so the result is 2.
    run = (previous && days_between(*previous, *day) == 1) ? run + 1 : 1;
    longest = std::max(longest, run);
    previous = day;
  }
  return longest;
}

// Checks run in order: the challenge must be in today's set, not yet claimed today, and at its
// goal by today's tallies. The claim row and counter are written before log_and_reward, so
// achievements about challenges see this claim.
json claim_offered_challenge(store::Database& db, const Challenge& challenge, TimePoint now) {
  const LocalDate today = local_date(now);
  const auto todays = challenges_for_day(today);
  const bool offered = std::find(todays.begin(), todays.end(), &challenge) != todays.end();
  if (!offered)
    refuse_conflict("This challenge is not one of today's challenges.");

  for (const auto& claim : claims_of_day(db, today))
    if (claim.challenge_id == challenge.id)
      refuse_conflict("This challenge was already completed today.");

  const auto progress = challenge_progress(challenge, tallies_between(db, today, today));
  if (progress < challenge.goal)
    refuse_conflict("Challenge goal not reached yet (" + std::to_string(progress) + " / " +
                    std::to_string(challenge.goal) + ").");

  insert_claim(db, {format_date(today), std::string(challenge.id), iso_time(now), challenge.xp_reward});
  add_to_counter(db, kChallengesCompleted, 1);
  log_and_reward(db, kChallengeCompletedAction, challenge.xp_reward, now);
  return challenge_record(challenge, progress, true, today);
}

}  // namespace

// A rule with no counter only logs. Otherwise its counter, and any second counter, are bumped and
// the action goes through log_and_reward, all in one transaction.
void record_action(store::Database& db, ActionKind kind, TimePoint when) {
  const ActionRule& rule = action_rule(kind);
  db.transaction([&] {
    if (rule.counter.empty()) {
      // Log-only: the entry shows in the activity list and counts toward today's challenges; it earns no XP and
      // moves no counter, streak or achievement, so frequent saves change nothing else.
      append_log_entry(db, make_log_entry(rule.log_name, 0, when));
      return;
    }
    add_to_counter(db, rule.counter, 1);
    if (!rule.second_counter.empty()) add_to_counter(db, rule.second_counter, 1);
    log_and_reward(db, rule.log_name, rule.xp, when);
  });
}

void award_xp(store::Database& db, std::string_view reason, std::int64_t amount, TimePoint when) {
  // Both checks run before the transaction, so a refused award writes nothing.
  if (!find_award_reason(reason))
    throw Refusal(RefusalKind::invalid, refusal_codes::invalid_field, "Unknown reason for an XP award.");
  if (amount < kMinAwardAmount || amount > kMaxAwardAmount)
    throw Refusal(RefusalKind::invalid, refusal_codes::invalid_field, "amount must be a whole number from 1 to 500.");
  db.transaction([&] { log_and_reward(db, reason, amount, when); });
}

json claim_challenge(store::Database& db, std::string_view id, TimePoint now) {
  const Challenge* challenge = find_challenge(id);
  // An unknown id is not_found, while a known challenge that cannot be claimed now is a conflict.
  if (!challenge) throw Refusal(RefusalKind::not_found, refusal_codes::not_found, "Unknown challenge.");
  return db.transaction([&] { return claim_offered_challenge(db, *challenge, now); });
}


json progress_record(store::Database& db, TimePoint now) {
  return db.read([&]() -> json {
    const StoredProgress progress = load_progress(db);
    const LocalDate today = local_date(now);
    // The streak is evaluated for today, and that single value fills dailyStreak, currentStreak
    // and streak.
    const int current = current_streak_on(progress.streak, today);

    json stats = json::object();
    // Stored counters are copied first, so dailyStreak always holds the computed streak even if a
    // counter has that name.
    for (const auto& [name, value] : load_counters(db)) stats[name] = value;
    stats["dailyStreak"] = current;
    stats["weeklyProgress"] = count_of(tallies_between(db, start_of_week(today), today));
    json history = json::array();
    for (const auto& entry : newest_log_entries(db, kActionHistoryLimit))
      history.push_back({{"action", entry.action}, {"timestamp", entry.timestamp}});
    stats["actionHistory"] = std::move(history);

    json unlocked = json::array();
    for (const auto& row : load_unlocked_achievements(db))
      if (find_achievement(row.id)) unlocked.push_back(row.id);

    json daily = json::object();
    // Covers 30 local days including today (today minus 29 onward), grouped by day.
    for (const auto& claim : claims_since(db, format_date(add_days(today, -(kClaimHistoryDays - 1)))))
      daily[claim.local_day].push_back(claim.challenge_id);

    json record = {
        {"xp", progress.xp},
        {"level", level_for_xp(progress.xp).level},
        {"currentStreak", current},
        {"streak", current},
        {"longestStreak", progress.streak.longest},
        {"achievements", std::move(unlocked)},
        {"dailyChallenges", std::move(daily)},
        {"stats", std::move(stats)},
    };
    // xpForNextLevel is left out when xp_for_next_level returns nothing, and lastActiveDate when
    // no active day is stored.
    if (auto next = xp_for_next_level(progress.xp)) record["xpForNextLevel"] = *next;
    if (!progress.streak.last_active_date.empty()) record["lastActiveDate"] = progress.streak.last_active_date;
    return record;
  });
}

json achievement_list(store::Database& db) {
  return db.read([&]() -> json {
    std::map<std::string, UnlockedAchievement, std::less<>> unlocked;
    // Indexed by id so each catalogue entry finds its unlock row. The list follows catalogue order
    // and includes every achievement, locked or not.
    for (auto& row : load_unlocked_achievements(db)) unlocked.emplace(row.id, row);

    json list = json::array();
    for (const auto& a : achievements()) {
      const auto it = unlocked.find(a.id);
      const bool is_unlocked = it != unlocked.end();
      // A hidden achievement keeps its secret until it is earned.
      const bool masked = a.hidden && !is_unlocked;
      json item = {
          {"id", a.id},
          {"name", masked ? "Hidden Achievement" : a.name},
          {"description", masked ? "Keep playing to reveal this achievement." : a.description},
          {"icon", masked ? "❔" : a.icon},
          {"iconType", "emoji"},
          {"category", a.category},
          {"rarity", a.rarity},
          {"xpReward", a.xp_reward},
          {"unlocked", is_unlocked},
          {"requirements", json::object()},
          {"hidden", a.hidden},
      };
      if (is_unlocked) item["unlockedAt"] = it->second.unlocked_at;
      list.push_back(std::move(item));
    }
    return list;
  });
}

json daily_challenge_list(store::Database& db, TimePoint now) {
  return db.read([&]() -> json {
    // Every day has its set, the first one included: a new workspace sees what the day asks for before it has
    // done anything (the set depends on the date alone).
    json list = json::array();
    const LocalDate today = local_date(now);
    const auto tallies = tallies_between(db, today, today);
    // Completion comes from today's claims, while progress is recomputed from today's tallies on
    // every read.
    std::set<std::string, std::less<>> claimed;
    for (const auto& claim : claims_of_day(db, today)) claimed.insert(claim.challenge_id);
    for (const auto* c : challenges_for_day(today))
      list.push_back(challenge_record(*c, challenge_progress(*c, tallies), claimed.contains(c->id), today));
    return {{"challenges", std::move(list)}};
  });
}

json weekly_summary(store::Database& db, TimePoint now) {
  return db.read([&]() -> json {
    const LocalDate today = local_date(now);
    const LocalDate first = start_of_week(today);
    const auto tallies = tallies_between(db, first, today);
    const auto top = top_category(tallies);
    // xpEarned adds achievement rewards unlocked since Monday to the tallies' XP, because those
    // rewards are not in the log.
    return {
        {"challengesCompleted", claims_since(db, format_date(first)).size()},
        {"xpEarned", xp_of(tallies) + achievement_xp_since(db, format_date(first))},
        {"actionsCount", count_of(tallies)},
        // Left null in a week without activity, which the hub shows as "no weekly activity yet".
        {"topCategory", top ? json(*top) : json(nullptr)},
    };
  });
}

json monthly_summary(store::Database& db, TimePoint now) {
  return db.read([&]() -> json {
    const LocalDate today = local_date(now);
    const LocalDate first = start_of_month(today);
    const std::string first_day = format_date(first);
    const auto tallies = tallies_between(db, first, today);
    const std::int64_t earned = xp_of(tallies) + achievement_xp_since(db, first_day);
    const std::int64_t xp = load_progress(db).xp;
    std::int64_t achievements_unlocked = 0;
    for (const auto& row : load_unlocked_achievements(db))
      if (row.local_day >= first_day) ++achievements_unlocked;
    // levelsGained compares the level at current XP with the level at the XP held before this
    // month's earnings. With 1200 XP, 300 of them from this month, it is level_for_xp(1200) minus
    // level_for_xp(900). streakDays is the longest run of active days this month, not the current
    // streak.
    return {
        {"totalXP", earned},
        {"levelsGained", level_for_xp(xp).level - level_for_xp(xp - earned).level},
        {"achievementsUnlocked", achievements_unlocked},
        {"challengesCompleted", claims_since(db, first_day).size()},
        {"actionsCount", count_of(tallies)},
        {"streakDays", longest_run_of_days(active_days(db, first_day, format_date(today)))},
    };
  });
}

json gamification_totals(store::Database& db, TimePoint now) {
  return db.read([&]() -> json {
    const StoredProgress progress = load_progress(db);
    std::int64_t unlocked = 0;
    for (const auto& row : load_unlocked_achievements(db))
      if (find_achievement(row.id)) ++unlocked;
    return {
        {"level", level_for_xp(progress.xp).level},
        {"xp", progress.xp},
        {"achievements", unlocked},
        {"streak", current_streak_on(progress.streak, local_date(now))},
    };
  });
}

}  // namespace tully::domain
