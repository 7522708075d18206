// Seals secret values (provider keys, the SMTP password) before they are stored and opens them
// again. A sealed value is printable text; opening fails (nothing) for anything tampered with,
// truncated or sealed under another key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tully::secrets {

class SecretBox {
 public:
  virtual ~SecretBox() = default;
  virtual std::string seal(std::string_view plaintext) = 0;
  virtual std::optional<std::string> open(std::string_view sealed) = 0;
};

}  // namespace tully::secrets
