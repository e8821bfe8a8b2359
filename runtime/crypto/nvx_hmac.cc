#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/crypto/nvx_crypto.h"

int NvxHmac_create(NvxHmac** out, const void* key, uint32_t keyLength) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!key && keyLength > 0) return NVX_INVALID_ARGUMENT;
  auto* hmac = static_cast<NvxHmac*>(NvxMemory_calloc(1, sizeof(NvxHmac)));
  if (!hmac) return NVX_NO_MEMORY;
  int status = NvxSha256_create(&hmac->sha);
  if (status != NVX_OK) {
    NvxMemory_free(hmac);
    return status;
  }
  NvxHmac_setKey(hmac, key, keyLength);
  *out = hmac;
  return NVX_OK;
}

void NvxHmac_setKey(NvxHmac* hmac, const void* key, uint32_t keyLength) {
  uint8_t padded[NVX_SHA256_BLOCK_SIZE] = {};
  NvxSha256_reset(hmac->sha);
  if (keyLength > NVX_SHA256_BLOCK_SIZE) {
    NvxSha256_update(hmac->sha, key, 0, keyLength);
    NvxSha256_final(hmac->sha, padded, 0);
  } else if (keyLength > 0) {
    memcpy(padded, key, keyLength);
  }
  for (uint32_t i = 0; i < NVX_SHA256_BLOCK_SIZE; ++i) {
    hmac->outer[i] = padded[i] ^ 0x5c;
    hmac->inner[i] = padded[i] ^ 0x36;
  }
  memset(padded, 0, sizeof(padded));
  NvxSha256_update(hmac->sha, hmac->inner, 0, NVX_SHA256_BLOCK_SIZE);
}

void NvxHmac_update(NvxHmac* hmac, const void* bytes, uint32_t length) {
  NvxSha256_update(hmac->sha, bytes, 0, length);
}

void NvxHmac_updateU32(NvxHmac* hmac, uint32_t value) { NvxSha256_updateU32(hmac->sha, value); }

void NvxHmac_final(NvxHmac* hmac, uint8_t* out, uint32_t n) {
  if (n > NVX_SHA256_DIGEST_SIZE) n = NVX_SHA256_DIGEST_SIZE;
  NvxSha256_final(hmac->sha, hmac->scratch, 0);
  NvxSha256_update(hmac->sha, hmac->outer, 0, NVX_SHA256_BLOCK_SIZE);
  NvxSha256_update(hmac->sha, hmac->scratch, 0, NVX_SHA256_DIGEST_SIZE);
  NvxSha256_final(hmac->sha, hmac->scratch, 0);
  if (n) memcpy(out, hmac->scratch, n);
  NvxSha256_update(hmac->sha, hmac->inner, 0, NVX_SHA256_BLOCK_SIZE);
}

void NvxHmac_destroy(NvxHmac* hmac) {
  if (!hmac) return;
  NvxSha256_destroy(hmac->sha);
  memset(hmac, 0, sizeof(*hmac));
  NvxMemory_free(hmac);
}

// ---- The byte generator ----

int NvxHmacRandom_create(NvxHmacRandom** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* gen = static_cast<NvxHmacRandom*>(NvxMemory_calloc(1, sizeof(NvxHmacRandom)));
  if (!gen) return NVX_NO_MEMORY;
  int status = NvxHmac_create(&gen->hmac, nullptr, 0);
  if (status != NVX_OK) {
    NvxMemory_free(gen);
    return status;
  }
  *out = gen;
  return NVX_OK;
}

void NvxHmacRandom_setKey(NvxHmacRandom* gen, const void* key, uint32_t length) {
  NvxHmac_setKey(gen->hmac, key, length);
}

void NvxHmacRandom_seed(NvxHmacRandom* gen, const void* seed, uint32_t length) {
  memset(gen->seed, 0, sizeof(gen->seed));
  if (length > sizeof(gen->seed)) length = sizeof(gen->seed);
  if (length) memcpy(gen->seed, seed, length);
  NvxHmac_update(gen->hmac, gen->seed, sizeof(gen->seed));
  NvxHmac_final(gen->hmac, gen->state, sizeof(gen->state));
}

int NvxHmacRandom_generate(NvxHmacRandom* gen, uint8_t* out, uint32_t n) {
  if (!gen || (!out && n > 0)) return NVX_INVALID_ARGUMENT;
  uint8_t block[NVX_SHA256_DIGEST_SIZE];
  while (n > 0) {
    NvxHmac_update(gen->hmac, gen->state, sizeof(gen->state));
    NvxHmac_update(gen->hmac, gen->seed, sizeof(gen->seed));
    NvxHmac_final(gen->hmac, block, sizeof(block));
    NvxHmac_update(gen->hmac, gen->state, sizeof(gen->state));
    NvxHmac_final(gen->hmac, gen->state, sizeof(gen->state));
    uint32_t take = n < sizeof(block) ? n : uint32_t(sizeof(block));
    memcpy(out, block, take);
    out += take;
    n -= take;
  }
  memset(block, 0, sizeof(block));
  return NVX_OK;
}

void NvxHmacRandom_destroy(NvxHmacRandom* gen) {
  if (!gen) return;
  NvxHmac_destroy(gen->hmac);
  memset(gen, 0, sizeof(*gen));
  NvxMemory_free(gen);
}
