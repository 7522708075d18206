/*
 * Checks a client's runAt: it must be a non-blank string, at most 64 characters after trimming,
 * with a zone after the time part, and must normalize and parse as UTC. The parsed time must fall
 * between kScheduleMinLead and kScheduleMaxLead after now. Each failure throws rejected_fields
 * naming runAt.
 */
#include "domain/runs/schedule_time.hpp"

#include "domain/json_fields.hpp"
#include "util/time.hpp"

namespace tully::runs {
namespace {

// A zone after the time: "Z", or a sign with hours and minutes after the 'T'.
bool has_zone(std::string_view text) {
  // The date and time may be separated by 'T', 't' or a space; text with none of them has no time
  // part to carry a zone.
  auto t = text.find_first_of("Tt ");
  if (t == std::string_view::npos) return false;
  auto time = text.substr(t + 1);
  if (time.ends_with('Z') || time.ends_with('z')) return true;
  auto sign = time.find_first_of("+-");
  // Only the time part is searched, so the date's hyphens never count; the sign needs at least two
  // characters after it: "10:00+05" passes (8 − 5 = 3), "10:00+5" fails (7 − 5 = 2).
  return sign != std::string_view::npos && time.size() - sign >= 3;
}

[[noreturn]] void refuse(const std::string& message) { throw domain::rejected_fields({{"runAt", message}}); }

}  // namespace

std::string read_schedule_time(const nlohmann::json& value, domain::TimePoint now) {
  if (!value.is_string() || domain::is_blank(value.get<std::string>())) refuse("is required: an ISO 8601 date-time");
  const std::string text = domain::trim(value.get<std::string>());
  if (text.size() > 64 || !has_zone(text)) refuse("must be an ISO 8601 date-time with a time zone");
  auto normalized = normalize_iso_time(text);
  auto when = normalized ? domain::parse_iso_utc(*normalized) : std::nullopt;
  if (!when) refuse("must be an ISO 8601 date-time with a time zone");
  if (*when < now + kScheduleMinLead) refuse("must be at least 5 seconds in the future");
  if (*when > now + kScheduleMaxLead) refuse("must be within one year");
  // The normalized text is returned, not what the client sent.
  return *normalized;
}

}  // namespace tully::runs
