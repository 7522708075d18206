// Statistics routes: the dashboard's live aggregates, the last seven days of activity and career progress.
#include "api/routes.hpp"
#include "domain/stats/stats.hpp"

namespace tully::api {

using http::Json;

// Each handler computes its figures from the database on every request; nothing is cached here.
// The handlers capture Services by reference, so it must outlive the router.
void register_stats_routes(http::Router& router, Services& services) {
  router.add({
      .method = "GET",
      .pattern = "/api/stats/dashboard",
      .tag = "stats",
      .summary = "Dashboard metrics",
      .description = "Live counts over the workspace in ten records. profile.completeness is the share (0–1) of ten "
                     "profile items filled in: name, current role, e-mail, location, summary, skills, years of "
                     "experience, gaming experience, career goals and an online presence (website, LinkedIn or "
                     "GitHub). Features that have stored nothing yet count 0.",
      .response_example = Json::parse(R"({
        "profile": {"completeness": 0.6},
        "jobs": {"saved": 4, "applied": 2, "interviewing": 1, "offered": 0},
        "resumes": {"count": 1, "lastUpdated": "2026-03-02T10:00:00.000Z"},
        "coverLetters": {"count": 2},
        "portfolio": {"projectCount": 3},
        "interviews": {"totalSessions": 1},
        "skills": {"mappedCount": 6},
        "ai": {"chatMessages": 12, "chatSessions": 2},
        "gamification": {"level": 3, "xp": 310, "achievements": 5, "streak": 2},
        "automation": {"totalRuns": 3, "successfulRuns": 2, "successRate": 66.7, "todayRuns": 1, "recentRuns": []}
      })"),
      .handler = [&services](const http::Request&) {
        // The dashboard needs the profile as well as the database because profile.completeness is
        // derived from it; the profile comes from the workspace so its defaults apply before the
        // first save.
        return http::json_response(domain::dashboard_stats(services.db, services.workspace.profile()));
      },
  });
  router.add({
      .method = "GET",
      .pattern = "/api/stats/weekly",
      .tag = "stats",
      .summary = "Activity of the last seven days",
      .description = "One entry per local day, oldest first and ending today, with the actions logged and the XP "
                     "earned; the most active category (\"unknown\" without activity) and the week's XP.",
      .response_example = Json::parse(R"({
        "days": [{"date": "2026-03-01", "actions": 0, "xpEarned": 0}, {"date": "2026-03-02", "actions": 3, "xpEarned": 55}],
        "topCategory": "job_search", "totalXP": 55
      })"),
      .handler = [&services](const http::Request&) {
        // All the day bucketing, the local-day boundaries and the choice of top category happen in
        // weekly_activity.
        return http::json_response(domain::weekly_activity(services.db));
      },
  });
  router.add({
      .method = "GET",
      .pattern = "/api/stats/career",
      .tag = "stats",
      .summary = "Career progress",
      .description = "skillCoverage: mapped skills against a target of 15, in percent. applicationSuccessRate: the "
                     "percentage of applications that reached an interview or an offer. interviewTrend: interview "
                     "practice scores, oldest first.",
      .response_example = {{"skillCoverage", 40}, {"applicationSuccessRate", 25.0},
                           {"interviewTrend", Json::array({62, 70, 78})}},
      .handler = [&services](const http::Request&) {
        // The 15-skill target and the percentage arithmetic belong to career_progress; the handler
        // only serialises its result.
        return http::json_response(domain::career_progress(services.db));
      },
  });
}

}  // namespace tully::api
