/*
 * Records AI calls as per-day counters in two tables and reads, exports and restores those
 * counters. record_call validates a call, derives token figures for each attempt, and upserts one
 * attempt row per attempt plus one call row, all inside one transaction, so rows with the same key
 * accumulate. The readers total or group the stored rows. Export writes them as a versioned backup
 * section, and import parses and checks the whole section before replacing both tables in one
 * transaction.
 */
#include "domain/ai/usage.hpp"

#include <set>
#include <tuple>

#include "domain/backup_fields.hpp"
#include "util/refusal.hpp"
#include "util/text.hpp"

namespace tully::domain {

using nlohmann::json;

namespace {

// Counted in UTF-8 characters, not bytes.
constexpr std::size_t kNameLimit = 200;  // provider, model and purpose names

// Appends to the error list instead of throwing, so every problem in a call is reported together.
void check_name(const std::string& value, const char* field, FieldErrors& errors) {
  if (is_blank(value) || !is_valid_utf8(value) || utf8_length(value) > kNameLimit)
    errors.push_back({field, "must be a text of 1 to 200 characters"});
}

// Optional figures are passed in as 0 when absent, so a missing value always passes this check.
void check_figure(std::int64_t value, const char* field, FieldErrors& errors) {
  if (value < 0) errors.push_back({field, "must be 0 or more"});
}

// The whole call is checked before anything is written. All attempts report under the same field
// names, so errors from different attempts cannot be told apart by field.
void check_call(const CallRecord& call) {
  FieldErrors errors;
  check_name(call.purpose, "purpose", errors);
  check_figure(call.latency_ms, "latencyMs", errors);
  for (const auto& a : call.attempts) {
    check_name(a.provider, "provider", errors);
    check_name(a.model, "model", errors);
    check_figure(a.input_tokens.value_or(0), "inputTokens", errors);
    check_figure(a.output_tokens.value_or(0), "outputTokens", errors);
    check_figure(a.sent_characters, "sentCharacters", errors);
    check_figure(a.received_characters, "receivedCharacters", errors);
    check_figure(a.latency_ms, "latencyMs", errors);
    check_figure(a.first_token_ms.value_or(0), "firstTokenMs", errors);
  }
  if (!errors.empty()) throw rejected_fields(errors);
}

// One row per day, provider, model and purpose, matching the columns of ai_usage_attempts.
struct AttemptRow {
  std::string day, provider, model, purpose;
  std::int64_t attempts = 0, failures = 0, cancelled = 0, input_tokens = 0, output_tokens = 0,
               estimated_requests = 0, total_latency_ms = 0, total_first_token_ms = 0, first_token_count = 0;
};

// One row per day and purpose, matching the columns of ai_usage_calls.
struct CallRow {
  std::string day, purpose;
  std::int64_t asked = 0, answered = 0, cancelled = 0, answered_latency_ms = 0;
};

// Adds the figures to the row with the same key (inserting it when the day has none yet).
void add_attempt_row(store::Database& db, const AttemptRow& r) {
  // Because the upsert adds to existing rows, two calls that each record one attempt under the
  // same key leave attempts = 2. Import relies on plain inserts instead, since it empties the
  // table first and refuses duplicate keys.
  db.prepare(R"sql(
INSERT INTO ai_usage_attempts (local_day, provider, model, purpose, attempts, failures, cancelled, input_tokens,
                               output_tokens, estimated_requests, total_latency_ms, total_first_token_ms,
                               first_token_count)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)
ON CONFLICT (local_day, provider, model, purpose) DO UPDATE SET
  attempts = attempts + excluded.attempts, failures = failures + excluded.failures,
  cancelled = cancelled + excluded.cancelled, input_tokens = input_tokens + excluded.input_tokens,
  output_tokens = output_tokens + excluded.output_tokens,
  estimated_requests = estimated_requests + excluded.estimated_requests,
  total_latency_ms = total_latency_ms + excluded.total_latency_ms,
  total_first_token_ms = total_first_token_ms + excluded.total_first_token_ms,
  first_token_count = first_token_count + excluded.first_token_count
)sql")
      .bind(1, r.day).bind(2, r.provider).bind(3, r.model).bind(4, r.purpose)
      .bind(5, r.attempts).bind(6, r.failures).bind(7, r.cancelled).bind(8, r.input_tokens)
      .bind(9, r.output_tokens).bind(10, r.estimated_requests).bind(11, r.total_latency_ms)
      .bind(12, r.total_first_token_ms).bind(13, r.first_token_count)
      .run();
}

void add_call_row(store::Database& db, const CallRow& r) {
  // Accumulates the same way as add_attempt_row, keyed on day and purpose.
  db.prepare(R"sql(
INSERT INTO ai_usage_calls (local_day, purpose, asked, answered, cancelled, answered_latency_ms)
VALUES (?1, ?2, ?3, ?4, ?5, ?6)
ON CONFLICT (local_day, purpose) DO UPDATE SET
  asked = asked + excluded.asked, answered = answered + excluded.answered,
  cancelled = cancelled + excluded.cancelled, answered_latency_ms = answered_latency_ms + excluded.answered_latency_ms
)sql")
      .bind(1, r.day).bind(2, r.purpose).bind(3, r.asked).bind(4, r.answered).bind(5, r.cancelled)
      .bind(6, r.answered_latency_ms)
      .run();
}

// ---- backup section ----
//
// {"version": 1,
//  "attempts": [{date, provider, model, purpose, attempts, failures, cancelled, inputTokens, outputTokens,
//                estimatedRequests, totalLatencyMs, totalFirstTokenMs, firstTokenCount}],
//  "calls": [{date, purpose, asked, answered, cancelled, answeredLatencyMs}]}

struct UsageDocument {
  std::vector<AttemptRow> attempts;
  std::vector<CallRow> calls;
};

// Checks the section's shape and version, then every row. It refuses counts that do not fit
// together and keys that repeat, so any refusal happens before the database is touched.
UsageDocument parse_usage(const json& document) {
  if (!document.is_object()) throw SectionProblem{"", "must be an object"};
  section_version(document, kUsageExportVersion);
  UsageDocument parsed;
  std::set<std::tuple<std::string, std::string, std::string, std::string>> attempt_keys;
  const json& attempts = section_list(document, "attempts", "");
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    const std::string path = index_path("attempts", i);
    const json& a = attempts[i];
    AttemptRow r;
    r.day = section_day(a, "date", path);
    r.provider = section_text(a, "provider", path, kNameLimit);
    r.model = section_text(a, "model", path, kNameLimit);
    r.purpose = section_text(a, "purpose", path, kNameLimit);
    r.attempts = section_whole_number(a, "attempts", path);
    r.failures = section_whole_number(a, "failures", path);
    r.cancelled = section_whole_number(a, "cancelled", path);
    r.input_tokens = section_whole_number(a, "inputTokens", path);
    r.output_tokens = section_whole_number(a, "outputTokens", path);
    r.estimated_requests = section_whole_number(a, "estimatedRequests", path);
    r.total_latency_ms = section_whole_number(a, "totalLatencyMs", path);
    r.total_first_token_ms = section_whole_number(a, "totalFirstTokenMs", path);
    r.first_token_count = section_whole_number(a, "firstTokenCount", path);
    // Cancellations must fit within the attempts that did not fail: attempts 3, failures 2 and
    // cancelled 2 is refused because 2 > 3 − 2.
    if (r.failures > r.attempts || r.cancelled > r.attempts - r.failures || r.estimated_requests > r.attempts ||
        r.first_token_count > r.attempts)
      throw SectionProblem{path, "counts more failures, cancellations, estimates or first tokens than attempts"};
    // A repeated key would otherwise be folded into a single row by the upsert in add_attempt_row.
    if (!attempt_keys.insert({r.day, r.provider, r.model, r.purpose}).second)
      throw SectionProblem{path, "repeats a date, provider, model and purpose"};
    parsed.attempts.push_back(std::move(r));
  }
  std::set<std::pair<std::string, std::string>> call_keys;
  const json& calls = section_list(document, "calls", "");
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string path = index_path("calls", i);
    const json& c = calls[i];
    CallRow r;
    r.day = section_day(c, "date", path);
    r.purpose = section_text(c, "purpose", path, kNameLimit);
    r.asked = section_whole_number(c, "asked", path);
    r.answered = section_whole_number(c, "answered", path);
    r.cancelled = section_whole_number(c, "cancelled", path);
    r.answered_latency_ms = section_whole_number(c, "answeredLatencyMs", path);
    // Asked 5, answered 3 and cancelled 3 is refused because 3 > 5 − 3.
    if (r.answered > r.asked || r.cancelled > r.asked - r.answered)
      throw SectionProblem{path, "counts more answered and cancelled calls than were asked"};
    if (!call_keys.insert({r.day, r.purpose}).second) throw SectionProblem{path, "repeats a date and purpose"};
    parsed.calls.push_back(std::move(r));
  }
  return parsed;
}

}  // namespace

