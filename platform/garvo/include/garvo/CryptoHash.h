// Cryptographic digests, computed by the system's crypto library.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define CRYPTOHASH_MD5_DIGEST_SIZE 16

#ifdef __cplusplus
extern "C" {
#endif

// MD5 of length bytes of data (data may be null when length is 0) into digest.
// Returns false, with digest zeroed, when the crypto library cannot compute it.
bool CryptoHash_ComputeMD5(const void* data, size_t length, uint8_t digest[CRYPTOHASH_MD5_DIGEST_SIZE]);

#ifdef __cplusplus
}
#endif
