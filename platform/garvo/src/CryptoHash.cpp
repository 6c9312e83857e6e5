/*
 * Computes an MD5 digest through OpenSSL's one-shot EVP call; when it fails with a usable digest
 * buffer, that buffer is zeroed.
 */
#include "garvo/CryptoHash.h"

#include <cstring>

#include <openssl/evp.h>

extern "C" bool CryptoHash_ComputeMD5(const void* data, size_t length,
                                      uint8_t digest[CRYPTOHASH_MD5_DIGEST_SIZE]) {
  if (!digest) return false;
  static const unsigned char kNothing = 0;
  if (!data) {
    if (length != 0) {
      std::memset(digest, 0, CRYPTOHASH_MD5_DIGEST_SIZE);
      return false;
    }
    // Null data with length 0 hashes as empty input, using a valid address.
    data = &kNothing;
  }
  unsigned int digestLength = 0;
  if (EVP_Digest(data, length, digest, &digestLength, EVP_md5(), nullptr) != 1 ||
      digestLength != CRYPTOHASH_MD5_DIGEST_SIZE) {
    std::memset(digest, 0, CRYPTOHASH_MD5_DIGEST_SIZE);
    return false;
  }
  return true;
}
