// Small OpenSSL helpers: random tokens, hashes, constant-time comparison, UUIDs.
#pragma once

#include <string>
#include <string_view>

namespace tully {

std::string random_bytes(std::size_t count);
std::string base64url(std::string_view bytes);  // without padding
std::string sha256_hex(std::string_view data);
bool constant_time_equal(std::string_view a, std::string_view b);
std::string new_uuid();  // random (version 4), lower case

}  // namespace tully
