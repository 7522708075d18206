// SecretBox with AES-256-GCM: each value gets a fresh 96-bit nonce; the sealed text is
// "v1:" + Base64(nonce | ciphertext | 128-bit tag).
#pragma once

#include <array>
#include <vector>

#include "secrets/secret_box.hpp"

namespace tully::secrets {

using DataKeyBytes = std::array<unsigned char, 32>;

class AesGcmSecretBox final : public SecretBox {
 public:
  // Seals with `key`; opens with `key` or any of `older_keys` (values sealed before a key moved).
  explicit AesGcmSecretBox(const DataKeyBytes& key, std::vector<DataKeyBytes> older_keys = {});
  ~AesGcmSecretBox() override;
  AesGcmSecretBox(const AesGcmSecretBox&) = delete;
  AesGcmSecretBox& operator=(const AesGcmSecretBox&) = delete;

  std::string seal(std::string_view plaintext) override;
  std::optional<std::string> open(std::string_view sealed) override;

 private:
  std::vector<DataKeyBytes> keys_;  // keys_[0] seals
};

DataKeyBytes random_data_key();

std::string base64_encode(const unsigned char* data, std::size_t size);
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace tully::secrets
