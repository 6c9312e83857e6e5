/*
 * Compares MD5 digests, turned into hex text by Md5Hex, with published vectors, and checks how
 * zero bytes and null data are treated. The null test also calls the hash function directly to
 * look at the raw digest after a failure.
 */
#include "garvo/CryptoHash.h"

#include <cstring>
#include <string>

#include "GarvoFixture.h"
#include "garvo/Str.h"

namespace {

class CryptoHashTest : public GarvoTest {
 protected:
  static std::string Md5Hex(const void* data, size_t length) {
    uint8_t digest[CRYPTOHASH_MD5_DIGEST_SIZE];
    EXPECT_TRUE(CryptoHash_ComputeMD5(data, length, digest));
    std::string hex;
    for (uint8_t byte : digest) {
      // Room for two hex digits and the terminator; a return value of 2 confirms that nothing was
      // cut off.
      char pair[3];
      EXPECT_EQ(Str_Sprintf(pair, sizeof pair, "%02x", byte), 2);
      hex += pair;
    }
    return hex;
  }
};

struct Md5Vector {
  const char* input;
  const char* digest;
};

// RFC 1321 appendix A.5.
const Md5Vector kRfcVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST_F(CryptoHashTest, MatchesKnownVectors) {
  // strlen leaves the terminator out of the hash. The 62- and 80-character inputs need a second
  // 64-byte MD5 block once padding is added, which the shorter ones do not.
  for (const auto& v : kRfcVectors) EXPECT_EQ(Md5Hex(v.input, std::strlen(v.input)), v.digest) << v.input;
}

TEST_F(CryptoHashTest, HashesZeroBytesAsData) {
  const uint8_t zeros[3] = {0, 0, 0};
  EXPECT_NE(Md5Hex(zeros, 3), Md5Hex(zeros, 2));
}

TEST_F(CryptoHashTest, NullDataIsOnlyAllowedWhenEmpty) {
  EXPECT_EQ(Md5Hex(nullptr, 0), "d41d8cd98f00b204e9800998ecf8427e");
  uint8_t digest[CRYPTOHASH_MD5_DIGEST_SIZE];
  // Filling with 0xaa first proves that the failing call clears the digest, so a caller who
  // ignores the result sees zeros and not leftovers.
  std::memset(digest, 0xaa, sizeof digest);
  EXPECT_FALSE(CryptoHash_ComputeMD5(nullptr, 5, digest));
  for (uint8_t byte : digest) EXPECT_EQ(byte, 0);
}

}  // namespace
