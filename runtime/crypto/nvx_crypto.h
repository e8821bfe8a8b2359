// The runtime's own cryptographic primitives for the page-server session: SHA-256 (also as
// a write-only stream), HMAC-SHA-256, a byte generator built on HMAC, the RC4 stream
// cipher, and unsigned multi-precision numbers for RSA public-key operations.
//
// Every object is made once per key or session and reused: SHA-256 and HMAC restart
// themselves after each digest, so a per-record MAC allocates nothing. An object belongs to
// one thread at a time.
#pragma once

#include <cstdint>

struct NvxStream;

// SHA-256, HMAC and the number arithmetic run on OpenSSL's libcrypto: it uses the
// processor's SHA instructions where there are any, and it is code that has been reviewed
// far beyond what a copy of our own could be. The contexts hold libcrypto objects, so the
// records below are opaque; nothing outside this library reads their fields.
struct evp_md_ctx_st;
struct evp_mac_ctx_st;

// ---- SHA-256 (FIPS 180-2) ----

struct NvxSha256 {
  evp_md_ctx_st* md;  // owned; ready for a message at every call but final
};

int NvxSha256_create(NvxSha256** out);
void NvxSha256_reset(NvxSha256* ctx);
void NvxSha256_destroy(NvxSha256* ctx);
void NvxSha256_updateByte(NvxSha256* ctx, uint8_t byte);
// The value as 4 big-endian bytes.
void NvxSha256_updateU32(NvxSha256* ctx, uint32_t value);
// Hashes length bytes starting at bytes + offset.
void NvxSha256_update(NvxSha256* ctx, const void* bytes, uint32_t offset, uint32_t length);
// Pads, writes the 32-byte digest at out + offset and restarts the context for the next
// message.
void NvxSha256_final(NvxSha256* ctx, uint8_t* out, uint32_t offset);

enum : uint32_t { NVX_SHA256_DIGEST_SIZE = 32, NVX_SHA256_BLOCK_SIZE = 64 };

// A write-only stream that hashes everything written to it. Its other slots do nothing:
// skip, read and the line readers answer NVX_UNSUPPORTED, available -1 and kind 0 (it is
// none of the kinds that readers look for).
int NvxSha256Stream_create(NvxStream** out);
// Writes the 32-byte digest of everything written since the last digest into buffer,
// reports 32 and restarts the hash. NVX_MORE_INPUT (11) when size is below 32.
int NvxSha256Stream_digest(NvxStream* stream, uint8_t* buffer, int32_t size, int32_t* outCount);

// ---- HMAC-SHA-256 (RFC 2104; block 64 bytes, digest 32) ----

struct NvxHmac {
  evp_mac_ctx_st* mac;  // owned; keyed, ready for a message
};

// Keyed at once; a null key with length 0 is the empty key.
int NvxHmac_create(NvxHmac** out, const void* key, uint32_t keyLength);
// Restarts the hash under the new key: up to 64 bytes are used as they are, a longer key is
// replaced by its SHA-256 digest; the message can follow at once.
void NvxHmac_setKey(NvxHmac* hmac, const void* key, uint32_t keyLength);
void NvxHmac_update(NvxHmac* hmac, const void* bytes, uint32_t length);
void NvxHmac_updateU32(NvxHmac* hmac, uint32_t value);
// Copies the first n bytes (n is capped at 32) of the MAC to out and makes the object ready
// for the next message under the same key.
void NvxHmac_final(NvxHmac* hmac, uint8_t* out, uint32_t n);
void NvxHmac_destroy(NvxHmac* hmac);

// ---- Byte generator over HMAC-SHA-256 ----

struct NvxHmacRandom {
  NvxHmac* hmac;     // owned; the empty key until set
  uint8_t seed[64];  // the seed block
  uint8_t state[32];
};

int NvxHmacRandom_create(NvxHmacRandom** out);
void NvxHmacRandom_setKey(NvxHmacRandom* gen, const void* key, uint32_t length);
// The seed block becomes the first 64 bytes of the seed, zero-padded; the state becomes
// HMAC(seed block).
void NvxHmacRandom_seed(NvxHmacRandom* gen, const void* seed, uint32_t length);
// Fills all n bytes of out. Each 32-byte block is HMAC(state followed by the seed block),
// after which state = HMAC(state); a request of 32 bytes takes exactly one block, fewer
// bytes take the head of one block, more take as many blocks as needed.
// NVX_INVALID_ARGUMENT for a null generator, or a null out with n above 0.
int NvxHmacRandom_generate(NvxHmacRandom* gen, uint8_t* out, uint32_t n);
void NvxHmacRandom_destroy(NvxHmacRandom* gen);

// ---- RC4 (the published cipher; no keystream bytes dropped) ----
//
// Ours rather than libcrypto's: the session runs a second key schedule over the current
// permutation (continueSchedule), which libcrypto's RC4 key cannot do, and libcrypto keeps
// RC4 only in its legacy provider, which an installation need not have. The cipher is a
// dozen lines and runs as fast as libcrypto's.

struct NvxRc4 {
  uint8_t s[256];  // the permutation
  uint16_t i, j;   // used modulo 256
};

int NvxRc4_create(NvxRc4** out, const void* key, uint32_t keyLength);
// The key schedule again from the identity permutation.
void NvxRc4_setKey(NvxRc4* rc4, const void* key, uint32_t keyLength);
// The key schedule from the identity permutation, or from the current one when
// continueSchedule is set; i and j become 0. A key of length 0 leaves the permutation as
// the start point gives it.
void NvxRc4_keySchedule(NvxRc4* rc4, const void* key, uint32_t keyLength, int continueSchedule);
// XORs the buffer in place with the keystream: the same call encrypts and decrypts.
void NvxRc4_process(NvxRc4* rc4, void* buffer, uint32_t length);
void NvxRc4_destroy(NvxRc4* rc4);

// ---- Unsigned multi-precision numbers ----
//
// A number is an array of 16-bit values allocated through the runtime allocator: element 0
// holds the limb count n (at least 1), elements 1 to n the limbs, least significant first.
// Numbers made here are trimmed (no zero limbs above the most significant non-zero one),
// except the result of NvxBigInt_mod, which has as many limbs as the modulus.
typedef uint16_t NvxBigInt;

// From unsigned big-endian bytes. NVX_INVALID_ARGUMENT without out (or null bytes with a
// non-zero length, or more bytes than 65,535 limbs hold).
int NvxBigInt_fromBytes(NvxBigInt** out, const uint8_t* bytes, uint32_t length);
// The byte length, two bytes per limb up to the most significant non-zero limb (at least
// 2). With out given, writes those limbs as two big-endian bytes each, most significant
// limb first.
uint32_t NvxBigInt_toBytes(const NvxBigInt* number, uint8_t* out);
// a mod m, with as many limbs as m. NVX_FAILED for a zero modulus.
int NvxBigInt_mod(const NvxBigInt* a, const NvxBigInt* m, NvxBigInt** out);
// base^exponent mod modulus, trimmed; an exponent of 0 gives 1 (reduced modulo the
// modulus). NVX_FAILED when the modulus's most significant limb is 0 (untrimmed or zero).
int NvxBigInt_modExp(const NvxBigInt* base, const NvxBigInt* exponent, const NvxBigInt* modulus, NvxBigInt** out);
void NvxBigInt_free(NvxBigInt* number);