// Rounds characters ÷ 4 upward: 1 and 4 give 1, 5 gives 2, and zero or a negative count gives 0.
std::int64_t estimate_tokens(std::int64_t characters) { return characters <= 0 ? 0 : (characters + 3) / 4; }

// Reported counts are used when present. A request is marked estimated only when characters went
// either way and at least one count is missing. Sent 10 and received 0 with no reported counts
// gives input 3, output 0, estimated.
TokenUsage attempt_tokens(const AttemptRecord& attempt) {
  TokenUsage usage;
  usage.input = attempt.input_tokens.value_or(estimate_tokens(attempt.sent_characters));
  usage.output = attempt.output_tokens.value_or(estimate_tokens(attempt.received_characters));
  const bool exchanged = attempt.sent_characters > 0 || attempt.received_characters > 0;
  usage.estimated = exchanged && (!attempt.input_tokens || !attempt.output_tokens);
  return usage;
}

void record_call(store::Database& db, const CallRecord& call) {
  // A call with no attempts is not recorded at all, not even as asked.
  if (call.attempts.empty()) return;
  check_call(call);
  // The day comes from the call's start, so a call running past midnight counts toward the day it
  // started.
  const std::string day = format_date(local_date(call.started));
  bool answered = false, cancelled = false;
  // The call is answered if any attempt answered, and cancelled if any attempt was cancelled.
  for (const auto& a : call.attempts) {
    answered = answered || a.outcome == AttemptOutcome::answered;
    cancelled = cancelled || a.outcome == AttemptOutcome::cancelled;
  }
  // Either every row of the call is added or none is.
  db.transaction([&] {
    for (const auto& a : call.attempts) {
      const TokenUsage tokens = attempt_tokens(a);
      add_attempt_row(db, {.day = day,
                           .provider = a.provider,
                           .model = a.model,
                           .purpose = call.purpose,
                           .attempts = 1,
                           .failures = a.outcome == AttemptOutcome::failed ? 1 : 0,
                           .cancelled = a.outcome == AttemptOutcome::cancelled ? 1 : 0,
                           .input_tokens = tokens.input,
                           .output_tokens = tokens.output,
                           .estimated_requests = tokens.estimated ? 1 : 0,
                           .total_latency_ms = a.latency_ms,
                           .total_first_token_ms = a.first_token_ms.value_or(0),
                           .first_token_count = a.first_token_ms ? 1 : 0});
    }
    // A call counts as cancelled only when no attempt answered, so answered + cancelled never
    // exceeds asked, which is the same rule parse_usage enforces. Latency is added only for
    // answered calls.
    add_call_row(db, {.day = day,
                      .purpose = call.purpose,
                      .asked = 1,
                      .answered = answered ? 1 : 0,
                      .cancelled = !answered && cancelled ? 1 : 0,
                      .answered_latency_ms = answered ? call.latency_ms : 0});
  });
}

