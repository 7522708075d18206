// Progression routes: XP and level, client-requested rewards, achievements, daily challenges and the summaries of
// the gamification hub.
#include <cmath>

#include "api/routes.hpp"
#include "domain/gamification/engine.hpp"

namespace tully::api {
namespace {

using http::Json;

// amount: a whole number from 1 to 500; reason: one of the known rewards.
http::Response award_xp(Services& services, const http::Request& request) {
  // The checks below must all pass before anything is awarded. The later lines read amount and
  // reason without checking them again, so they rely on each fail_invalid call not returning.
  const Json& body = http::body_object(request);
  const auto amount = body.find("amount");
  // Wholeness is tested by truncation. For example, 15.0 passes because trunc(15.0) == 15.0, 15.5
  // fails, and 0 fails the lower bound, so only whole numbers within the domain's award bounds go
  // on.
  if (amount == body.end() || !amount->is_number() || std::trunc(amount->get<double>()) != amount->get<double>() ||
      amount->get<double>() < domain::kMinAwardAmount || amount->get<double>() > domain::kMaxAwardAmount)
    http::fail_invalid("amount must be a whole number from 1 to 500.", {{"field", "amount"}});
  const auto reason = body.find("reason");
  if (reason == body.end() || !reason->is_string() || !domain::find_award_reason(reason->get<std::string>())) {
    // The 422 details list every known reason in the order award_reasons gives them, so the client
    // can show the allowed values.
    Json known = Json::array();
    for (const auto& r : domain::award_reasons()) known.push_back(r.reason);
    http::fail_invalid("reason must be one of the known rewards.", {{"field", "reason"}, {"allowed", known}});
  }
  // The amount is already known to be whole and in range, so the cast from double loses nothing
  // (15.0 becomes 15).
  domain::award_xp(services.db, reason->get<std::string>(), static_cast<std::int64_t>(amount->get<double>()));
  // Answers with the progress record read after the award, so it already shows the new XP, level
  // and streak.
  return http::json_response(domain::progress_record(services.db));
}

// The path id goes to claim_challenge as it came; the unknown-id and not-claimable answers in the
// route description are left to that call.
http::Response complete_challenge(Services& services, const http::Request& request) {
  Json challenge = domain::claim_challenge(services.db, request.param("id"));
  // The reward is read before challenge is moved into the answer below; read afterwards, it would
  // come from a moved-from object.
  const std::int64_t reward = challenge["xpReward"];
  // The progress is read after the claim, so it already includes the XP the challenge awarded.
  return http::json_response({{"success", true},
                              {"challenge", std::move(challenge)},
                              {"xpAwarded", reward},
                              {"progress", domain::progress_record(services.db)}});
}

// Shared by the progress and award-xp routes. It is parsed once during static initialisation, so
// invalid text here would throw before any route is registered.
const Json kProgressExample = Json::parse(R"({
  "xp": 135, "level": 2, "xpForNextLevel": 250, "currentStreak": 2, "streak": 2, "longestStreak": 4,
  "lastActiveDate": "2026-03-02", "achievements": ["first_quest", "bookmarked"],
  "dailyChallenges": {"2026-03-02": ["clock_in"]},
  "stats": {"jobsSaved": 3, "savedJobs": 3, "actionsLogged": 5, "challengesCompleted": 1, "dailyStreak": 2,
            "weeklyProgress": 5,
            "actionHistory": [{"action": "job_saved", "timestamp": "2026-03-02T09:14:03.120Z"},
                              {"action": "challenge_completed", "timestamp": "2026-03-02T09:15:40.002Z"}]}
})");

// One challenge, used both in the challenge list example and in the claim answer example.
const Json kChallengeExample = Json::parse(R"({
  "id": "scout_party", "name": "Scout Party", "description": "Save 3 jobs today.", "icon": "🔭",
  "iconType": "emoji", "category": "job_search", "xpReward": 30, "completed": false, "progress": 1, "goal": 3,
  "validUntil": "2026-03-02T22:59:59.999Z"
})");

}  // namespace

