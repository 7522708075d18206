// The page context a chat request may carry: where the user is and what the workspace holds. It comes from the
// client and goes into the prompt as quoted data, so it is read member by member: unknown members are dropped, texts
// are capped, counts must be whole numbers ≥ 0, and a member of the wrong kind is dropped rather than refused.
//
// {source, domain, route: {path, name, params: {…}, query: {…}}, state: {hasResumes, resumeCount, …},
//  entity: {type, id, label}}
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tully::domain {

inline constexpr std::size_t kContextTextLimit = 300;     // characters of any one text
inline constexpr std::size_t kContextPathLimit = 1000;    // characters of the route path
inline constexpr std::size_t kContextEntryLimit = 20;     // entries kept of route params and of route query

// The bounded record; `{}` when nothing usable was sent. `record` is expected to be an object (the caller refuses
// anything else); a non-object reads as `{}`.
nlohmann::json read_page_context(const nlohmann::json& record);

// The first `max_characters` characters of valid UTF-8 text (cut on a character boundary).
std::string cap_text(std::string_view text, std::size_t max_characters);

}  // namespace tully::domain
