// Multi-precision arithmetic on 16-bit limbs with 32-bit intermediate products (64-bit
// where a quotient estimate times a limb can pass 32 bits). Division is Knuth's algorithm
// D: the modulus is normalised so that its top limb has bit 15 set, which makes the
// two-limb quotient estimate at most two too large.
#include <cstring>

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

int LeadingZeros16(uint16_t v) {
  int s = 0;
  while (!(v & 0x8000)) {
    v = uint16_t(v << 1);
    ++s;
  }
  return s;
}

// r (na + nb limbs) = a * b, schoolbook.
void MultiplyLimbs(const uint16_t* a, uint32_t na, const uint16_t* b, uint32_t nb, uint16_t* r) {
  memset(r, 0, (na + nb) * sizeof(uint16_t));
  for (uint32_t i = 0; i < na; ++i) {
    uint32_t ai = a[i];
    if (ai == 0) continue;
    uint32_t carry = 0;
    uint16_t* ri = r + i;
    for (uint32_t j = 0; j < nb; ++j) {
      uint32_t t = ai * b[j] + ri[j] + carry;
      ri[j] = uint16_t(t);
      carry = t >> 16;
    }
    ri[nb] = uint16_t(carry);
  }
}

// dst (n + 1 limbs) = src (n limbs) << s, 0 <= s < 16.
void ShiftLeft(const uint16_t* src, uint32_t n, int s, uint16_t* dst) {
  if (s == 0) {
    memcpy(dst, src, n * sizeof(uint16_t));
    dst[n] = 0;
    return;
  }
  uint16_t carry = 0;
  for (uint32_t i = 0; i < n; ++i) {
    dst[i] = uint16_t((src[i] << s) | carry);
    carry = uint16_t(src[i] >> (16 - s));
  }
  dst[n] = carry;
}

// x (n limbs) >>= s, 0 <= s < 16.
void ShiftRight(uint16_t* x, uint32_t n, int s) {
  if (s == 0) return;
  for (uint32_t i = 0; i < n; ++i) {
    uint16_t high = i + 1 < n ? uint16_t(x[i + 1] << (16 - s)) : 0;
    x[i] = uint16_t((x[i] >> s) | high);
  }
}

// Leaves u mod v in u[0..n-1]. u has len limbs, len >= n + 1, and its top limb is
// below v's top limb; v has n limbs and is normalised (bit 15 of v[n-1] set).
void ReduceLimbs(uint16_t* u, uint32_t len, const uint16_t* v, uint32_t n) {
  if (n == 1) {
    uint32_t rem = 0;
    for (uint32_t i = len; i-- > 0;) {
      rem = ((rem << 16) | u[i]) % v[0];
      u[i] = 0;
    }
    u[0] = uint16_t(rem);
    return;
  }
  const uint64_t vTop = v[n - 1], vNext = v[n - 2];
  for (uint32_t j = len - n; j-- > 0;) {
    uint64_t num = (uint64_t(u[j + n]) << 16) | u[j + n - 1];
    uint64_t qhat = num / vTop;
    uint64_t rhat = num % vTop;
    while (qhat > 0xFFFF || qhat * vNext > ((rhat << 16) | u[j + n - 2])) {
      --qhat;
      rhat += vTop;
      if (rhat > 0xFFFF) break;
    }
    if (qhat == 0) continue;
    // u[j..j+n] -= qhat * v
    uint64_t carry = 0;
    int64_t borrow = 0;
    for (uint32_t i = 0; i < n; ++i) {
      uint64_t p = qhat * v[i] + carry;
      carry = p >> 16;
      int64_t t = int64_t(u[i + j]) - int64_t(p & 0xFFFF) - borrow;
      u[i + j] = uint16_t(t);
      borrow = t < 0;
    }
    int64_t top = int64_t(u[j + n]) - int64_t(carry) - borrow;
    u[j + n] = uint16_t(top);
    if (top < 0) {
      // The estimate was one too large: add v back.
      uint32_t c = 0;
      for (uint32_t i = 0; i < n; ++i) {
        uint32_t s = uint32_t(u[i + j]) + v[i] + c;
        u[i + j] = uint16_t(s);
        c = s >> 16;
      }
      u[j + n] = uint16_t(u[j + n] + c);
    }
  }
}

// The normalised modulus and the scratch a reduction needs.
struct Modulus {
  uint32_t n;     // limbs
  int shift;      // bits the modulus was shifted left by
  uint16_t* v;    // n limbs, normalised
  uint16_t* tmp;  // room for a shifted dividend
};

