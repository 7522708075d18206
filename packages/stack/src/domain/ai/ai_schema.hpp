// The AI usage tables (schema version 4; never edited once released: later changes are new migrations).
//
// ai_usage_attempts: one row per local day × provider × model × purpose, summing every provider attempt.
// ai_usage_calls: one row per local day × purpose, summing the calls as their caller saw them (a call that fell back
// from one provider to another counts once). Latency there is summed over answered calls only.
#pragma once

#include <string_view>

namespace tully::domain {

inline constexpr std::string_view kUsageSchema = R"sql(
CREATE TABLE ai_usage_attempts (
  local_day TEXT NOT NULL,
  provider TEXT NOT NULL,
  model TEXT NOT NULL,
  purpose TEXT NOT NULL,
  attempts INTEGER NOT NULL,
  failures INTEGER NOT NULL,
  cancelled INTEGER NOT NULL,
  input_tokens INTEGER NOT NULL,
  output_tokens INTEGER NOT NULL,
  estimated_requests INTEGER NOT NULL,
  total_latency_ms INTEGER NOT NULL,
  total_first_token_ms INTEGER NOT NULL,
  first_token_count INTEGER NOT NULL,
  PRIMARY KEY (local_day, provider, model, purpose)
) WITHOUT ROWID;
CREATE TABLE ai_usage_calls (
  local_day TEXT NOT NULL,
  purpose TEXT NOT NULL,
  asked INTEGER NOT NULL,
  answered INTEGER NOT NULL,
  cancelled INTEGER NOT NULL,
  answered_latency_ms INTEGER NOT NULL,
  PRIMARY KEY (local_day, purpose)
) WITHOUT ROWID;
)sql";

}  // namespace tully::domain
