/*
 * Builds the usage report as one JSON object: it clamps the day window, derives the window's first
 * local day, then joins all-time call and token totals and chat counts with per provider, model
 * and purpose rows and per-day rows from that window. Averages come from totals and counts rounded
 * to whole milliseconds, and the public entry point runs the whole assembly inside one database
 * read.
 */
#include "domain/ai/usage_report.hpp"

#include <algorithm>

#include "domain/ai/usage.hpp"
#include "domain/chat/chat_store.hpp"

namespace tully::domain {

using nlohmann::json;

namespace {

// Integer average rounded half up by adding half the count first, e.g. total 10 over count 4 gives
// (10 + 2) / 4 = 3; a zero count yields 0 rather than dividing by zero.
std::int64_t average(std::int64_t total, std::int64_t count) { return count > 0 ? (total + count / 2) / count : 0; }

json usage_report_unlocked(store::Database& db, int days, TimePoint now) {
  // Out-of-range windows are pulled into 1..kUsageDaysMax instead of refused.
  days = std::clamp(days, 1, kUsageDaysMax);
  // The window counts today, so 30 days starts 29 days before today's local date and 1 day starts
  // today.
  const std::string first_day = format_date(add_days(local_date(now), -(days - 1)));
  const UsageTotals totals = usage_totals(db);
  const ChatCounts chat = chat_counts(db);
  // Cancelled calls are not counted as calls, and failures below are these calls minus the
  // answered ones, e.g. asked 10, cancelled 2, answered 7 gives 8 calls and 1 failure.
  const std::int64_t calls = totals.asked - totals.cancelled;

  json breakdown = json::array();
  for (const auto& r : usage_breakdown(db, first_day))
    breakdown.push_back({{"provider", r.provider},
                         {"model", r.model},
                         {"purpose", r.purpose},
                         {"requests", r.attempts},
                         {"failures", r.failures},
                         {"cancelled", r.cancelled},
                         {"inputTokens", r.input_tokens},
                         {"outputTokens", r.output_tokens},
                         {"estimatedRequests", r.estimated_requests},
                         {"averageLatencyMs", average(r.total_latency_ms, r.attempts)},
                         {"averageFirstTokenMs", average(r.total_first_token_ms, r.first_token_count)}});
  json daily = json::array();
  for (const auto& d : usage_days(db, first_day))
    daily.push_back({{"date", d.date},
                     {"requests", d.attempts},
                     {"failures", d.failures},
                     {"inputTokens", d.input_tokens},
                     {"outputTokens", d.output_tokens}});
  return {
      {"totalMessages", calls},
      {"userMessages", calls},
      {"assistantMessages", totals.answered},
      {"sessions", chat.sessions},
      {"averageResponseMs", average(totals.answered_latency_ms, totals.answered)},
      {"failures", calls - totals.answered},
      {"inputTokens", totals.input_tokens},
      {"outputTokens", totals.output_tokens},
      {"estimatedRequests", totals.estimated_requests},
      {"chatMessages", chat.messages},
      {"breakdown", std::move(breakdown)},
      {"daily", std::move(daily)},
  };
}

}  // namespace

json usage_report(store::Database& db, int days, TimePoint now) {
  // Under the connection's lock throughout, so no call is recorded between the figures.
  return db.read([&] { return usage_report_unlocked(db, days, now); });
}

}  // namespace tully::domain
