/*
 * Hashes with SHA-256 through libcrypto's EVP digest calls, either in a plain context or behind a
 * write-only stream that embeds one. Both are prepared by the same helper, take data in updates
 * and restart themselves when the digest is taken, so the next message can follow at once. The
 * stream keeps no written bytes, only the running hash.
 */
#include <cstring>

#include <openssl/evp.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/crypto/nvx_crypto.h"
#include "runtime/io/nvx_stream.h"
#include "runtime/io/nvx_stream_impl.h"

namespace {

// Fetched once: an implicit fetch by name on every restart would cost more than hashing a
// short record.
const EVP_MD* Sha256() {
  static const EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

// Makes a context ready for its first message; false when libcrypto cannot (no memory, or
// no SHA-256 in the loaded providers).
bool Init(NvxSha256* ctx) {
  ctx->md = EVP_MD_CTX_new();
  if (ctx->md && Sha256() && EVP_DigestInit_ex2(ctx->md, Sha256(), nullptr)) return true;
  // EVP_MD_CTX_free accepts null, so this also covers a context that could not be made.
  EVP_MD_CTX_free(ctx->md);
  ctx->md = nullptr;
  return false;
}

}  // namespace

int NvxSha256_create(NvxSha256** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = static_cast<NvxSha256*>(NvxMemory_alloc(sizeof(NvxSha256)));
  if (!*out) return NVX_NO_MEMORY;
  if (!Init(*out)) {
    NvxMemory_free(*out);
    *out = nullptr;
    return NVX_NO_MEMORY;
  }
  return NVX_OK;
}

void NvxSha256_reset(NvxSha256* ctx) {
  if (!ctx) return;
  // Restarting with the digest the context already has cannot fail.
  EVP_DigestInit_ex2(ctx->md, nullptr, nullptr);
}

void NvxSha256_destroy(NvxSha256* ctx) {
  if (!ctx) return;
  EVP_MD_CTX_free(ctx->md);
  NvxMemory_free(ctx);
}

void NvxSha256_updateByte(NvxSha256* ctx, uint8_t byte) { EVP_DigestUpdate(ctx->md, &byte, 1); }

// Hashes the value high byte first, so the digest does not depend on the host's byte order.
void NvxSha256_updateU32(NvxSha256* ctx, uint32_t value) {
  const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
  EVP_DigestUpdate(ctx->md, bytes, 4);
}

void NvxSha256_update(NvxSha256* ctx, const void* bytes, uint32_t offset, uint32_t length) {
  if (!ctx || length == 0) return;
  EVP_DigestUpdate(ctx->md, static_cast<const uint8_t*>(bytes) + offset, length);
}

void NvxSha256_final(NvxSha256* ctx, uint8_t* out, uint32_t offset) {
  EVP_DigestFinal_ex(ctx->md, out + offset, nullptr);
  // A finished context takes no more data until it is initialised again.
  NvxSha256_reset(ctx);
}

// ---- The SHA-256 stream ----

namespace {

// The stream must stay the first member: the callbacks cast the NvxStream pointer straight to this
// type.
struct Sha256Stream {
  NvxStream base;
  NvxSha256 ctx;
};

// With freeRecord 0 only the digest context goes and the record's memory stays; the null pointer
// makes a second call harmless.
void Sha256StreamDestroy(NvxStream* stream, int freeRecord) {
  auto* s = reinterpret_cast<Sha256Stream*>(stream);
  EVP_MD_CTX_free(s->ctx.md);
  s->ctx.md = nullptr;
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
  if (!Init(&s->ctx)) {
    NvxMemory_free(s);
    return NVX_NO_MEMORY;
  }
  NvxStreamImpl_initWriteOnly(&s->base, Sha256StreamDestroy, Sha256StreamKind, Sha256StreamWrite);
  *out = &s->base;
  return NVX_OK;
}

int NvxSha256Stream_digest(NvxStream* stream, uint8_t* buffer, int32_t size, int32_t* outCount) {
  if (outCount) *outCount = 0;
  // Comparing the write callback proves that the stream is of this kind before the cast below.
  if (!stream || stream->write != Sha256StreamWrite || !buffer) return NVX_INVALID_ARGUMENT;
  // Checked before finishing, so a buffer that is too small leaves the hash intact and the call
  // can be repeated.
  if (size < int32_t(NVX_SHA256_DIGEST_SIZE)) return NVX_MORE_INPUT;
  NvxSha256_final(&reinterpret_cast<Sha256Stream*>(stream)->ctx, buffer, 0);
  if (outCount) *outCount = NVX_SHA256_DIGEST_SIZE;
  return NVX_OK;
}
