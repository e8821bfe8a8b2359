/*
 * Runs the RC4 stream cipher from a 256-entry permutation and two indices held in the context.
 * Processing XORs the keystream into the buffer in place, so the same call encrypts and decrypts.
 * The indices carry over between calls: data may be split anywhere but has to be processed in
 * order.
 */
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/crypto/nvx_crypto.h"

int NvxRc4_create(NvxRc4** out, const void* key, uint32_t keyLength) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!key && keyLength > 0) return NVX_INVALID_ARGUMENT;
  auto* rc4 = static_cast<NvxRc4*>(NvxMemory_alloc(sizeof(NvxRc4)));
  if (!rc4) return NVX_NO_MEMORY;
  NvxRc4_setKey(rc4, key, keyLength);
  *out = rc4;
  return NVX_OK;
}

void NvxRc4_setKey(NvxRc4* rc4, const void* key, uint32_t keyLength) { NvxRc4_keySchedule(rc4, key, keyLength, 0); }

// A non-zero continueSchedule mixes the key into the permutation already there, which must have
// been set up before.
void NvxRc4_keySchedule(NvxRc4* rc4, const void* key, uint32_t keyLength, int continueSchedule) {
  uint8_t* s = rc4->s;
  if (!continueSchedule) {
    for (int i = 0; i < 256; ++i) s[i] = uint8_t(i);
  }
  if (keyLength > 0) {
    const uint8_t* k = static_cast<const uint8_t*>(key);
    uint8_t j = 0;
    uint32_t ki = 0;
    for (int i = 0; i < 256; ++i) {
      j = uint8_t(j + s[i] + k[ki]);
      if (++ki == keyLength) ki = 0;
      uint8_t t = s[i];
      s[i] = s[j];
      s[j] = t;
    }
  }
  rc4->i = 0;
  rc4->j = 0;
}

void NvxRc4_process(NvxRc4* rc4, void* buffer, uint32_t length) {
  uint8_t* s = rc4->s;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  uint8_t i = uint8_t(rc4->i), j = uint8_t(rc4->j);
  for (uint32_t n = 0; n < length; ++n) {
    i = uint8_t(i + 1);
    uint8_t si = s[i];
    j = uint8_t(j + si);
    uint8_t sj = s[j];
    s[i] = sj;
    s[j] = si;
    // The swap leaves si + sj unchanged, so the saved values serve; the cast wraps 200 + 100 to
    // 44.
    p[n] ^= s[uint8_t(si + sj)];
  }
  rc4->i = i;
  rc4->j = j;
}

void NvxRc4_destroy(NvxRc4* rc4) {
  if (!rc4) return;
  memset(rc4, 0, sizeof(*rc4));
  NvxMemory_free(rc4);
}
