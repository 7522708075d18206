#include "domain/stats/stats.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "domain/chat/chat_store.hpp"
#include "domain/cover_letters/store.hpp"
#include "domain/profile/completeness.hpp"
#include "domain/portfolio/store.hpp"
#include "domain/resumes/store.hpp"
#include "domain/gamification/engine.hpp"
#include "domain/jobs/tracking.hpp"
#include "util/time.hpp"

namespace tully::domain {

using nlohmann::json;

namespace {

constexpr int kWeekDays = 7;
// Mapping this many skills is what the skill mapper's readiness steps aim for; coverage is the share of it reached.
constexpr std::int64_t kSkillCoverageTarget = 15;

// Counts owned by the features' own tables, so they always agree with those features' list endpoints. A feature
// that stores nothing yet contributes zeros; each one fills its fields in here when its tables exist.
struct FeatureCounts {
  // jobs_applied counts every application, whatever its status now; jobs_reached_interview those whose history
  // reached interviewing or offered.
  std::int64_t jobs_saved = 0, jobs_applied = 0, jobs_interviewing = 0, jobs_offered = 0, jobs_reached_interview = 0;
  std::int64_t resumes = 0, cover_letters = 0, portfolio_projects = 0;
  std::int64_t interview_sessions = 0, mapped_skills = 0;
  std::optional<std::string> resumes_last_updated;
  std::int64_t chat_messages = 0, chat_sessions = 0;
  std::int64_t automation_runs = 0, successful_runs = 0, finished_runs = 0, runs_today = 0;
  json recent_runs = json::array();
};

// The automation figures, from the runs table: every run, the successful ones, the finished ones (success, error,
// cancelled) for the success rate, those created since local midnight, and the newest five.
void read_run_counts(store::Database& db, FeatureCounts& counts, TimePoint now) {
  auto totals = db.prepare(
      "SELECT COUNT(*), COALESCE(SUM(status = 'success'), 0), "
      "COALESCE(SUM(status IN ('success', 'error', 'cancelled')), 0), COALESCE(SUM(created_at >= ?), 0) FROM runs");
  totals.bind(1, iso_time(start_of_local_day(local_date(now))));
  totals.step();
  counts.automation_runs = totals.integer(0);
  counts.successful_runs = totals.integer(1);
  counts.finished_runs = totals.integer(2);
  counts.runs_today = totals.integer(3);
  auto recent = db.prepare("SELECT id, type, status, created_at FROM runs ORDER BY created_at DESC, rowid DESC LIMIT 5");
  while (recent.step())
    counts.recent_runs.push_back(
        {{"id", recent.text(0)}, {"type", recent.text(1)}, {"status", recent.text(2)}, {"createdAt", recent.text(3)}});
}

FeatureCounts read_feature_counts(store::Database& db, TimePoint now) {
  FeatureCounts counts;
  read_run_counts(db, counts, now);
  const JobCounts jobs = job_counts(db);
  counts.jobs_saved = jobs.saved;
  counts.jobs_applied = jobs.applications;
  counts.jobs_interviewing = jobs.interviewing;
  counts.jobs_offered = jobs.offered;
  counts.jobs_reached_interview = jobs.reached_interview;
  const ChatCounts chat = chat_counts(db);
  counts.chat_messages = chat.messages;
  counts.chat_sessions = chat.sessions;
  const ResumeCounts resumes = resume_counts(db);
  counts.resumes = resumes.count;
  counts.resumes_last_updated = resumes.last_updated;
  counts.portfolio_projects = portfolio_project_count(db);
  counts.cover_letters = cover_letter_count(db);
  return counts;
}

json resumes_record(const FeatureCounts& c) {
  json record = {{"count", c.resumes}};
  if (c.resumes_last_updated) record["lastUpdated"] = *c.resumes_last_updated;
  return record;
}

double percent(std::int64_t part, std::int64_t whole) {
  return whole > 0 ? static_cast<double>(part) * 100.0 / static_cast<double>(whole) : 0.0;
}

}  // namespace

json dashboard_stats(store::Database& db, const json& profile, TimePoint now) {
  return db.read([&]() -> json {
    const FeatureCounts c = read_feature_counts(db, now);
    return {
        {"profile", {{"completeness", profile_completeness(profile)}}},
        {"jobs",
         {{"saved", c.jobs_saved},
          {"applied", c.jobs_applied},
          {"interviewing", c.jobs_interviewing},
          {"offered", c.jobs_offered}}},
        {"resumes", resumes_record(c)},
        {"coverLetters", {{"count", c.cover_letters}}},
        {"portfolio", {{"projectCount", c.portfolio_projects}}},
        {"interviews", {{"totalSessions", c.interview_sessions}}},
        {"skills", {{"mappedCount", c.mapped_skills}}},
        {"ai", {{"chatMessages", c.chat_messages}, {"chatSessions", c.chat_sessions}}},
        {"gamification", gamification_totals(db, now)},
        {"automation",
         {{"totalRuns", c.automation_runs},
          {"successfulRuns", c.successful_runs},
          {"successRate", std::lround(percent(c.successful_runs, c.finished_runs))},
          {"todayRuns", c.runs_today},
          {"recentRuns", c.recent_runs}}},
    };
  });
}

json weekly_activity(store::Database& db, TimePoint now) {
  return db.read([&]() -> json {
    const LocalDate today = local_date(now);
    const LocalDate first = add_days(today, -(kWeekDays - 1));
    const std::string first_text = format_date(first);

    std::map<std::string, std::pair<std::int64_t, std::int64_t>> per_day;  // date → actions, XP
    const auto tallies = tally_actions(db, first_text, format_date(today));
    for (const auto& t : tallies) {
      per_day[t.local_day].first += t.count;
      per_day[t.local_day].second += t.xp;
    }
    for (const auto& row : load_unlocked_achievements(db))
      if (row.local_day >= first_text) per_day[row.local_day].second += row.xp_reward;

    json days = json::array();
    std::int64_t total = 0;
    for (int i = 0; i < kWeekDays; ++i) {
      const std::string date = format_date(add_days(first, i));
      const auto [actions, xp] = per_day[date];
      days.push_back({{"date", date}, {"actions", actions}, {"xpEarned", xp}});
      total += xp;
    }
    return {{"days", std::move(days)}, {"topCategory", top_category(tallies).value_or("unknown")}, {"totalXP", total}};
  });
}

json career_progress(store::Database& db) {
  return db.read([&]() -> json {
    const FeatureCounts c = read_feature_counts(db, Clock::now());
    return {
        {"skillCoverage", std::min<std::int64_t>(100, c.mapped_skills * 100 / kSkillCoverageTarget)},
        // The share of applications that got a studio to answer with an interview or an offer.
        {"applicationSuccessRate", percent(c.jobs_reached_interview, c.jobs_applied)},
        {"interviewTrend", json::array()},
    };
  });
}

}  // namespace tully::domain
