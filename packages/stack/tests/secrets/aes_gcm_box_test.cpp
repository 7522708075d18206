#include "secrets/aes_gcm_box.hpp"

#include <gtest/gtest.h>

namespace tully::secrets {
namespace {

DataKeyBytes key_of(unsigned char fill) {
  DataKeyBytes key{};
  key.fill(fill);
  return key;
}

TEST(AesGcmSecretBox, RoundTripsValuesOfAnySize) {
  AesGcmSecretBox box(random_data_key());
  for (const std::string& value : {std::string(), std::string("sk-test-1234567890"), std::string("pässwörd ✓ 鍵"),
                                   std::string("a\0b", 3), std::string(1 << 20, 'x')}) {
    std::string sealed = box.seal(value);
    EXPECT_EQ(sealed.rfind("v1:", 0), 0u);
    EXPECT_EQ(box.open(sealed), value);
  }
}

TEST(AesGcmSecretBox, SealedTextHidesThePlaintextAndNeverRepeats) {
  AesGcmSecretBox box(random_data_key());
  std::string first = box.seal("sk-live-abcdef");
  std::string second = box.seal("sk-live-abcdef");
  EXPECT_NE(first, second);  // a fresh nonce each time
  EXPECT_EQ(first.find("sk-live"), std::string::npos);
}

TEST(AesGcmSecretBox, DetectsTamperingAnywhereInTheSealedValue) {
  AesGcmSecretBox box(key_of(7));
  std::string sealed = box.seal("a stored provider key");
  auto packed = base64_decode(std::string_view(sealed).substr(3));
  ASSERT_TRUE(packed);
  // Flip one bit in the nonce, the ciphertext and the tag in turn.
  for (std::size_t index : {std::size_t{0}, std::size_t{11}, std::size_t{12}, packed->size() / 2, packed->size() - 16,
                            packed->size() - 1}) {
    std::string tampered = *packed;
    tampered[index] = static_cast<char>(tampered[index] ^ 0x01);
    std::string text = "v1:" + base64_encode(reinterpret_cast<const unsigned char*>(tampered.data()), tampered.size());
    EXPECT_EQ(box.open(text), std::nullopt) << "byte " << index;
  }
}

TEST(AesGcmSecretBox, RejectsForeignKeysAndMalformedInput) {
  AesGcmSecretBox box(key_of(1));
  AesGcmSecretBox other(key_of(2));
  std::string sealed = box.seal("secret");
  EXPECT_EQ(other.open(sealed), std::nullopt);
  for (const char* text :
       {"", "secret", "v1:", "v1:!!!!", "v2:AAAA", "v1:AAAAAAAA", "v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA== "}) {
    EXPECT_EQ(box.open(text), std::nullopt) << text;
  }
  EXPECT_EQ(box.open(sealed.substr(0, sealed.size() - 4)), std::nullopt);
}

TEST(AesGcmSecretBox, OpensValuesSealedUnderAnOlderKey) {
  std::string sealed = AesGcmSecretBox(key_of(3)).seal("kept across a key move");
  AesGcmSecretBox box(key_of(4), {key_of(3)});
  EXPECT_EQ(box.open(sealed), "kept across a key move");
  std::string resealed = box.seal("new");
  EXPECT_EQ(AesGcmSecretBox(key_of(4)).open(resealed), "new");  // new values use the current key
}

TEST(Base64, DecodesWhatItEncodesAndRefusesNoise) {
  for (std::string value : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    std::string encoded = base64_encode(reinterpret_cast<const unsigned char*>(value.data()), value.size());
    if (value.empty()) continue;
    EXPECT_EQ(base64_decode(encoded), value);
  }
  EXPECT_EQ(base64_decode("Zm9v YmFy"), std::nullopt);
  EXPECT_EQ(base64_decode("Zm9"), std::nullopt);
}

}  // namespace
}  // namespace tully::secrets