UsageTotals usage_totals(store::Database& db) {
  return db.read([&] {
    UsageTotals totals;
    // SQLite's TOTAL returns a floating-point value, 0.0 on an empty table, hence real() and the
    // casts. An empty table gives zero totals.
    auto calls = db.prepare(
        "SELECT TOTAL(asked), TOTAL(answered), TOTAL(cancelled), TOTAL(answered_latency_ms) FROM ai_usage_calls");
    if (calls.step()) {
      totals.asked = static_cast<std::int64_t>(calls.real(0));
      totals.answered = static_cast<std::int64_t>(calls.real(1));
      totals.cancelled = static_cast<std::int64_t>(calls.real(2));
      totals.answered_latency_ms = static_cast<std::int64_t>(calls.real(3));
    }
    auto tokens = db.prepare(
        "SELECT TOTAL(input_tokens), TOTAL(output_tokens), TOTAL(estimated_requests) FROM ai_usage_attempts");
    if (tokens.step()) {
      totals.input_tokens = static_cast<std::int64_t>(tokens.real(0));
      totals.output_tokens = static_cast<std::int64_t>(tokens.real(1));
      totals.estimated_requests = static_cast<std::int64_t>(tokens.real(2));
    }
    return totals;
  });
}

// The day filter compares local_day to first_day as text. Rows are sorted by the most attempts
// first, with ties broken by provider, model and purpose.
std::vector<UsageBreakdownRow> usage_breakdown(store::Database& db, std::string_view first_day) {
  return db.read([&] {
    auto stmt = db.prepare(R"sql(
SELECT provider, model, purpose, SUM(attempts), SUM(failures), SUM(cancelled), SUM(input_tokens),
       SUM(output_tokens), SUM(estimated_requests), SUM(total_latency_ms), SUM(total_first_token_ms),
       SUM(first_token_count)
FROM ai_usage_attempts WHERE local_day >= ?1
GROUP BY provider, model, purpose
ORDER BY SUM(attempts) DESC, provider, model, purpose
)sql");
    stmt.bind(1, first_day);
    std::vector<UsageBreakdownRow> rows;
    while (stmt.step())
      rows.push_back({stmt.text(0), stmt.text(1), stmt.text(2), stmt.integer(3), stmt.integer(4), stmt.integer(5),
                      stmt.integer(6), stmt.integer(7), stmt.integer(8), stmt.integer(9), stmt.integer(10),
                      stmt.integer(11)});
    return rows;
  });
}

