/*
 * Tables map each reported action and each accepted award reason to its log name, category, XP and
 * counters, with lookups over them. Any logged action name resolves to a category through these
 * tables, which is how log entries get their category and how a span of tallies is ranked by area
 * of activity.
 */
#include "domain/gamification/action_log.hpp"

#include <array>

#include "util/time.hpp"

namespace tully::domain {

namespace {

// One row per ActionKind, found by linear scan. The log name can differ from the kind
// (resume_generated is logged as resume_updated), and challenges and categories match on that
// name. The last two rows have no counter and 0 XP, which is what marks them log-only.
constexpr std::array<ActionRule, 10> kActionRules{{
    {ActionKind::job_saved, "job_saved", kCategoryJobSearch, 10, "jobsSaved", "savedJobs"},
    {ActionKind::job_applied, "job_applied", kCategorySocial, 40, "jobApplications", ""},
    {ActionKind::resume_generated, "resume_updated", kCategoryProfile, 30, "resumesGenerated", ""},
    {ActionKind::cover_letter_generated, "cover_letter_generated", kCategorySocial, 30, "coverLettersGenerated", ""},
    {ActionKind::portfolio_project_added, "portfolio_project_added", kCategoryProfile, 35, "portfolioItems", ""},
    {ActionKind::skill_mapped, "skills_discovery_completed", kCategorySkillBuilding, 15, "skillsMapped", ""},
    {ActionKind::interview_completed, "interview_session_completed", kCategorySkillBuilding, 75,
     "interviewsCompleted", ""},
    {ActionKind::automation_run_completed, "automation_run_completed", kCategoryJobSearch, 50, "automationCompleted",
     ""},
    {ActionKind::portfolio_updated, "portfolio_updated", kCategoryProfile, 0, "", ""},
    {ActionKind::cover_letter_updated, "cover_letter_updated", kCategorySocial, 0, "", ""},
}};

// The only reasons award_xp accepts; any other reason is refused before anything is written.
constexpr std::array<AwardReason, 6> kAwardReasons{{
    {"pipeline_job_search", kCategoryJobSearch},
    {"pipeline_scraper_studios", kCategoryJobSearch},
    {"pipeline_scraper_jobs", kCategoryJobSearch},
    {"pipeline_resume_save", kCategoryProfile},
    {"pipeline_resume_enhance", kCategoryProfile},
    {"skills_ai_analysis_completed", kCategorySkillBuilding},
}};

}  // namespace

std::span<const ActionRule> action_rules() { return kActionRules; }

const ActionRule& action_rule(ActionKind kind) {
  for (const auto& rule : kActionRules)
    if (rule.kind == kind) return rule;
  return kActionRules.front();  // unreachable: every kind has a row
}

std::span<const AwardReason> award_reasons() { return kAwardReasons; }

const AwardReason* find_award_reason(std::string_view reason) {
  for (const auto& known : kAwardReasons)
    if (known.reason == reason) return &known;
  return nullptr;
}

// Action rules are searched before award reasons, and a name found in neither, challenge_completed
// included, falls to engagement.
std::string_view category_of_action(std::string_view action) {
  for (const auto& rule : kActionRules)
    if (rule.log_name == action) return rule.category;
  if (const auto* known = find_award_reason(action)) return known->category;
  return kCategoryEngagement;
}

// The timestamp is the UTC instant while local_day is the date in the process's zone, so the two
// can name different dates near local midnight.
LogEntry make_log_entry(std::string_view action, std::int64_t xp, TimePoint when) {
  return LogEntry{std::string(action), std::string(category_of_action(action)), xp, iso_time(when),
                  format_date(local_date(when))};
}

std::optional<std::string> top_category(std::span<const ActionTally> tallies) {
  if (tallies.empty()) return std::nullopt;
  constexpr std::array<std::string_view, 4> kAreas{kCategoryProfile, kCategoryJobSearch, kCategorySkillBuilding,
                                                   kCategorySocial};
  std::array<std::int64_t, kAreas.size()> counts{};
  for (const auto& tally : tallies)
    for (std::size_t i = 0; i < kAreas.size(); ++i)
      if (category_of_action(tally.action) == kAreas[i]) counts[i] += tally.count;
  // Engagement is not among the four areas, so it is returned only when all four counts are zero.
  // For example, 2 job_saved and 2 resume_updated tie at 2, and profile wins because only a
  // strictly greater count replaces best.
  std::size_t best = 0;
  for (std::size_t i = 1; i < kAreas.size(); ++i)
    if (counts[i] > counts[best]) best = i;
  return std::string(counts[best] > 0 ? kAreas[best] : kCategoryEngagement);
}

}  // namespace tully::domain
