/*
 * Implements the sealed format with OpenSSL's AES-256-GCM. seal draws a random nonce, encrypts
 * under keys_[0] and packs nonce, ciphertext and tag into one Base64 string behind a version
 * prefix. open checks the prefix and unpacks the string, then lets decrypt try each key in turn,
 * and the tag decides which key fits. The Base64 helpers wrap EVP_EncodeBlock and EVP_DecodeBlock
 * and handle sizes and padding, and key bytes are wiped when the box is destroyed.
 */
#include "secrets/aes_gcm_box.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace tully::secrets {
namespace {

constexpr std::string_view kPrefix = "v1:";
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

struct CipherDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

// Returns the plaintext only when the tag authenticates under this key. Any failure, a wrong key
// included, yields nothing and wipes the partly decrypted bytes.
std::optional<std::string> decrypt(const DataKeyBytes& key, const unsigned char* nonce, const unsigned char* ciphertext,
                                   int length, const unsigned char* tag) {
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  std::string plaintext(static_cast<std::size_t>(length), '\0');
  int written = 0;
  int final_bytes = 0;
  auto* out = reinterpret_cast<unsigned char*>(plaintext.data());
  // The IV length is set before the key and nonce, and the expected tag before the final call,
  // which is where GCM compares it.
  bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
            EVP_DecryptUpdate(ctx.get(), out, &written, ciphertext, length) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, const_cast<unsigned char*>(tag)) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), out + written, &final_bytes) == 1;  // checks the tag
  if (!ok) {
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    return std::nullopt;
  }
  plaintext.resize(static_cast<std::size_t>(written + final_bytes));
  return plaintext;
}

}  // namespace

// keys_[0] is the sealing key and is the first one open tries; only older keys equal to it are
// skipped.
AesGcmSecretBox::AesGcmSecretBox(const DataKeyBytes& key, std::vector<DataKeyBytes> older_keys) {
  keys_.push_back(key);
  for (const auto& older : older_keys) {
    if (older != key) keys_.push_back(older);
  }
}

AesGcmSecretBox::~AesGcmSecretBox() {
  for (auto& key : keys_) OPENSSL_cleanse(key.data(), key.size());
}

std::string AesGcmSecretBox::seal(std::string_view plaintext) {
  if (plaintext.size() > 64 * 1024 * 1024) throw std::length_error("secret too large to seal");
  // GCM adds no padding, so the ciphertext is as long as the plaintext: 5 bytes pack into 12 + 5 +
  // 16 = 33, which Base64 turns into 44 characters, and the prefix makes 47.
  std::string packed(kNonceBytes + plaintext.size() + kTagBytes, '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(packed.data());
  auto* ciphertext = nonce + kNonceBytes;
  if (RAND_bytes(nonce, kNonceBytes) != 1) throw std::runtime_error("no randomness for a nonce");

  CipherContext ctx(EVP_CIPHER_CTX_new());
  int written = 0;
  int final_bytes = 0;
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, keys_.front().data(), nonce) == 1 &&
            EVP_EncryptUpdate(ctx.get(), ciphertext, &written, reinterpret_cast<const unsigned char*>(plaintext.data()),
                              static_cast<int>(plaintext.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), ciphertext + written, &final_bytes) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, ciphertext + plaintext.size()) == 1;
  if (!ok) throw std::runtime_error("AES-GCM encryption failed");
  // The encoding starts at the nonce because it is the first byte of the packed buffer, so nonce,
  // ciphertext and tag are all covered.
  return std::string(kPrefix) + base64_encode(nonce, packed.size());
}

std::optional<std::string> AesGcmSecretBox::open(std::string_view sealed) {
  if (sealed.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  auto packed = base64_decode(sealed.substr(kPrefix.size()));
  if (!packed || packed->size() < static_cast<std::size_t>(kNonceBytes + kTagBytes)) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(packed->data());
  // The size check above guarantees at least 28 bytes, so length is never negative: 33 packed
  // bytes leave 5 bytes of ciphertext, followed by the tag.
  int length = static_cast<int>(packed->size()) - kNonceBytes - kTagBytes;
  for (const auto& key : keys_) {
    if (auto plaintext = decrypt(key, bytes, bytes + kNonceBytes, length, bytes + kNonceBytes + length)) {
      return plaintext;
    }
  }
  return std::nullopt;
}

DataKeyBytes random_data_key() {
  DataKeyBytes key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    throw std::runtime_error("no randomness for a data key");
  }
  return key;
}

std::string base64_encode(const unsigned char* data, std::size_t size) {
  // Four characters are reserved per started group of three bytes, so 33 bytes give 44; out is
  // then trimmed to the count EVP_EncodeBlock reports.
  std::string out(4 * ((size + 2) / 3), '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  // Only whole four-character groups of the standard alphabet pass, and empty text is refused.
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  for (char c : text) {
    bool allowed =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
    if (!allowed) return std::nullopt;  // EVP_DecodeBlock would skip blanks silently
  }
  std::string out(3 * text.size() / 4, '\0');
  int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (written < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes; drop them.
  std::size_t padding = 0;
  // A text ending in '==' has its last group counted as 3 bytes, 2 of them padding, so 1 real byte
  // remains after the resize.
  if (text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  out.resize(static_cast<std::size_t>(written) - padding);
  return out;
}

}  // namespace tully::secrets
