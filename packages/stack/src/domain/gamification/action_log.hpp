// What the user can do that earns progress: the actions other features report, the rewards the client asks for,
// and the entries of the chronological action log they leave behind.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "domain/gamification/clock.hpp"

namespace tully::domain {

// Actions that features report through record_action; each earns the fixed XP the client shows the user. The
// log-only kinds (0 XP, no counter) only add an entry to the action log (the activity list, today's challenges), never
// XP, a counter, the streak or an achievement; their feature logs each at most once per item and local day, so
// frequent saves neither earn anything nor flood the list.
enum class ActionKind {
  job_saved,
  job_applied,
  resume_generated,
  cover_letter_generated,
  portfolio_project_added,
  skill_mapped,
  interview_completed,
  automation_run_completed,
  // Logged only (no XP, no counter), at most once per item per local day: saves that would otherwise flood the log.
  portfolio_updated,
  cover_letter_updated,
};

// Challenge categories double as the areas of activity that the weekly summaries rank.
inline constexpr std::string_view kCategoryProfile = "profile";
inline constexpr std::string_view kCategoryJobSearch = "job_search";
inline constexpr std::string_view kCategorySkillBuilding = "skill_building";
inline constexpr std::string_view kCategorySocial = "social";
inline constexpr std::string_view kCategoryEngagement = "engagement";

struct ActionRule {
  ActionKind kind;
  std::string_view log_name;  // the `action` of its log entry
  std::string_view category;
  std::int64_t xp;
  std::string_view counter;        // the `stats` counter it increments, or empty (a log-only action)
  std::string_view second_counter;  // kept in step under a second name the client also reads, or empty
};

const ActionRule& action_rule(ActionKind kind);
std::span<const ActionRule> action_rules();

// Rewards the client requests through award-xp; the reason becomes the log entry's action.
struct AwardReason {
  std::string_view reason;
  std::string_view category;
};
std::span<const AwardReason> award_reasons();
const AwardReason* find_award_reason(std::string_view reason);

inline constexpr std::int64_t kMinAwardAmount = 1;
inline constexpr std::int64_t kMaxAwardAmount = 500;

inline constexpr std::string_view kChallengeCompletedAction = "challenge_completed";

// The category of any logged action name (challenge claims are engagement; unknown names too).
std::string_view category_of_action(std::string_view action);

struct LogEntry {
  std::string action;
  std::string category;
  std::int64_t xp = 0;
  std::string timestamp;  // ISO-8601 UTC with milliseconds
  std::string local_day;  // YYYY-MM-DD in the local zone when it happened
};

LogEntry make_log_entry(std::string_view action, std::int64_t xp, TimePoint when);

// The log summed up per local day and action, so summaries never walk the entries one by one.
struct ActionTally {
  std::string action;
  std::string local_day;
  std::int64_t count = 0;
  std::int64_t xp = 0;
};

// The area with the most entries (ties go to the earlier of profile, job_search, skill_building, social); challenge
// claims only count when nothing else happened. Nothing for an empty log.
std::optional<std::string> top_category(std::span<const ActionTally> tallies);

// How many log rows are kept (the oldest go first), and how many of the newest the progress record shows.
inline constexpr int kStoredLogLimit = 5000;
inline constexpr int kActionHistoryLimit = 50;

}  // namespace tully::domain