// x (n limbs, < m) = value (len limbs) mod m. Uses m.tmp, which must hold len + 1 limbs.
void ReduceInto(const Modulus& m, const uint16_t* value, uint32_t len, uint16_t* x) {
  if (len < m.n) {
    memcpy(x, value, len * sizeof(uint16_t));
    memset(x + len, 0, (m.n - len) * sizeof(uint16_t));
    // Still possibly >= m only when len == n, which this branch excludes.
    return;
  }
  ShiftLeft(value, len, m.shift, m.tmp);
  ReduceLimbs(m.tmp, len + 1, m.v, m.n);
  ShiftRight(m.tmp, m.n, m.shift);
  memcpy(x, m.tmp, m.n * sizeof(uint16_t));
}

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
  uint32_t nm = SignificantLimbs(m);
  if (nm == 0) return NVX_FAILED;
  uint32_t na = SignificantLimbs(a);
  NvxBigInt* r = Allocate(m[0]);
  if (!r) return NVX_NO_MEMORY;
  if (na < nm) {
    memcpy(r + 1, a + 1, na * sizeof(uint16_t));
    *out = r;
    return NVX_OK;
  }
  uint16_t* scratch = static_cast<uint16_t*>(NvxMemory_alloc((nm + na + 1) * sizeof(uint16_t)));
  if (!scratch) {
    NvxBigInt_free(r);
    return NVX_NO_MEMORY;
  }
  Modulus mod{nm, LeadingZeros16(m[nm]), scratch, scratch + nm};
  ShiftLeft(m + 1, nm, mod.shift, scratch);  // the top limb it writes is zero: overwritten
  ReduceInto(mod, a + 1, na, r + 1);
  NvxMemory_free(scratch);
  *out = r;
  return NVX_OK;
}

int NvxBigInt_modExp(const NvxBigInt* base, const NvxBigInt* exponent, const NvxBigInt* modulus, NvxBigInt** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!base || !exponent || !modulus) return NVX_INVALID_ARGUMENT;
  const uint32_t n = modulus[0];
  if (n == 0 || modulus[n] == 0) return NVX_FAILED;
  const uint32_t nb = SignificantLimbs(base);

  // One allocation for every working value: the normalised modulus (n + 1 limbs, the last
  // one is the shift's spill and stays zero), the reduced base, the running value, the
  // double-length product and the shifted dividend.
  uint32_t dividend = (2 * n > nb ? 2 * n : nb) + 1;
  uint32_t total = (n + 1) + n + n + 2 * n + dividend;
  uint16_t* work = static_cast<uint16_t*>(NvxMemory_alloc(total * sizeof(uint16_t)));
  NvxBigInt* result = Allocate(n);
  if (!work || !result) {
    NvxMemory_free(work);
    NvxBigInt_free(result);
    return NVX_NO_MEMORY;
  }
  Modulus mod{n, LeadingZeros16(modulus[n]), work, nullptr};
  uint16_t* b = work + n + 1;
  uint16_t* x = b + n;
  uint16_t* product = x + n;
  mod.tmp = product + 2 * n;
  ShiftLeft(modulus + 1, n, mod.shift, mod.v);

  ReduceInto(mod, base + 1, nb, b);
  // The running value starts at 1 (0 when the modulus is 1).
  memset(x, 0, n * sizeof(uint16_t));
  x[0] = 1;
  if (n == 1 && modulus[1] == 1) x[0] = 0;

  uint32_t ne = SignificantLimbs(exponent);
  for (uint32_t limb = ne; limb-- > 0;) {
    uint16_t e = exponent[1 + limb];
    int bit = 15;
    if (limb == ne - 1) bit = 15 - LeadingZeros16(e);
    for (; bit >= 0; --bit) {
      MultiplyLimbs(x, n, x, n, product);
      ReduceInto(mod, product, 2 * n, x);
      if ((e >> bit) & 1) {
        MultiplyLimbs(x, n, b, n, product);
        ReduceInto(mod, product, 2 * n, x);
      }
    }
  }
  memcpy(result + 1, x, n * sizeof(uint16_t));
  Trim(result);
  NvxMemory_free(work);
  *out = result;
  return NVX_OK;
}

void NvxBigInt_free(NvxBigInt* number) { NvxMemory_free(number); }
