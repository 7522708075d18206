// Where the stack listens: the HOST setting turned into one loopback address.
#pragma once

#include <string>
#include <string_view>

namespace tully::http {

// The address to bind for a HOST setting: an IP literal ("127.0.0.1", "::1", "[::1]") or a name ("localhost").
// Every address a name resolves to must be a loopback address, since the stack serves this computer only; when
// there are several, IPv4 comes first (what the host's probe and most clients try). Throws std::runtime_error with
// a message naming the setting and the fault.
std::string resolve_loopback_host(std::string_view host);

}  // namespace tully::http
