// The XP engine: what happens when the user does something (log it, award XP, move the level and streak, advance
// the day's challenges, unlock achievements), and the records the progression views read. Each change runs in one
// transaction; called inside a feature's own transaction it joins it, so the feature's write and its reward commit
// or roll back together.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/gamification/action_log.hpp"
#include "domain/gamification/clock.hpp"
#include "domain/gamification/progress_store.hpp"
#include "util/refusal.hpp"

namespace tully::domain {

// Called by features when the user does something rewarded: saving or applying for a job, generating a resume or
// a cover letter, adding a portfolio project, mapping a skill, completing an interview or an automation run.
void record_action(store::Database& db, ActionKind kind, TimePoint when = Clock::now());

// A reward the client asks for (a known reason, 1–500 XP). Refuses (invalid) otherwise.
void award_xp(store::Database& db, std::string_view reason, std::int64_t amount, TimePoint when = Clock::now());

// Claims one of today's challenges: it must be in today's set, not yet claimed, with its goal reached.
// Returns the claimed challenge's record.
nlohmann::json claim_challenge(store::Database& db, std::string_view id, TimePoint now = Clock::now());

// The records the API returns.
nlohmann::json progress_record(store::Database& db, TimePoint now = Clock::now());
nlohmann::json achievement_list(store::Database& db);
nlohmann::json daily_challenge_list(store::Database& db, TimePoint now = Clock::now());
nlohmann::json weekly_summary(store::Database& db, TimePoint now = Clock::now());   // this week, Monday first
nlohmann::json monthly_summary(store::Database& db, TimePoint now = Clock::now());  // this calendar month

// The dashboard's gamification sub-record: level, xp, achievements (a count), streak.
nlohmann::json gamification_totals(store::Database& db, TimePoint now = Clock::now());

}  // namespace tully::domain
