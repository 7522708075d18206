// When a scheduled run starts: `runAt` as the client sends it, checked against the time now.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "domain/gamification/clock.hpp"

namespace tully::runs {

inline constexpr auto kScheduleMinLead = std::chrono::seconds(5);
inline constexpr auto kScheduleMaxLead = std::chrono::days(366);

// runAt must be an ISO 8601 date-time with a zone ("Z" or ±hh:mm), at least 5 s after `now` and at most a year
// ahead; answers it as UTC with milliseconds. Otherwise a 422 naming runAt.
std::string read_schedule_time(const nlohmann::json& value, domain::TimePoint now);

}  // namespace tully::runs
