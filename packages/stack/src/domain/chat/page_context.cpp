/*
 * Reads a client's page context member by member into a bounded JSON record, and supplies
 * cap_text, which cuts UTF-8 text on a character boundary. Each member is checked against fixed
 * lists or limits and is dropped when it does not fit, never refused, so read_page_context returns
 * an object for any input.
 */
#include "domain/chat/page_context.hpp"

#include <initializer_list>

#include "domain/json_fields.hpp"
#include "util/text.hpp"

namespace tully::domain {

using nlohmann::json;

namespace {

const std::initializer_list<std::string_view> kDomains = {"resume", "job_search", "interview", "portfolio",
                                                          "skills", "automation", "general"};
// The same five types as kChatEntityTypes, the types that describers can be registered for.
const std::initializer_list<std::string_view> kEntityTypes = {"job", "resume", "studio", "interview_session",
                                                              "automation_run"};
constexpr std::string_view kStateFlags[] = {"hasResumes", "hasJobs", "hasStudios", "hasInterviewSessions",
                                            "hasPortfolioProjects"};
constexpr std::string_view kStateCounts[] = {"resumeCount", "jobCount", "studioCount", "interviewSessionCount",
                                             "portfolioProjectCount"};

// A non-blank, valid UTF-8 text, trimmed and capped; nothing otherwise.
std::optional<std::string> bounded_text(const json& record, std::string_view key, std::size_t limit) {
  const json* value = member(record, key);
  if (!value || !value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  if (!is_valid_utf8(text) || is_blank(text)) return std::nullopt;
  return cap_text(trim(text), limit);
}

// {name: text} with at most kContextEntryLimit entries; names and values bounded, other values dropped.
json text_map(const json& value) {
  json result = json::object();
  if (!value.is_object()) return result;
  for (const auto& [name, entry] : value.items()) {
    // The limit counts kept entries only. An entry skipped for a bad name or value does not take a
    // place, and entries after the twentieth kept one are dropped.
    if (result.size() >= kContextEntryLimit) break;
    // A name that is blank, not UTF-8 or over 100 characters is skipped, and so is a non-string
    // value. bounded_text then drops blank values and caps the rest.
    if (!entry.is_string() || is_blank(name) || !is_valid_utf8(name) || utf8_length(name) > 100) continue;
    if (auto text = bounded_text(value, name, kContextTextLimit)) result[name] = *text;
  }
  return result;
}

std::optional<std::int64_t> whole_count(const json& record, std::string_view key) {
  const json* value = member(record, key);
  if (!value || !is_integer_number(*value)) return std::nullopt;
  // Read as a double and kept only between 0 and 1e15, a range the conversion to int64 cannot
  // overflow.
  const double number = value->get<double>();
  if (number < 0 || number > 1e15) return std::nullopt;
  return static_cast<std::int64_t>(number);
}

}  // namespace

std::string cap_text(std::string_view text, std::size_t max_characters) {
  std::size_t characters = 0;
  // Example with a cap of 2 on "héllo": h at byte 0 moves the count from 0 to 1, é at bytes 1–2
  // moves it from 1 to 2, and l at byte 3 finds the count equal to 2, so the result is "hé". A cap
  // of 0 returns empty text.
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A character starts at every byte that is not a continuation byte (10xxxxxx).
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == max_characters)
      return std::string(text.substr(0, i));
  }
  return std::string(text);
}

json read_page_context(const json& record) {
  json context = json::object();
  if (!record.is_object()) return context;
  if (auto source = bounded_text(record, "source", 100)) context["source"] = *source;
  if (auto domain = enum_member(record, "domain", kDomains)) context["domain"] = *domain;

  // A route object is kept even when none of its members survive, as {}. params and query are read
  // only when present, and a non-object one becomes {}.
  if (const json* route = member(record, "route"); route && route->is_object()) {
    json bounded = json::object();
    if (auto path = bounded_text(*route, "path", kContextPathLimit)) bounded["path"] = *path;
    if (auto name = bounded_text(*route, "name", kContextTextLimit)) bounded["name"] = *name;
    if (const json* params = member(*route, "params")) bounded["params"] = text_map(*params);
    if (const json* query = member(*route, "query")) bounded["query"] = text_map(*query);
    context["route"] = std::move(bounded);
  }

  if (const json* state = member(record, "state"); state && state->is_object()) {
    json bounded = json::object();
    for (auto key : kStateFlags)
      if (auto flag = bool_member(*state, key)) bounded[std::string(key)] = *flag;
    for (auto key : kStateCounts)
      if (auto count = whole_count(*state, key)) bounded[std::string(key)] = *count;
    context["state"] = std::move(bounded);
  }

  // An entity is useful only with its type and id; without them it is dropped whole.
  if (const json* entity = member(record, "entity"); entity && entity->is_object()) {
    auto type = enum_member(*entity, "type", kEntityTypes);
    auto id = bounded_text(*entity, "id", 200);
    if (type && id) {
      json bounded = {{"type", *type}, {"id", *id}};
      if (auto label = bounded_text(*entity, "label", kContextTextLimit)) bounded["label"] = *label;
      context["entity"] = std::move(bounded);
    }
  }
  return context;
}

}  // namespace tully::domain
