/*
 * Tests the AI usage accounting. When a provider gives no counts, tokens are estimated from the
 * characters exchanged. Calls that each hold one or more provider attempts are recorded, then
 * reported as all-time totals, a breakdown by provider and purpose, and daily rows over a window
 * of local days. The usage backup section is exported, validated and imported. The fixture pins
 * the local time zone and records a fixed table of calls, and the report test traces every
 * expected figure from that table by hand.
 */
#include "domain/ai/usage.hpp"

#include <gtest/gtest.h>

#include "domain/ai/usage_report.hpp"
#include "domain/gamification/test_support.hpp"

namespace tully::domain {
namespace {

using nlohmann::json;
using testing::at;

// Sets only provider, outcome and latency, and derives the model from the provider so every
// attempt has a non-empty model; token and character fields keep their defaults.
AttemptRecord attempt(std::string provider, AttemptOutcome outcome, std::int64_t latency_ms) {
  AttemptRecord a;
  a.provider = std::move(provider);
  a.model = a.provider + "-model";
  a.outcome = outcome;
  a.latency_ms = latency_ms;
  return a;
}

// The expectations fit characters divided by four rounded up, with negatives clamped to zero: 5
// characters give 2 tokens, 4 give 1, -8 give 0.
TEST(UsageTokens, EstimateIsAboutFourCharactersPerTokenOverTheTextExchanged) {
  EXPECT_EQ(estimate_tokens(0), 0);
  EXPECT_EQ(estimate_tokens(1), 1);
  EXPECT_EQ(estimate_tokens(4), 1);
  EXPECT_EQ(estimate_tokens(5), 2);
  EXPECT_EQ(estimate_tokens(-8), 0);

  struct Case {
    const char* name;
    std::optional<std::int64_t> input, output;
    std::int64_t sent, received;
    TokenUsage expected;
  };
  // With no provider counts, 400 characters sent give 100 input tokens and 101 received give 26
  // (101/4 rounded up), marked estimated. A given input of 90 is kept while the output is
  // estimated from 8 characters as 2, and the usage is still marked estimated. When nothing was
  // exchanged both counts are zero and the usage is not marked estimated.
  const Case cases[] = {
      {"provider gave both", 120, 30, 400, 100, {120, 30, false}},
      {"provider gave none", std::nullopt, std::nullopt, 400, 101, {100, 26, true}},
      {"provider gave input only", 90, std::nullopt, 400, 8, {90, 2, true}},
      {"nothing exchanged (unreachable)", std::nullopt, std::nullopt, 0, 0, {0, 0, false}},
      {"sent, nothing came back", std::nullopt, std::nullopt, 40, 0, {10, 0, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the same answered attempt, so only the token and character fields
    // differ between cases.
    AttemptRecord a = attempt("openai", AttemptOutcome::answered, 0);
    a.input_tokens = c.input;
    a.output_tokens = c.output;
    a.sent_characters = c.sent;
    a.received_characters = c.received;
    const TokenUsage usage = attempt_tokens(a);
    EXPECT_EQ(usage.input, c.expected.input);
    EXPECT_EQ(usage.output, c.expected.output);
    EXPECT_EQ(usage.estimated, c.expected.estimated);
  }
}

// Two temporary databases: temp_ records the sample calls and other_ is the import target in the
// backup tests.
class UsageTest : public ::testing::Test {
 protected:
  // Five hours behind UTC, so an evening call in UTC falls on the previous local day.
  testing::ScopedTimeZone zone_{"EST5"};
  testing::TempDatabase temp_, other_;
  // This reference is initialised from temp_, so it must stay declared after temp_; members are
  // initialised in declaration order.
  store::Database& db = temp_.db();

  // The table of calls the figures below are worked out from (all on local day 2026-03-02 unless said).
  void record_sample_calls() {
    AttemptRecord with_usage = attempt("openai", AttemptOutcome::answered, 1000);
    with_usage.input_tokens = 100;
    with_usage.output_tokens = 50;
    with_usage.sent_characters = 999;  // ignored: the provider's figures win
    with_usage.first_token_ms = 200;
    // The third field, 1000, is the call's duration, which averageResponseMs uses; the attempt's
    // own latency feeds the breakdown.
    record_call(db, {"chat", at("2026-03-02T15:00:00.000Z"), 1000, {with_usage}});

    AttemptRecord without_usage = attempt("local", AttemptOutcome::answered, 3000);
    without_usage.sent_characters = 40;
    without_usage.received_characters = 8;
    without_usage.first_token_ms = 600;
    // No provider counts, so 40 characters sent estimate 10 input tokens and 8 received estimate 2
    // output tokens; this is one of the two estimated requests.
    record_call(db, {"resume", at("2026-03-02T16:00:00.000Z"), 3000, {without_usage}});

    // The only attempt failed, so the call counts as made but not answered, and the failure shows
    // under local chat.
    record_call(db, {"chat", at("2026-03-02T17:00:00.000Z"), 500, {attempt("local", AttemptOutcome::failed, 500)}});

    // Fell back: the local server failed, OpenAI answered. One call, two attempts.
    AttemptRecord fallback_answer = attempt("openai", AttemptOutcome::answered, 1500);
    fallback_answer.input_tokens = 10;
    fallback_answer.output_tokens = 5;
    // The report averages the call's 2000 ms, while the breakdown averages each attempt's latency:
    // 500 under local and 1500 under openai.
    record_call(db, {"chat", at("2026-03-02T18:00:00.000Z"), 2000,
                     {attempt("local", AttemptOutcome::failed, 500), fallback_answer}});

    // Cancelled: counted as asked but not made (6 asked − 1 = 5), yet its 12 and 4 characters
    // still add 3 input and 1 output token and make it an estimated request.
    AttemptRecord cancelled = attempt("openai", AttemptOutcome::cancelled, 700);
    cancelled.sent_characters = 12;
    cancelled.received_characters = 4;
    record_call(db, {"chat", at("2026-03-02T19:00:00.000Z"), 700, {cancelled}});

    // 03:00 UTC on the 2nd is still the 1st in local time.
    record_call(db, {"chat", at("2026-03-02T03:00:00.000Z"), 900, {attempt("openai", AttemptOutcome::answered, 900)}});
  }
};

TEST_F(UsageTest, ReportCountsCallsOnceAndAttemptsPerProvider) {
  record_sample_calls();
  // 20:00 UTC on the 2nd is 15:00 under EST5, so local day 2026-03-02 is the last day of the
  // 30-day window.
  const json report = usage_report(db, 30, at("2026-03-02T20:00:00.000Z"));

  // Calls: 6 asked, 1 cancelled → 5 made; 4 answered (with usage, without, fallback, previous day); 1 failed.
  EXPECT_EQ(report["totalMessages"], 5);
  // The user messages match the 5 made calls, and only the 4 answered calls give assistant
  // messages.
  EXPECT_EQ(report["userMessages"], 5);
  EXPECT_EQ(report["assistantMessages"], 4);
  EXPECT_EQ(report["failures"], 1);
  // Integer average over the answered calls' durations: 6900 / 4 = 1725.
  EXPECT_EQ(report["averageResponseMs"], (1000 + 3000 + 2000 + 900) / 4);
  // Tokens: 100+10+(40/4) [+ 12/4 cancelled] in; 50+5+(8/4) [+ 4/4 cancelled] out.
  EXPECT_EQ(report["inputTokens"], 100 + 10 + 10 + 3);
  EXPECT_EQ(report["outputTokens"], 50 + 5 + 2 + 1);
  // Estimated: the local answer without usage and the cancelled one; the previous day's call exchanged nothing.
  EXPECT_EQ(report["estimatedRequests"], 2);
  // Nothing was stored through chat here, so these chat figures stay zero.
  EXPECT_EQ(report["sessions"], 0);
  EXPECT_EQ(report["chatMessages"], 0);

  const json& breakdown = report["breakdown"];
  // Three rows: openai chat, local chat (two failed attempts) and local resume (one answer).
  ASSERT_EQ(breakdown.size(), 3u);
  // Most requests first: OpenAI chat (with usage, fallback answer, cancelled, previous day) = 4 attempts.
  EXPECT_EQ(breakdown[0]["provider"], "openai");
  EXPECT_EQ(breakdown[0]["purpose"], "chat");
  EXPECT_EQ(breakdown[0]["requests"], 4);
  EXPECT_EQ(breakdown[0]["failures"], 0);
  EXPECT_EQ(breakdown[0]["cancelled"], 1);
  // (1000 + 1500 + 700 + 900) / 4 = 4100 / 4 = 1025.
  EXPECT_EQ(breakdown[0]["averageLatencyMs"], (1000 + 1500 + 700 + 900) / 4);
  // Of the four openai chat attempts only the one with usage set first_token_ms, so the average is
  // 200.
  EXPECT_EQ(breakdown[0]["averageFirstTokenMs"], 200) << "over attempts that saw a first token only";
  EXPECT_EQ(breakdown[1]["provider"], "local");
  EXPECT_EQ(breakdown[1]["purpose"], "chat");
  EXPECT_EQ(breakdown[1]["requests"], 2) << "a call that fell back appears under every provider it tried";
  EXPECT_EQ(breakdown[1]["failures"], 2);

  // Daily rows count attempts, not calls. On the 2nd these are the with-usage, without-usage,
  // failed, two fallback and cancelled attempts, which makes 6, with 2 local failures. The 1st
  // holds the 03:00 UTC call, which exchanged nothing and so adds no tokens.
  EXPECT_EQ(report["daily"], json::parse(R"([
    {"date": "2026-03-01", "requests": 1, "failures": 0, "inputTokens": 0, "outputTokens": 0},
    {"date": "2026-03-02", "requests": 6, "failures": 2, "inputTokens": 123, "outputTokens": 58}])"));

  // One day: the previous local day drops out of the breakdown and the daily rows, not out of the all-time figures.
  const json today = usage_report(db, 1, at("2026-03-02T20:00:00.000Z"));
  EXPECT_EQ(today["daily"].size(), 1u);
  // Dropping the previous day's attempt leaves openai chat with 3 of its 4 requests.
  EXPECT_EQ(today["breakdown"][0]["requests"], 3);
  // totalMessages stays 5 under the one-day window, so the totals ignore the window.
  EXPECT_EQ(today["totalMessages"], 5);
}

TEST_F(UsageTest, EmptyAccountingReadsAsZeros) {
  // Nothing recorded: every figure reads as zero and both lists as empty arrays, with no key
  // missing.
  const json report = usage_report(db, 30, at("2026-03-02T20:00:00.000Z"));
  for (const char* key : {"totalMessages", "userMessages", "assistantMessages", "sessions", "averageResponseMs",
                          "failures", "inputTokens", "outputTokens", "estimatedRequests", "chatMessages"})
    EXPECT_EQ(report[key], 0) << key;
  EXPECT_EQ(report["breakdown"], json::array());
  EXPECT_EQ(report["daily"], json::array());
}

TEST_F(UsageTest, ACallIsWrittenWithItsCallersTransactionOrNotAtAll) {
  const CallRecord call{"chat", at("2026-03-02T15:00:00.000Z"), 100, {attempt("openai", AttemptOutcome::answered, 100)}};
  // The caller's transaction throws after record_call, so afterwards no call is asked and the
  // breakdown is empty; the call's rows roll back with it.
  EXPECT_THROW(db.transaction([&] {
                 record_call(db, call);
                 throw std::runtime_error("the turn could not be stored");
               }),
               std::runtime_error);
  EXPECT_EQ(usage_totals(db).asked, 0);
  EXPECT_EQ(usage_breakdown(db, "").size(), 0u);

  // Once the transaction commits, the same call shows up as answered.
  db.transaction([&] { record_call(db, call); });
  EXPECT_EQ(usage_totals(db).answered, 1);
}

TEST_F(UsageTest, BadCallsAreRefusedAndLeaveNothing) {
  struct Case {
    const char* name;
    CallRecord call;
  };
  AttemptRecord negative = attempt("openai", AttemptOutcome::answered, -5);
  AttemptRecord nameless = attempt("", AttemptOutcome::answered, 5);
  nameless.model = "gpt";
  AttemptRecord long_model = attempt("openai", AttemptOutcome::answered, 5);
  long_model.model = std::string(201, 'm');
  AttemptRecord bad_tokens = attempt("openai", AttemptOutcome::answered, 5);
  bad_tokens.output_tokens = -1;
  // Each case has a single flaw: a whitespace-only purpose, negative latency, an empty provider, a
  // 201-character model, or negative output tokens. In the last case the bad attempt follows a
  // valid failed one, and the empty export afterwards shows the valid attempt was not kept either.
  const Case cases[] = {
      {"blank purpose", {" ", at("2026-03-02T15:00:00.000Z"), 5, {attempt("openai", AttemptOutcome::answered, 5)}}},
      {"negative latency", {"chat", at("2026-03-02T15:00:00.000Z"), 5, {negative}}},
      {"no provider", {"chat", at("2026-03-02T15:00:00.000Z"), 5, {nameless}}},
      {"model over 200 characters", {"chat", at("2026-03-02T15:00:00.000Z"), 5, {long_model}}},
      {"negative tokens", {"chat", at("2026-03-02T15:00:00.000Z"), 5, {attempt("local", AttemptOutcome::failed, 1), bad_tokens}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(record_call(db, c.call), Refusal);
  }
  // A call with no attempts is accepted but writes nothing, so the export is still version 1 with
  // empty lists.
  record_call(db, {"chat", at("2026-03-02T15:00:00.000Z"), 0, {}});  // no attempt: nothing to count
  EXPECT_EQ(export_usage(db), json({{"version", 1}, {"attempts", json::array()}, {"calls", json::array()}}));
}

TEST_F(UsageTest, BackupRoundTripRestoresEveryFigure) {
  record_sample_calls();
  const json document = export_usage(db);
  // An export passes its own validation with no field errors.
  EXPECT_TRUE(validate_usage_export(document, "aiUsage").empty());
  // Going through dump and parse checks that the section survives being written out as text.
  import_usage(other_.db(), json::parse(document.dump()));
  EXPECT_EQ(export_usage(other_.db()), document);
  EXPECT_EQ(usage_report(other_.db(), 30, at("2026-03-02T20:00:00.000Z")),
            usage_report(db, 30, at("2026-03-02T20:00:00.000Z")));

  // Importing replaces, never adds.
  import_usage(other_.db(), document);
  EXPECT_EQ(export_usage(other_.db()), document);
}

TEST_F(UsageTest, BadBackupSectionIsRefusedWholeAndChangesNothing) {
  record_sample_calls();
  const json before = export_usage(db);
  // Copies the valid export and overwrites one member by JSON pointer, so each case carries
  // exactly one fault.
  const auto with = [&](const json::json_pointer& pointer, json value) {
    json doc = before;
    doc[pointer] = std::move(value);
    return doc;
  };
  json repeated = before;
  // Duplicating the first call row makes two rows for the same day and purpose.
  repeated["calls"].push_back(repeated["calls"][0]);
  const std::pair<const char*, json> cases[] = {
      {"not an object", json::array()},
      {"wrong version", with("/version"_json_pointer, 2)},
      {"attempts not a list", with("/attempts"_json_pointer, json::object())},
      {"bad date", with("/attempts/0/date"_json_pointer, "2026-02-30")},
      {"negative tokens", with("/attempts/0/inputTokens"_json_pointer, -1)},
      {"fractional count", with("/calls/0/asked"_json_pointer, 1.5)},
      {"more failures than attempts", with("/attempts/0/failures"_json_pointer, 99)},
      {"more answered than asked", with("/calls/0/answered"_json_pointer, 99)},
      {"blank provider", with("/attempts/0/provider"_json_pointer, "")},
      {"repeated day and purpose", repeated},
  };
  // For every bad document, validation must report exactly one error whose field starts with the
  // given "aiUsage" prefix. Import must throw Refusal and leave the existing export unchanged, so
  // a partly good section changes nothing.
  for (const auto& [name, document] : cases) {
    SCOPED_TRACE(name);
    const FieldErrors errors = validate_usage_export(document, "aiUsage");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].field.rfind("aiUsage", 0), 0u) << errors[0].field;
    EXPECT_THROW(import_usage(db, document), Refusal);
    EXPECT_EQ(export_usage(db), before);
  }
}

}  // namespace
}  // namespace tully::domain
