// Numbers keep their own layout of 16-bit limbs (the page-server session builds and reads
// them as such); the arithmetic is libcrypto's, reached through little-endian byte
// strings, which map limb for limb onto that layout.
#include <cstring>

#include <openssl/bn.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/crypto/nvx_crypto.h"

namespace {

constexpr uint32_t kMaxLimbs = 0xFFFF;

// Limbs of a number up to its most significant non-zero one; 0 for the number zero.
uint32_t SignificantLimbs(const NvxBigInt* x) {
  uint32_t n = x[0];
  while (n > 0 && x[n] == 0) --n;
  return n;
}

NvxBigInt* Allocate(uint32_t limbs) {
  auto* x = static_cast<NvxBigInt*>(NvxMemory_calloc(limbs + 1, sizeof(NvxBigInt)));
  if (x) x[0] = uint16_t(limbs);
  return x;
}

void Trim(NvxBigInt* x) {
  while (x[0] > 1 && x[x[0]] == 0) --x[0];
}

// The number's value as a libcrypto number; null when libcrypto has no memory.
BIGNUM* ToBn(const NvxBigInt* x) {
  const uint32_t n = SignificantLimbs(x);
  uint8_t* bytes = static_cast<uint8_t*>(NvxMemory_alloc(2 * size_t(n) + 1));
  if (!bytes) return nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    bytes[2 * i] = uint8_t(x[1 + i]);
    bytes[2 * i + 1] = uint8_t(x[1 + i] >> 8);
  }
  BIGNUM* bn = BN_lebin2bn(bytes, int(2 * n), nullptr);
  NvxMemory_free(bytes);
  return bn;
}

// A number of `limbs` limbs holding bn, which must fit in them.
NvxBigInt* FromBn(const BIGNUM* bn, uint32_t limbs) {
  NvxBigInt* x = Allocate(limbs);
  if (!x) return nullptr;
  // Little-endian bytes hold the limbs in their own order, two bytes each.
  uint8_t* bytes = static_cast<uint8_t*>(NvxMemory_alloc(2 * size_t(limbs)));
  if (!bytes || BN_bn2lebinpad(bn, bytes, int(2 * limbs)) < 0) {
    NvxMemory_free(bytes);
    NvxMemory_free(x);
    return nullptr;
  }
  for (uint32_t i = 0; i < limbs; ++i) x[1 + i] = uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  NvxMemory_free(bytes);
  return x;
}

uint32_t LimbsOf(const BIGNUM* bn) {
  const uint32_t bytes = uint32_t(BN_num_bytes(bn));
  return bytes ? (bytes + 1) / 2 : 1;
}

// The libcrypto numbers of one operation, freed together.
struct BnScope {
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* values[4] = {};
  ~BnScope() {
    for (BIGNUM* v : values) BN_free(v);
    BN_CTX_free(ctx);
  }
};

}  // namespace

int NvxBigInt_fromBytes(NvxBigInt** out, const uint8_t* bytes, uint32_t length) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!bytes && length > 0) return NVX_INVALID_ARGUMENT;
  uint32_t limbs = (length + 1) / 2;
  if (limbs == 0) limbs = 1;
  if (limbs > kMaxLimbs) return NVX_INVALID_ARGUMENT;
  NvxBigInt* x = Allocate(limbs);
  if (!x) return NVX_NO_MEMORY;
  for (uint32_t k = 0; k < length; ++k) {
    uint32_t fromEnd = length - 1 - k;  // byte significance
    x[1 + fromEnd / 2] = uint16_t(x[1 + fromEnd / 2] | (uint32_t(bytes[k]) << (8 * (fromEnd & 1))));
  }
  Trim(x);
  *out = x;
  return NVX_OK;
}

uint32_t NvxBigInt_toBytes(const NvxBigInt* number, uint8_t* out) {
  if (!number) return 0;
  uint32_t n = SignificantLimbs(number);
  if (n == 0) n = 1;
  if (out) {
    for (uint32_t i = 0; i < n; ++i) {
      uint16_t limb = number[n - i];
      out[2 * i] = uint8_t(limb >> 8);
      out[2 * i + 1] = uint8_t(limb);
    }
  }
  return 2 * n;
}

int NvxBigInt_mod(const NvxBigInt* a, const NvxBigInt* m, NvxBigInt** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!a || !m) return NVX_INVALID_ARGUMENT;
  if (SignificantLimbs(m) == 0) return NVX_FAILED;
  BnScope bn;
  BIGNUM*& va = bn.values[0];
  BIGNUM*& vm = bn.values[1];
  BIGNUM*& r = bn.values[2];
  if (!bn.ctx || !(va = ToBn(a)) || !(vm = ToBn(m)) || !(r = BN_new()) || !BN_mod(r, va, vm, bn.ctx)) {
    return NVX_NO_MEMORY;
  }
  // The remainder keeps the modulus's limb count, as callers that write fixed-size fields
  // expect.
  *out = FromBn(r, m[0]);
  return *out ? NVX_OK : NVX_NO_MEMORY;
}

int NvxBigInt_modExp(const NvxBigInt* base, const NvxBigInt* exponent, const NvxBigInt* modulus, NvxBigInt** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!base || !exponent || !modulus) return NVX_INVALID_ARGUMENT;
  const uint32_t n = modulus[0];
  if (n == 0 || modulus[n] == 0) return NVX_FAILED;
  BnScope bn;
  BIGNUM*& b = bn.values[0];
  BIGNUM*& e = bn.values[1];
  BIGNUM*& m = bn.values[2];
  BIGNUM*& r = bn.values[3];
  if (!bn.ctx || !(b = ToBn(base)) || !(e = ToBn(exponent)) || !(m = ToBn(modulus)) || !(r = BN_new()) ||
      !BN_mod_exp(r, b, e, m, bn.ctx)) {
    return NVX_NO_MEMORY;
  }
  *out = FromBn(r, LimbsOf(r));
  return *out ? NVX_OK : NVX_NO_MEMORY;
}

void NvxBigInt_free(NvxBigInt* number) { NvxMemory_free(number); }
