/*
 * Checks a client's session id by its shape and replaces anything else with a new random UUID.
 */
#include "domain/chat/session_id.hpp"

#include <cctype>

#include "util/crypto.hpp"

namespace tully::domain {

bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only the dash positions and the hex digits are checked; the version and variant digits are
    // not.
    const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_place ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::string resolve_session_id(std::string_view given) {
  return is_uuid(given) ? std::string(given) : new_uuid();
}

}  // namespace tully::domain
