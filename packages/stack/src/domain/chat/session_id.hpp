// Chat session ids: the client's id is kept when it is a UUID, so its displayed conversation and the stored history
// stay one; anything else gets a new one, which the caller announces.
#pragma once

#include <string>
#include <string_view>

namespace tully::domain {

// 8-4-4-4-12 hexadecimal digits (either case), nothing around them.
bool is_uuid(std::string_view text);

// `given` is the client's text (empty when it sent none): kept when it is a UUID, else a new random UUID.
std::string resolve_session_id(std::string_view given);

}  // namespace tully::domain
