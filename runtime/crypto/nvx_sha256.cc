#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/crypto/nvx_crypto.h"
#include "runtime/io/nvx_stream.h"
#include "runtime/io/nvx_stream_impl.h"

namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t LoadBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void StoreBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// One round with the working variables named by position, so that the unrolled rounds
// rotate names instead of moving eight values around.
#define NVX_SHA256_ROUND(a, b, c, d, e, f, g, h, k, w)                                             \
  do {                                                                                             \
    uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + (k) + (w); \
    uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));        \
    d += t1;                                                                                       \
    h = t1 + t2;                                                                                   \
  } while (0)

// Runs the compression function over `blocks` consecutive 64-byte blocks.
void Compress(uint32_t state[8], const uint8_t* data, size_t blocks) {
  uint32_t w[64];
  while (blocks--) {
    for (int t = 0; t < 16; ++t) w[t] = LoadBE32(data + 4 * t);
    for (int t = 16; t < 64; ++t) {
      uint32_t s0 = Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
      uint32_t s1 = Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; t += 8) {
      NVX_SHA256_ROUND(a, b, c, d, e, f, g, h, kRound[t + 0], w[t + 0]);
      NVX_SHA256_ROUND(h, a, b, c, d, e, f, g, kRound[t + 1], w[t + 1]);
      NVX_SHA256_ROUND(g, h, a, b, c, d, e, f, kRound[t + 2], w[t + 2]);
      NVX_SHA256_ROUND(f, g, h, a, b, c, d, e, kRound[t + 3], w[t + 3]);
      NVX_SHA256_ROUND(e, f, g, h, a, b, c, d, kRound[t + 4], w[t + 4]);
      NVX_SHA256_ROUND(d, e, f, g, h, a, b, c, kRound[t + 5], w[t + 5]);
      NVX_SHA256_ROUND(c, d, e, f, g, h, a, b, kRound[t + 6], w[t + 6]);
      NVX_SHA256_ROUND(b, c, d, e, f, g, h, a, kRound[t + 7], w[t + 7]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
    data += 64;
  }
}

#undef NVX_SHA256_ROUND

}  // namespace

int NvxSha256_create(NvxSha256** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = static_cast<NvxSha256*>(NvxMemory_alloc(sizeof(NvxSha256)));
  if (!*out) return NVX_NO_MEMORY;
  NvxSha256_reset(*out);
  return NVX_OK;
}

void NvxSha256_reset(NvxSha256* ctx) {
  if (!ctx) return;
  memcpy(ctx->state, kInitial, sizeof(kInitial));
  ctx->blockUsed = 0;
  ctx->length = 0;
}

void NvxSha256_destroy(NvxSha256* ctx) { NvxMemory_free(ctx); }

void NvxSha256_updateByte(NvxSha256* ctx, uint8_t byte) {
  ctx->block[ctx->blockUsed++] = byte;
  ctx->length++;
  if (ctx->blockUsed == 64) {
    Compress(ctx->state, ctx->block, 1);
    ctx->blockUsed = 0;
  }
}

void NvxSha256_updateU32(NvxSha256* ctx, uint32_t value) {
  uint8_t bytes[4];
  StoreBE32(bytes, value);
  NvxSha256_update(ctx, bytes, 0, 4);
}

void NvxSha256_update(NvxSha256* ctx, const void* bytes, uint32_t offset, uint32_t length) {
  if (!ctx || length == 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(bytes) + offset;
  ctx->length += length;
  if (ctx->blockUsed) {
    uint32_t take = 64 - ctx->blockUsed;
    if (take > length) take = length;
    memcpy(ctx->block + ctx->blockUsed, p, take);
    ctx->blockUsed += take;
    p += take;
    length -= take;
    if (ctx->blockUsed < 64) return;
    Compress(ctx->state, ctx->block, 1);
    ctx->blockUsed = 0;
  }
  // Whole blocks straight from the caller's bytes, without copying.
  size_t blocks = length / 64;
  if (blocks) {
    Compress(ctx->state, p, blocks);
    p += blocks * 64;
    length -= uint32_t(blocks * 64);
  }
  memcpy(ctx->block, p, length);
  ctx->blockUsed = length;
}

void NvxSha256_final(NvxSha256* ctx, uint8_t* out, uint32_t offset) {
  uint64_t bits = ctx->length * 8;
  ctx->block[ctx->blockUsed++] = 0x80;
  // The length needs the last 8 bytes of a block: with more than 56 bytes used, the
  // padding runs into an extra block.
  if (ctx->blockUsed > 56) {
    memset(ctx->block + ctx->blockUsed, 0, 64 - ctx->blockUsed);
    Compress(ctx->state, ctx->block, 1);
    ctx->blockUsed = 0;
  }
  memset(ctx->block + ctx->blockUsed, 0, 56 - ctx->blockUsed);
  StoreBE32(ctx->block + 56, uint32_t(bits >> 32));
  StoreBE32(ctx->block + 60, uint32_t(bits));
  Compress(ctx->state, ctx->block, 1);
  for (int i = 0; i < 8; ++i) StoreBE32(out + offset + 4 * i, ctx->state[i]);
  NvxSha256_reset(ctx);
}

// ---- The SHA-256 stream ----

namespace {

struct Sha256Stream {
  NvxStream base;
  NvxSha256 ctx;
};

void Sha256StreamDestroy(NvxStream* stream, int freeRecord) {
  if (freeRecord) NvxMemory_free(stream);
}
int32_t Sha256StreamKind(NvxStream*) { return 0; }
int Sha256StreamWrite(NvxStream* stream, const void* bytes, int32_t n, int32_t* outCount) {
  if (outCount) *outCount = 0;
  if (n < 0 || (!bytes && n > 0)) return NVX_INVALID_ARGUMENT;
  NvxSha256_update(&reinterpret_cast<Sha256Stream*>(stream)->ctx, bytes, 0, uint32_t(n));
  if (outCount) *outCount = n;
  return NVX_OK;
}

}  // namespace

int NvxSha256Stream_create(NvxStream** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* s = static_cast<Sha256Stream*>(NvxMemory_calloc(1, sizeof(Sha256Stream)));
  if (!s) return NVX_NO_MEMORY;
  s->base = NvxStream{Sha256StreamDestroy,
                      NvxStreamImpl_unsupportedSkip,
                      NvxStreamImpl_unsupportedRead,
                      NvxStreamImpl_unsupportedReadLine,
                      NvxStreamImpl_unsupportedReadLine,
                      NvxStreamImpl_unknownAvailable,
                      Sha256StreamKind,
                      Sha256StreamWrite};
  NvxSha256_reset(&s->ctx);
  *out = &s->base;
  return NVX_OK;
}

int NvxSha256Stream_digest(NvxStream* stream, uint8_t* buffer, int32_t size, int32_t* outCount) {
  if (outCount) *outCount = 0;
  if (!stream || stream->write != Sha256StreamWrite || !buffer) return NVX_INVALID_ARGUMENT;
  if (size < int32_t(NVX_SHA256_DIGEST_SIZE)) return NVX_MORE_INPUT;
  NvxSha256_final(&reinterpret_cast<Sha256Stream*>(stream)->ctx, buffer, 0);
  if (outCount) *outCount = NVX_SHA256_DIGEST_SIZE;
  return NVX_OK;
}
