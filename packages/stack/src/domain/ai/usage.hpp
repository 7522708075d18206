// AI usage accounting: what every call cost, per local day, written once when the call ends (ai_schema.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/gamification/clock.hpp"
#include "domain/json_fields.hpp"
#include "store/database.hpp"

namespace tully::domain {

enum class AttemptOutcome { answered, failed, cancelled };

// One try of one provider within a call.
struct AttemptRecord {
  std::string provider;
  std::string model;
  AttemptOutcome outcome = AttemptOutcome::failed;
  // The provider's own usage figures, when its answer carried them.
  std::optional<std::int64_t> input_tokens;
  std::optional<std::int64_t> output_tokens;
  // Characters of the text actually sent (the prompt) and received (the reply so far), for the estimate.
  std::int64_t sent_characters = 0;
  std::int64_t received_characters = 0;
  std::int64_t latency_ms = 0;
  std::optional<std::int64_t> first_token_ms;  // absent when no text arrived
};

// One call as its caller made it: a purpose and the providers it tried, in order. The call was answered when an
// attempt answered, cancelled when the caller went away before that, and failed otherwise.
struct CallRecord {
  std::string purpose;
  TimePoint started;  // the local day of this instant holds the whole call
  std::int64_t latency_ms = 0;  // as the caller saw it, fallbacks included
  std::vector<AttemptRecord> attempts;
};

struct TokenUsage {
  std::int64_t input = 0;
  std::int64_t output = 0;
  bool estimated = false;  // a figure the provider did not give was estimated
};

// About four characters per token, rounded up.
std::int64_t estimate_tokens(std::int64_t characters);

// The provider's figures where it gave them, else the estimate over the text sent and received. An attempt that
// exchanged no text at all (e.g. the provider was unreachable) costs nothing and is not an estimate.
TokenUsage attempt_tokens(const AttemptRecord& attempt);

// Adds one call to the day's rows in one transaction (joining the caller's, when there is one). A call without
// attempts records nothing. Texts outside 1–200 characters or negative figures are refused (invalid).
void record_call(store::Database& db, const CallRecord& call);

// Figures over all time, from the call rows (calls) and the attempt rows (tokens).
struct UsageTotals {
  std::int64_t asked = 0, answered = 0, cancelled = 0;
  std::int64_t answered_latency_ms = 0;
  std::int64_t input_tokens = 0, output_tokens = 0, estimated_requests = 0;
};
UsageTotals usage_totals(store::Database& db);

// Attempt rows from `first_day` on (local days "YYYY-MM-DD"), summed over the days.
struct UsageBreakdownRow {
  std::string provider, model, purpose;
  std::int64_t attempts = 0, failures = 0, cancelled = 0;
  std::int64_t input_tokens = 0, output_tokens = 0, estimated_requests = 0;
  std::int64_t total_latency_ms = 0, total_first_token_ms = 0, first_token_count = 0;
};
std::vector<UsageBreakdownRow> usage_breakdown(store::Database& db, std::string_view first_day);

struct UsageDay {
  std::string date;
  std::int64_t attempts = 0, failures = 0, input_tokens = 0, output_tokens = 0;
};
// Only days with attempts, oldest first.
std::vector<UsageDay> usage_days(store::Database& db, std::string_view first_day);

// The backup section: {"version": 1, "attempts": [...], "calls": [...]} (usage.cpp lists the members).
inline constexpr int kUsageExportVersion = 1;
nlohmann::json export_usage(store::Database& db);
FieldErrors validate_usage_export(const nlohmann::json& document, const std::string& path);
// Replaces every usage row with the document's; a bad document is refused whole (invalid) and changes nothing.
void import_usage(store::Database& db, const nlohmann::json& document);

}  // namespace tully::domain
