/*
 * Holds the sixteen-challenge pool, picks each date's three challenges from a hash of the day
 * number, and measures progress by folding one day's action tallies according to a challenge's
 * metric. The pick needs no stored state: the same date always yields the same hash and so the
 * same three entries. Progress is recomputed from tallies on every call. Challenge claims are
 * logged like actions, so they are filtered out before any metric sees them.
 */
#include "domain/gamification/challenges.hpp"

#include <set>
#include <vector>

namespace tully::domain {

namespace {

using M = ChallengeMetric;

// Row order matters: the daily pick indexes the warm-up and other lists in this order, so
// reordering, adding or removing rows changes which challenges every date gets. Only clock_in and
// spark_of_progress are warm-ups, which leaves fourteen others.
constexpr std::array<Challenge, 16> kPool{{
    {"clock_in", "Clock In", "Record any career action today.", "🕹️", kCategoryEngagement, 15, 1, M::any_action, {},
     true},
    {"spark_of_progress", "Spark of Progress", "Earn 10 XP from career actions today.", "⚡", kCategoryEngagement, 20,
     10, M::xp_earned, {}, true},
    {"scout_party", "Scout Party", "Save 3 jobs today.", "🔭", kCategoryJobSearch, 30, 3, M::matching_actions,
     {"job_saved"}, false},
    {"market_sweep", "Market Sweep", "Run a job search or a scraper today.", "🛰️", kCategoryJobSearch, 20, 1,
     M::matching_actions, {"pipeline_job_search", "pipeline_scraper_studios", "pipeline_scraper_jobs"}, false},
    {"autopilot", "Autopilot", "Complete an automation run today.", "🤖", kCategoryJobSearch, 30, 1,
     M::matching_actions, {"automation_run_completed"}, false},
    {"polish_the_armor", "Polish the Armor", "Save or improve your resume today.", "📜", kCategoryProfile, 20, 1,
     M::matching_actions, {"resume_updated", "pipeline_resume_save", "pipeline_resume_enhance"}, false},
    {"showcase", "Showcase", "Add a project to your portfolio today.", "🖼️", kCategoryProfile, 35, 1,
     M::matching_actions, {"portfolio_project_added"}, false},
    {"skill_scan", "Skill Scan", "Map 2 skills today.", "🧩", kCategorySkillBuilding, 25, 2, M::matching_actions,
     {"skills_discovery_completed"}, false},
    {"oracles_insight", "Oracle's Insight", "Run an AI analysis of your skills today.", "🔮", kCategorySkillBuilding,
     20, 1, M::matching_actions, {"skills_ai_analysis_completed"}, false},
    {"practice_round", "Practice Round", "Complete an interview practice session today.", "🎙️",
     kCategorySkillBuilding, 40, 1, M::matching_actions, {"interview_session_completed"}, false},
    {"opening_line", "Opening Line", "Generate a cover letter today.", "✉️", kCategorySocial, 25, 1,
     M::matching_actions, {"cover_letter_generated"}, false},
    {"send_it", "Send It", "Record a job application today.", "📮", kCategorySocial, 40, 1, M::matching_actions,
     {"job_applied"}, false},
    {"reach_out", "Reach Out", "Send two applications or cover letters today.", "🤝", kCategorySocial, 35, 2,
     M::matching_actions, {"job_applied", "cover_letter_generated"}, false},
    {"grind_session", "Grind Session", "Record 5 career actions today.", "⚒️", kCategoryEngagement, 30, 5,
     M::any_action, {}, false},
    {"all_rounder", "All-Rounder", "Make progress in three different areas today.", "🎭", kCategoryEngagement, 40, 3,
     M::distinct_categories, {}, false},
    {"xp_rush", "XP Rush", "Earn 100 XP from career actions today.", "💥", kCategoryEngagement, 35, 100, M::xp_earned,
     {}, false},
}};

// A fixed mixer rather than std::hash, so the pick for a date never changes between builds or platforms.
std::uint64_t mix(std::uint64_t x) {
  // Each step folds high bits into low ones and multiplies, so consecutive day numbers give
  // unrelated values whose separate bit ranges can drive separate choices.
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// The claim entry that a claim writes to the log would otherwise count as an action of the day and
// toward XP goals, letting one claim advance another challenge.
bool counts_toward_challenges(const ActionTally& tally) { return tally.action != kChallengeCompletedAction; }

}  // namespace

std::span<const Challenge> challenge_pool() { return kPool; }

const Challenge* find_challenge(std::string_view id) {
  for (const auto& c : kPool)
    if (c.id == id) return &c;
  return nullptr;
}

std::array<const Challenge*, kChallengesPerDay> challenges_for_day(LocalDate day) {
  std::vector<const Challenge*> warm_ups, others;
  for (const auto& c : kPool) (c.warm_up ? warm_ups : others).push_back(&c);

  // Days since the epoch for the date, the only input to the pick.
  const auto day_number = static_cast<std::uint64_t>(std::chrono::sys_days{day}.time_since_epoch().count());
  const std::uint64_t h = mix(day_number);
  const Challenge* first = warm_ups[h % warm_ups.size()];
  // Different bit ranges of one hash choose the warm-up (low bits), the second challenge (from bit
  // 16) and where the scan for the third starts (from bit 40), so the three choices vary
  // independently.
  const Challenge* second = others[(h >> 16) % others.size()];
  const Challenge* third = nullptr;
  const std::size_t start = (h >> 40) % others.size();
  // Scans the others circularly from start for the first one outside the second's category. For
  // example, with second = scout_party (job_search) and start = 1, market_sweep and autopilot are
  // skipped as job_search, and polish_the_armor (profile) becomes third.
  for (std::size_t i = 0; i < others.size() && !third; ++i) {
    const Challenge* candidate = others[(start + i) % others.size()];
    if (candidate->category != second->category) third = candidate;
  }
  return {first, second, third};
}

std::int64_t challenge_progress(const Challenge& challenge, std::span<const ActionTally> day_tallies) {
  std::int64_t total = 0;
  std::set<std::string_view> categories;
  for (const auto& tally : day_tallies) {
    if (!counts_toward_challenges(tally)) continue;
    switch (challenge.metric) {
      case M::any_action:
        total += tally.count;
        break;
      case M::xp_earned:
        total += tally.xp;
        break;
      // A tally adds its count once for each slot that names its action, and empty slots never
      // match. Reach Out with one job_applied and one cover_letter_generated tally reaches 2.
      case M::matching_actions:
        for (auto action : challenge.actions)
          if (!action.empty() && action == tally.action) total += tally.count;
        break;
      case M::distinct_categories:
        categories.insert(category_of_action(tally.action));
        break;
    }
  }
  // Categories are only collected during the loop, and their number becomes the result, so several
  // entries in one area count once.
  if (challenge.metric == M::distinct_categories) total = static_cast<std::int64_t>(categories.size());
  return total;
}

}  // namespace tully::domain