// One entry per day that has rows, in ascending order. Days without any attempts are absent, not
// zero.
std::vector<UsageDay> usage_days(store::Database& db, std::string_view first_day) {
  return db.read([&] {
    auto stmt = db.prepare(R"sql(
SELECT local_day, SUM(attempts), SUM(failures), SUM(input_tokens), SUM(output_tokens)
FROM ai_usage_attempts WHERE local_day >= ?1 GROUP BY local_day ORDER BY local_day
)sql");
    stmt.bind(1, first_day);
    std::vector<UsageDay> days;
    while (stmt.step())
      days.push_back({stmt.text(0), stmt.integer(1), stmt.integer(2), stmt.integer(3), stmt.integer(4)});
    return days;
  });
}

// Rows are ordered by their keys, so the same data always exports in the same order.
json export_usage(store::Database& db) {
  return db.read([&]() -> json {
    json attempts = json::array();
    auto a = db.prepare(R"sql(
SELECT local_day, provider, model, purpose, attempts, failures, cancelled, input_tokens, output_tokens,
       estimated_requests, total_latency_ms, total_first_token_ms, first_token_count
FROM ai_usage_attempts ORDER BY local_day, provider, model, purpose
)sql");
    while (a.step())
      attempts.push_back({{"date", a.text(0)},         {"provider", a.text(1)},
                          {"model", a.text(2)},        {"purpose", a.text(3)},
                          {"attempts", a.integer(4)},  {"failures", a.integer(5)},
                          {"cancelled", a.integer(6)}, {"inputTokens", a.integer(7)},
                          {"outputTokens", a.integer(8)}, {"estimatedRequests", a.integer(9)},
                          {"totalLatencyMs", a.integer(10)}, {"totalFirstTokenMs", a.integer(11)},
                          {"firstTokenCount", a.integer(12)}});
    json calls = json::array();
    auto c = db.prepare(R"sql(
SELECT local_day, purpose, asked, answered, cancelled, answered_latency_ms FROM ai_usage_calls
ORDER BY local_day, purpose
)sql");
    while (c.step())
      calls.push_back({{"date", c.text(0)},
                       {"purpose", c.text(1)},
                       {"asked", c.integer(2)},
                       {"answered", c.integer(3)},
                       {"cancelled", c.integer(4)},
                       {"answeredLatencyMs", c.integer(5)}});
    // Written in the shape parse_usage reads.
    return {{"version", kUsageExportVersion}, {"attempts", std::move(attempts)}, {"calls", std::move(calls)}};
  });
}

// Runs the same parse_usage as import_usage, but returns the problems it finds instead of
// importing.
FieldErrors validate_usage_export(const json& document, const std::string& path) {
  return section_problems(document, path, parse_usage);
}

void import_usage(store::Database& db, const json& document) {
  // Parsing finishes before the transaction opens, so a refused document leaves both tables as
  // they were.
  const UsageDocument parsed = parse_section_or_refuse(document, "aiUsage", parse_usage);
  db.transaction([&] {
    // Replaces the stored counters instead of merging with them: every existing row is dropped
    // first.
    db.exec("DELETE FROM ai_usage_attempts; DELETE FROM ai_usage_calls;");
    for (const auto& r : parsed.attempts) add_attempt_row(db, r);
    for (const auto& r : parsed.calls) add_call_row(db, r);
  });
}

}  // namespace tully::domain