// Every handler captures services by reference, so services must outlive the router. Each handler
// reads the database fresh on each request and holds no state of its own.
void register_gamification_routes(http::Router& router, Services& services) {
  router.add({
      .method = "GET",
      .pattern = "/api/gamification/progress",
      .tag = "gamification",
      .summary = "XP, level, streaks and the action log",
      .description = "Total XP and the level it reaches in the XP level table (with the next level's minimum), "
                     "current and longest streak of active local days, unlocked achievement ids, claimed daily "
                     "challenges per day (last 30 days), the progress counters and, in stats.actionHistory, the "
                     "newest 50 logged actions oldest first.",
      .response_example = kProgressExample,
      .handler = [&services](const http::Request&) {
        // Both the XP level and the streaks are worked out by progress_record from the stored
        // data, not kept by this route.
        return http::json_response(domain::progress_record(services.db));
      },
  });
  // Validation and the award both happen in award_xp; any validation failure stops the handler
  // before anything is written.
  router.add({
      .method = "POST",
      .pattern = "/api/gamification/award-xp",
      .tag = "gamification",
      .summary = "Award XP for a pipeline step",
      .description = "Adds XP for a reward the client grants: pipeline_job_search, pipeline_scraper_studios, "
                     "pipeline_scraper_jobs, pipeline_resume_save, pipeline_resume_enhance or "
                     "skills_ai_analysis_completed. Logs the reason as an action, updates the streak and unlocks "
                     "achievements. 422 for an unknown reason or an amount that is not a whole number from 1 to 500. "
                     "Answers with the updated progress.",
      .request_example = {{"amount", 15}, {"reason", "pipeline_job_search"}},
      .response_example = kProgressExample,
      .handler = [&services](const http::Request& request) { return award_xp(services, request); },
  });
  // Hidden achievements get their placeholders from achievement_list, not from this route.
  router.add({
      .method = "GET",
      .pattern = "/api/gamification/achievements",
      .tag = "gamification",
      .summary = "Achievement catalogue",
      .description = "Every achievement in catalogue order, with unlocked and unlockedAt. A hidden achievement "
                     "shows a placeholder name, description and icon until it is unlocked.",
      .response_example = Json::parse(R"([{
        "id": "bookmarked", "name": "Bookmarked", "description": "Save your first job.", "icon": "📌",
        "iconType": "emoji", "category": "milestone", "rarity": "common", "xpReward": 10, "unlocked": true,
        "requirements": {}, "hidden": false, "unlockedAt": "2026-03-02T09:14:03.120Z"}])"),
      .handler = [&services](const http::Request&) {
        // The catalogue comes back in domain order with each achievement's unlocked state merged
        // in.
        return http::json_response(domain::achievement_list(services.db));
      },
  });
  // The example wraps kChallengeExample in a "challenges" member, the same shape
  // daily_challenge_list returns.
  router.add({
      .method = "GET",
      .pattern = "/api/gamification/challenges",
      .tag = "gamification",
      .summary = "Today's daily challenges",
      .description = "Three challenges picked from the local date: a warm-up that any rewarded action completes, "
                     "then two from different categories. Progress counts today's logged actions; validUntil is the "
                     "end of the local day. A new workspace has its three from the first day on.",
      .response_example = {{"challenges", Json::array({kChallengeExample})}},
      .handler = [&services](const http::Request&) {
        // The day's challenges are picked and their progress counted when this request is made, by
        // daily_challenge_list.
        return http::json_response(domain::daily_challenge_list(services.db));
      },
  });
  // There is no request body; the only input is the {id} path segment.
  router.add({
      .method = "POST",
      .pattern = "/api/gamification/challenges/{id}/complete",
      .tag = "gamification",
      .summary = "Claim a daily challenge",
      .description = "Claims one of today's challenges whose goal is reached: awards its XP and logs "
                     "challenge_completed. No body. 404 for an unknown id; 409 when it is not in today's set, was "
                     "already claimed or its goal is not reached yet.",
      .response_example = {{"success", true}, {"challenge", kChallengeExample}, {"xpAwarded", 30},
                           {"progress", kProgressExample}},
      .handler = [&services](const http::Request& request) { return complete_challenge(services, request); },
  });
  // Both the week boundary and topCategory are computed by weekly_summary.
  router.add({
      .method = "GET",
      .pattern = "/api/gamification/weekly",
      .tag = "gamification",
      .summary = "This week's progress",
      .description = "The current week from Monday (local time): challenges completed, XP earned (actions, "
                     "challenges and achievements), actions logged and the most active category (null before the "
                     "week's first action).",
      .response_example = {{"challengesCompleted", 2}, {"xpEarned", 185}, {"actionsCount", 9},
                           {"topCategory", "job_search"}},
      .handler = [&services](const http::Request&) {
        // Answers the summary object as weekly_summary builds it.
        return http::json_response(domain::weekly_summary(services.db));
      },
  });
  // The month is a calendar month, unlike the weekly route, which counts from Monday.
  router.add({
      .method = "GET",
      .pattern = "/api/gamification/monthly",
      .tag = "gamification",
      .summary = "This month's progress",
      .description = "The current calendar month (local time): XP earned, levels gained, achievements unlocked, "
                     "challenges completed, actions logged and the longest run of consecutive active days.",
      .response_example = {{"totalXP", 640}, {"levelsGained", 2}, {"achievementsUnlocked", 5},
                           {"challengesCompleted", 6}, {"actionsCount", 31}, {"streakDays", 4}},
      .handler = [&services](const http::Request&) {
        // Answers the summary object as monthly_summary builds it.
        return http::json_response(domain::monthly_summary(services.db));
      },
  });
}

}  // namespace tully::api
