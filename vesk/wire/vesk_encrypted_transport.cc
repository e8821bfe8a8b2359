/*
 * Wraps another transport and turns the frames written to it into enciphered, authenticated
 * records, and back. The connection state is kept in the inner transport, whose events arrive in
 * Filter: a connect sends either a key request or a key exchange, and later reads drive the
 * handshake until the state is established. A received key block is checked, stored in the shared
 * settings and followed by a reconnect that uses it. Frames may be written as soon as the exchange
 * is queued, and a copy is kept for replay in case the server refuses the key. Both directions
 * depend on running cipher and MAC state, so bytes must be processed once and in order.
 */
#include "vesk/wire/vesk_encrypted_transport.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_time.h"
#include "runtime/crypto/nvx_crypto.h"
#include "runtime/device/nvx_device.h"
#include "runtime/io/nvx_buffer.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "vesk/wire/quor_frame_format.h"
#include "vesk/wire/vesk_encryption_format.h"
#include "vesk/wire/vesk_stream_slots.h"

namespace ini = nvx_settings_format;

namespace {

constexpr uint32_t kPendingCapacity = 1024;
constexpr uint32_t kReadAhead = 4096;
constexpr uint32_t kReplayLimit = 65535;
// Cookie lengths travel in one byte, which sets this bound.
constexpr uint32_t kCookieMax = 255;
// The longest key a one-byte size code can express: 255 * 4 + 128 = 1148 bytes.
constexpr uint32_t kKeyMax = 255 * 4 + 128;

// Both casts hold only while the stream is the first member of the table and the table the first
// member of the record.
VeskEncryptedTransport* Enc(VeskTransport* t) { return reinterpret_cast<VeskEncryptedTransport*>(t); }
VeskEncryptedTransport* Enc(NvxStream* s) { return reinterpret_cast<VeskEncryptedTransport*>(s); }

// No state is kept here: this transport and the inner one share a single value, so a change made
// by either is seen by both.
int State(VeskEncryptedTransport* t) { return t->inner->getState(t->inner); }
void SetState(VeskEncryptedTransport* t, int s) { t->inner->setState(t->inner, s); }

// The listener gets this transport's table as the object, not the inner transport. Without a
// listener the event is dropped.
void Raise(VeskEncryptedTransport* t, int32_t event, int32_t code, intptr_t argument = 0) {
  if (t->table.listener) t->table.listener(&t->table, event, code, argument, t->table.listenerData);
}

uint32_t Read32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint32_t KeyLength(const VeskEncryptedTransport* t) { return VeskKey_length(t->sizeCode); }

// ---- Key block ----

void ClearKeyBlock(VeskEncryptedTransport* t) {
  // The salt is deliberately left alone: Connected fills it before calling this, and StoreKeyBlock
  // saves it later. A prepared exchange borrows the cookie freed here, so it must be dropped or
  // prepared anew before it is used again.
  NvxMemory_free(t->cookie);
  NvxMemory_free(t->serverKey);
  t->cookie = nullptr;
  t->serverKey = nullptr;
  t->hasKey = 0;
  t->blockType = t->sizeCode = t->cookieLength = 0;
  memset(t->signature, 0, sizeof(t->signature));
  memset(t->expiryHigh, 0, 4);
  memset(t->expiryLow, 0, 4);
  NvxBuffer_reset(t->block);
  t->blockReceived = 0;
}

// The exchange cookie is borrowed from the key block, so it is cleared and not freed. With
// rsaBlock null, Connected prepares a new exchange.
void DropExchange(VeskEncryptedTransport* t) {
  NvxMemory_free(t->rsaBlock);
  t->rsaBlock = nullptr;
  t->exchangeCookie = nullptr;
  t->exchangeCookieLength = 0;
  t->clientCookieLength = 0;
  t->keyCounter = 0;
  t->counterSpent = 0;
}

// Settings hold the four expiry bytes read as a little-endian number, while Expired reads the same
// bytes as big-endian. Bytes 00 00 01 8F are stored as 0x8F010000, come back as the same bytes,
// and mean 0x18F.
uint32_t LittleEndian(const uint8_t bytes[4]) {
  return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}
void FromLittleEndian(uint32_t v, uint8_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(v >> (8 * i));
}

// Having no settings store counts as success; the salt then lives in this record alone.
int StoreSalt(VeskEncryptedTransport* t) {
  NvxSettings* s = NvxSettings_get();
  return s ? NvxSettings_setBinary(s, ini::kEncryptionSection, ini::kSaltKey, t->salt, VESK_SALT_SIZE) : NVX_OK;
}

// Writes stop at the first failure, whose status is returned. LoadKeyBlock needs all of these
// values before it takes a block.
int StoreKeyBlock(VeskEncryptedTransport* t) {
  NvxSettings* s = NvxSettings_get();
  if (!s) return NVX_OK;
  int status = NvxSettings_setBinary(s, ini::kEncryptionSection, ini::kPublicKeyKey, t->serverKey, KeyLength(t));
  if (status == NVX_OK)
    status = NvxSettings_setBinary(s, ini::kEncryptionSection, ini::kSignatureKey, t->signature, VESK_SIGNATURE_SIZE);
  if (status == NVX_OK)
    status = NvxSettings_setBinary(s, ini::kEncryptionSection, ini::kEncryptionCookieKey, t->cookie, t->cookieLength);
  if (status == NVX_OK) status = StoreSalt(t);
  if (status == NVX_OK)
    status = NvxSettings_setUInt(s, ini::kEncryptionSection, ini::kExpireHighKey, LittleEndian(t->expiryHigh));
  if (status == NVX_OK)
    status = NvxSettings_setUInt(s, ini::kEncryptionSection, ini::kExpireLowKey, LittleEndian(t->expiryLow));
  return status;
}

// Whether the held block is the one given (the signature covers the key and its expiry;
// the server may sign one key into blocks of several cookies).
bool SameBlock(const VeskEncryptedTransport* t, const uint8_t* signature, const uint8_t* cookie,
               uint32_t cookieLength) {
  // hasKey comes first because the cookie pointer is null without a block, and the lengths must
  // agree before the bytes are compared.
  return t->hasKey && t->cookieLength == cookieLength && memcmp(t->cookie, cookie, cookieLength) == 0 &&
         memcmp(t->signature, signature, VESK_SIGNATURE_SIZE) == 0;
}

// Takes the stored block when every part of it is there and well formed. The settings are
// shared by every transport of the client: another one may have stored a key, or moved
// the salt of the held one on by an exchange of its own, since this one last looked.
void LoadKeyBlock(VeskEncryptedTransport* t) {
  NvxSettings* s = NvxSettings_get();
  if (!s) return;
  // Everything is read into locals first, so an incomplete or malformed stored block leaves the
  // held one untouched.
  uint8_t signature[VESK_SIGNATURE_SIZE];
  uint8_t salt[VESK_SALT_SIZE];
  uint8_t cookie[kCookieMax];
  // This allocation becomes the held server key at the end; the other ways out free it.
  uint8_t* key = static_cast<uint8_t*>(NvxMemory_alloc(kKeyMax));
  if (!key) return;
  uint32_t signatureLength = 0, saltLength = 0, cookieLength = 0, keyLength = 0, high = 0, low = 0;
  // The key length must be 128 plus a multiple of 4, because the size code is computed back from
  // it below: 256 bytes give (256 - 128) / 4 = 32.
  bool ok =
      NvxSettings_getBinary(s, ini::kEncryptionSection, ini::kSignatureKey, signature, sizeof(signature),
                            &signatureLength) == NVX_OK &&
      signatureLength == VESK_SIGNATURE_SIZE &&
      NvxSettings_getUInt(s, ini::kEncryptionSection, ini::kExpireHighKey, &high) == NVX_OK &&
      NvxSettings_getUInt(s, ini::kEncryptionSection, ini::kExpireLowKey, &low) == NVX_OK &&
      NvxSettings_getBinary(s, ini::kEncryptionSection, ini::kEncryptionCookieKey, cookie, sizeof(cookie),
                            &cookieLength) == NVX_OK &&
      cookieLength > 0 &&
      NvxSettings_getBinary(s, ini::kEncryptionSection, ini::kSaltKey, salt, sizeof(salt), &saltLength) == NVX_OK &&
      saltLength == VESK_SALT_SIZE &&
      NvxSettings_getBinary(s, ini::kEncryptionSection, ini::kPublicKeyKey, key, kKeyMax, &keyLength) == NVX_OK &&
      keyLength >= 128 && (keyLength - 128) % 4 == 0;
  if (ok && SameBlock(t, signature, cookie, cookieLength)) {
    // The held block, whose prepared exchange stays good: only the salt may have moved.
    NvxMemory_free(key);
    memcpy(t->salt, salt, sizeof(salt));
    return;
  }
  // A failed check and a failed allocation both leave this null, so one exit serves the two.
  uint8_t* ownCookie = ok ? static_cast<uint8_t*>(NvxMemory_alloc(cookieLength)) : nullptr;
  if (!ownCookie) {
    NvxMemory_free(key);
    return;
  }
  memcpy(ownCookie, cookie, cookieLength);
  // An exchange prepared for another key is of no use with this one.
  DropExchange(t);
  // Must follow the allocations: from here on nothing can fail, so the record never ends up half
  // replaced.
  ClearKeyBlock(t);
  t->blockType = VESK_KEY_BLOCK;
  t->sizeCode = uint8_t((keyLength - 128) / 4);
  t->cookieLength = uint8_t(cookieLength);
  t->cookie = ownCookie;
  // Ownership of the key buffer passes to the record.
  t->serverKey = key;
  memcpy(t->signature, signature, sizeof(signature));
  FromLittleEndian(high, t->expiryHigh);
  FromLittleEndian(low, t->expiryLow);
  memcpy(t->salt, salt, sizeof(salt));
  t->hasKey = 1;
}

// Removes the whole set, including the salt and both expiry halves.
void DeleteStoredKey() {
  NvxSettings* s = NvxSettings_get();
  if (!s) return;
  const char* keys[] = {ini::kPublicKeyKey, ini::kSignatureKey,  ini::kEncryptionCookieKey,
                        ini::kSaltKey,      ini::kExpireHighKey, ini::kExpireLowKey};
  for (const char* key : keys) NvxSettings_deleteKey(s, ini::kEncryptionSection, key);
}

// Forgets the held block (expired, refused by the server, or not genuine). The stored one
// goes with it only when it is the same: a key another transport stored meanwhile stays.
void ForgetHeldKey(VeskEncryptedTransport* t) {
  NvxSettings* s = NvxSettings_get();
  uint8_t signature[VESK_SIGNATURE_SIZE];
  uint8_t cookie[kCookieMax];
  uint32_t signatureLength = 0, cookieLength = 0;
  bool stored = s &&
                NvxSettings_getBinary(s, ini::kEncryptionSection, ini::kSignatureKey, signature, sizeof(signature),
                                      &signatureLength) == NVX_OK &&
                signatureLength == VESK_SIGNATURE_SIZE &&
                NvxSettings_getBinary(s, ini::kEncryptionSection, ini::kEncryptionCookieKey, cookie, sizeof(cookie),
                                      &cookieLength) == NVX_OK;
  // The comparison has to come before the clearing, which wipes the signature and hasKey that it
  // relies on.
  bool same = stored && SameBlock(t, signature, cookie, cookieLength);
  ClearKeyBlock(t);
  if (same) DeleteStoredKey();
}

// The expiry is a 64-bit count of milliseconds in two big-endian halves, and the moment itself
// already counts as expired. With high 1 and low 0 it is 4294967296, so second 4294967 (4294967000
// ms) still passes and second 4294968 does not.
bool Expired(const VeskEncryptedTransport* t) {
  uint64_t expiry = (uint64_t(Read32(t->expiryHigh)) << 32) | Read32(t->expiryLow);
  uint64_t now = uint64_t(NvxTime_getUnixTime()) * 1000;
  return now >= expiry;
}

// x^3 mod modulus as exactly `width` big-endian bytes: a result with leading zero bytes
// is padded on the left. 1 when the modulus is zero or the result cannot fit.
int RsaPublic(const uint8_t* x, uint32_t xLength, const uint8_t* modulus, uint32_t modulusLength, uint8_t* out,
              uint32_t width) {
  // All four start null because the cleanup at the end runs whichever step failed.
  NvxBigInt *base = nullptr, *m = nullptr, *e = nullptr, *r = nullptr;
  const uint8_t exponent = VESK_RSA_EXPONENT;
  int status = NvxBigInt_fromBytes(&base, x, xLength);
  if (status == NVX_OK) status = NvxBigInt_fromBytes(&m, modulus, modulusLength);
  if (status == NVX_OK) status = NvxBigInt_fromBytes(&e, &exponent, 1);
  if (status == NVX_OK) status = NvxBigInt_modExp(base, e, m, &r);
  if (status == NVX_OK) {
    // The first call, without a buffer, only yields the size to allocate.
    uint32_t n = NvxBigInt_toBytes(r, nullptr);
    uint8_t* bytes = static_cast<uint8_t*>(NvxMemory_alloc(n));
    if (!bytes) {
      status = NVX_NO_MEMORY;
    } else {
      NvxBigInt_toBytes(r, bytes);
      // toBytes writes whole limbs: skip the zero bytes above the number's own width.
      uint32_t skip = 0;
      while (n - skip > width && bytes[skip] == 0) ++skip;
      if (n - skip > width) {
        status = NVX_FAILED;
      } else {
        // For width 128, a 124-byte result gets 4 zero bytes in front, while a 132-byte one must
        // have begun with 4 zero bytes, which were skipped.
        memset(out, 0, width - (n - skip));
        memcpy(out + width - (n - skip), bytes + skip, n - skip);
      }
      NvxMemory_free(bytes);
    }
  }
  NvxBigInt_free(base);
  NvxBigInt_free(m);
  NvxBigInt_free(e);
  NvxBigInt_free(r);
  // Running out of memory is kept apart from other failures, which are all reported as NVX_FAILED.
  return status == NVX_NO_MEMORY ? NVX_NO_MEMORY : (status == NVX_OK ? NVX_OK : NVX_FAILED);
}

// Raises the signature to the public exponent under the master key and compares the result with
// the block expected for this key and expiry. Without a master key no block is accepted.
bool SignatureValid(VeskEncryptedTransport* t) {
  if (!t->masterKey || t->masterKeyLength == 0) return false;
  uint8_t block[VESK_SIGNATURE_SIZE];
  if (RsaPublic(t->signature, VESK_SIGNATURE_SIZE, t->masterKey, t->masterKeyLength, block, sizeof(block)) != NVX_OK)
    return false;
  NvxSha256* sha = nullptr;
  if (NvxSha256_create(&sha) != NVX_OK) return false;
  // The order is part of what was signed: high half, low half, then the key.
  NvxSha256_update(sha, t->expiryHigh, 0, 4);
  NvxSha256_update(sha, t->expiryLow, 0, 4);
  NvxSha256_update(sha, t->serverKey, 0, KeyLength(t));
  uint8_t digest[NVX_SHA256_DIGEST_SIZE];
  NvxSha256_final(sha, digest, 0);
  NvxSha256_destroy(sha);
  // Compare every byte before deciding, so that the time taken says nothing of where a
  // forged block differs.
  uint8_t diff = block[0] | (block[1] ^ 0x01);
  // The expected layout is 00 01, then VESK_SIGNATURE_PAD bytes of FF, then 00 and the digest,
  // which is why the digest starts at offset 3 plus the padding.
  for (uint32_t i = 0; i < VESK_SIGNATURE_PAD; ++i) diff |= block[2 + i] ^ 0xFF;
  diff |= block[2 + VESK_SIGNATURE_PAD];
  for (uint32_t i = 0; i < NVX_SHA256_DIGEST_SIZE; ++i) diff |= block[3 + VESK_SIGNATURE_PAD + i] ^ digest[i];
  return diff == 0;
}

// Parses a complete block from t->block into the key fields.
int TakeKeyBlock(VeskEncryptedTransport* t) {
  // The caller must have received the entire block, as the offsets below come from its size code
  // and cookie length without a further check against the buffer.
  const uint8_t* b = NvxBuffer_data(t->block);
  uint8_t sizeCode = b[1], cookieLength = b[2];
  uint32_t keyLength = VeskKey_length(sizeCode);
  // An empty cookie still gets one byte, so that a null pointer here can only mean that memory ran
  // out.
  uint8_t* cookie = static_cast<uint8_t*>(NvxMemory_alloc(cookieLength ? cookieLength : 1));
  uint8_t* key = static_cast<uint8_t*>(NvxMemory_alloc(keyLength));
  // Both buffers exist before the old ones are freed, so a failure keeps the previous fields.
  if (!cookie || !key) {
    NvxMemory_free(cookie);
    NvxMemory_free(key);
    return NVX_NO_MEMORY;
  }
  NvxMemory_free(t->cookie);
  NvxMemory_free(t->serverKey);
  // After the head come the cookie, the signature, the key and the two expiry halves, in that
  // order.
  const uint8_t* p = b + VESK_KEY_BLOCK_HEAD;
  t->blockType = b[0];
  t->sizeCode = sizeCode;
  t->cookieLength = cookieLength;
  memcpy(cookie, p, cookieLength);
  p += cookieLength;
  memcpy(t->signature, p, VESK_SIGNATURE_SIZE);
  p += VESK_SIGNATURE_SIZE;
  memcpy(key, p, keyLength);
  p += keyLength;
  memcpy(t->expiryHigh, p, 4);
  memcpy(t->expiryLow, p + 4, 4);
  t->cookie = cookie;
  t->serverKey = key;
  t->hasKey = 1;
  return NVX_OK;
}

// ---- Key exchange ----

int RandomNonZero(uint8_t* out, uint32_t n) {
  if (NvxRandom_fill(out, n) != NVX_OK) return NVX_FAILED;
  // The padding is ended by a zero byte, so a zero inside it would cut it short. Such bytes are
  // drawn again one at a time.
  for (uint32_t i = 0; i < n; ++i) {
    while (out[i] == 0) {
      if (NvxRandom_fill(&out[i], 1) != NVX_OK) return NVX_FAILED;
    }
  }
  return NVX_OK;
}

// Builds what several connections can share: the random bytes, the client cookie and the secret
// enciphered with the server's key. Later connections reuse it with a higher counter and avoid
// another RSA operation.
int PrepareExchange(VeskEncryptedTransport* t) {
  DropExchange(t);
  t->exchangeType = VESK_KEY_EXCHANGE;
  // Borrowed, not copied: the exchange is usable only as long as this key block is held.
  t->exchangeCookie = t->cookie;
  t->exchangeCookieLength = t->cookieLength;
  const uint8_t* cookie = nullptr;
  uint32_t cookieLength = 0;
  // The cookie is optional. Without one the length stays 0, and Connected then prepares a new
  // exchange for each connection; a longer one is cut to the maximum.
  if (t->cookieGetter && t->cookieGetter(&cookie, &cookieLength, t->table.listenerData) == NVX_OK && cookie) {
    if (cookieLength > VESK_CLIENT_COOKIE_MAX) cookieLength = VESK_CLIENT_COOKIE_MAX;
    memcpy(t->clientCookie, cookie, cookieLength);
    t->clientCookieLength = uint16_t(cookieLength);
  }
  uint8_t secret[VESK_SECRET_SIZE];
  if (NvxRandom_fill(t->exchangeRandom, VESK_SALT_SIZE) != NVX_OK || NvxRandom_fill(secret, sizeof(secret)) != NVX_OK)
    return NVX_FAILED;
  // The generator is keyed with the secret here, so DeriveKeys can run for later connections after
  // the secret itself has been wiped.
  NvxHmacRandom_setKey(t->generator, secret, sizeof(secret));
  uint32_t keyLength = KeyLength(t);
  uint8_t* plain = static_cast<uint8_t*>(NvxMemory_alloc(keyLength));
  uint8_t* block = static_cast<uint8_t*>(NvxMemory_alloc(keyLength));
  int status = plain && block ? NVX_OK : NVX_NO_MEMORY;
  if (status == NVX_OK) {
    uint32_t padding = VeskRsaBlock_padding(keyLength);
    // The block is 00 02, nonzero padding, 00, then the secret. The leading zero keeps its value
    // small when read as a number.
    plain[0] = 0x00;
    plain[1] = 0x02;
    status = RandomNonZero(plain + 2, padding);
    plain[2 + padding] = 0x00;
    memcpy(plain + 3 + padding, secret, sizeof(secret));
  }
  if (status == NVX_OK) status = RsaPublic(plain, keyLength, t->serverKey, keyLength, block, keyLength);
  // The plain block contains the secret, so it is wiped before its memory is given back, on
  // failure too.
  if (plain) memset(plain, 0, keyLength);
  memset(secret, 0, sizeof(secret));
  NvxMemory_free(plain);
  if (status != NVX_OK) {
    NvxMemory_free(block);
    return status;
  }
  t->rsaBlock = block;
  t->keyCounter = 0;
  return NVX_OK;
}

// Seeds the generator with the counter and draws four keys: MAC out, MAC in, cipher out, cipher
// in. The order is part of the protocol, since the server has to arrive at the same keys.
void DeriveKeys(VeskEncryptedTransport* t) {
  uint8_t counter[2] = {uint8_t(t->keyCounter >> 8), uint8_t(t->keyCounter)};
  NvxHmacRandom_seed(t->generator, counter, sizeof(counter));
  uint8_t key[32];
  uint8_t drop[VESK_RC4_DROP];
  NvxHmacRandom_generate(t->generator, key, sizeof(key));
  NvxHmac_setKey(t->hmacOut, key, sizeof(key));
  // Both MACs begin with the salt, so it must already hold the value that goes with this key when
  // the keys are derived.
  NvxHmac_update(t->hmacOut, t->salt, VESK_SALT_SIZE);
  NvxHmacRandom_generate(t->generator, key, sizeof(key));
  NvxHmac_setKey(t->hmacIn, key, sizeof(key));
  NvxHmac_update(t->hmacIn, t->salt, VESK_SALT_SIZE);
  NvxHmacRandom_generate(t->generator, key, sizeof(key));
  NvxRc4_setKey(t->rc4Out, key, sizeof(key));
  memset(drop, 0, sizeof(drop));
  // Discards the first bytes of the keystream. Only the length matters, so the second cipher can
  // run over the same array without clearing it again.
  NvxRc4_process(t->rc4Out, drop, sizeof(drop));
  NvxHmacRandom_generate(t->generator, key, sizeof(key));
  NvxRc4_setKey(t->rc4In, key, sizeof(key));
  NvxRc4_process(t->rc4In, drop, sizeof(drop));
  memset(key, 0, sizeof(key));
}

// Both MACs take in the message bytes.
int AppendMessage(VeskEncryptedTransport* t, const void* bytes, uint32_t n) {
  // The incoming MAC needs these bytes as well, because the server's answer is checked with a MAC
  // that covers what the client sent.
  NvxHmac_update(t->hmacOut, bytes, n);
  NvxHmac_update(t->hmacIn, bytes, n);
  return NvxBuffer_append(t->pending, bytes, n);
}

// Queues the exchange: type, random bytes, key cookie, counter and RSA block in the clear, then
// the client cookie and a MAC enciphered. DeriveKeys must have run for the current counter.
int AppendExchange(VeskEncryptedTransport* t) {
  uint8_t counter[2] = {uint8_t(t->keyCounter >> 8), uint8_t(t->keyCounter)};
  uint8_t cookieLength[2] = {uint8_t(t->clientCookieLength >> 8), uint8_t(t->clientCookieLength)};
  int status = AppendMessage(t, &t->exchangeType, 1);
  if (status == NVX_OK) status = AppendMessage(t, t->exchangeRandom, VESK_SALT_SIZE);
  if (status == NVX_OK) status = AppendMessage(t, &t->exchangeCookieLength, 1);
  if (status == NVX_OK) status = AppendMessage(t, t->exchangeCookie, t->exchangeCookieLength);
  if (status == NVX_OK) status = AppendMessage(t, counter, 2);
  if (status == NVX_OK) status = AppendMessage(t, t->rsaBlock, KeyLength(t));
  // Remembers where the enciphered part starts. It is an offset because pending already holds the
  // preamble and may move as it grows.
  uint32_t encrypted = NvxBuffer_length(t->pending);
  if (status == NVX_OK) status = AppendMessage(t, cookieLength, 2);
  if (status == NVX_OK) status = AppendMessage(t, t->clientCookie, t->clientCookieLength);
  if (status != NVX_OK) return NVX_NO_MEMORY;
  uint8_t mac[32];
  NvxHmac_final(t->hmacOut, mac, sizeof(mac));
  memcpy(t->exchangeMac, mac, VESK_EXCHANGE_MAC_SIZE);
  // Appended directly and not through AppendMessage: the MAC is no part of its own input and must
  // stay out of the incoming one too.
  if (NvxBuffer_append(t->pending, t->exchangeMac, VESK_EXCHANGE_MAC_SIZE) != NVX_OK) return NVX_NO_MEMORY;
  // Enciphers the cookie length, cookie and MAC in place as one run, which leaves the cipher at
  // the right position for the first record.
  NvxRc4_process(t->rc4Out, NvxBuffer_pointerAt(t->pending, encrypted), NvxBuffer_length(t->pending) - encrypted);
  // A counter value is never used twice with one secret: after the last one the next
  // connection prepares a fresh exchange.
  if (t->keyCounter == UINT16_MAX) {
    t->counterSpent = 1;
  } else {
    ++t->keyCounter;
  }
  return NVX_OK;
}

// ---- Failure and flushing ----

void ResetRecord(VeskEncryptedTransport* t) {
  // Drops half-read and half-written records. They cannot be carried into another connection,
  // where the keys and sequence numbers differ.
  NvxBuffer_reset(t->received);
  t->recordReceived = t->recordDelivered = 0;
  t->answerReceived = 0;
  t->pendingHighSet = 0;
  t->writeOpen = 0;
  t->writeLength = t->writeTaken = 0;
}

// Clears everything tied to the connection before raising the error, so a listener that reacts
// from inside the event finds no leftovers. Dropping the exchange makes the next connection use a
// new secret.
void Fail(VeskEncryptedTransport* t, int status) {
  ResetRecord(t);
  t->inner->close(t->inner);
  DropExchange(t);
  NvxBuffer_reset(t->replay);
  t->replaying = t->overflow = 0;
  NvxBuffer_reset(t->pending);
  Raise(t, VESK_EVENT_ERROR, status);
}

int Flush(VeskEncryptedTransport* t) {
  // An unfinished record still has zeros in place of its MAC and is not enciphered, so nothing may
  // leave while one is open. The owner is told to write more instead, which also covers an empty
  // output.
  if (NvxBuffer_length(t->pending) == NvxBuffer_mark(t->pending) || t->writeOpen || t->pendingHighSet) {
    Raise(t, VESK_EVENT_WRITABLE, 0);
    return NVX_WOULD_BLOCK;
  }
  uint32_t written = 0;
  int status = NvxBuffer_drainToStream(t->pending, &t->inner->stream, UINT32_MAX, &written);
  if (status != NVX_OK && status != NVX_WOULD_BLOCK) return status;
  // Reset only once everything is drained; otherwise the mark keeps the place for the next
  // writable event.
  if (NvxBuffer_mark(t->pending) == NvxBuffer_length(t->pending)) NvxBuffer_reset(t->pending);
  int state = State(t);
  // During the key request the inner transport is flushed as well, so that the request goes out
  // without waiting for more data.
  if (state == VESK_ENC_RECEIVING_KEY || state == VESK_ENC_KEY_PRESENT) {
    int flushed = t->inner->flush(t->inner);
    if (flushed != NVX_OK && flushed != NVX_WOULD_BLOCK) return flushed;
  }
  return NVX_OK;
}

int WriteFrames(VeskEncryptedTransport* t, const uint8_t* bytes, uint32_t n);

int Replay(VeskEncryptedTransport* t) {
  // After an overflow the copy is incomplete, and sending part of it would leave a gap in the
  // stream, so the connection fails.
  if (t->overflow) return NVX_FAILED;
  // The queued exchange goes first, because the server needs it before it can read any record.
  int status = Flush(t);
  if (status == NVX_WOULD_BLOCK) return status;
  if (status != NVX_OK) return status;
  // From the mark: what was replayed once is not sent again by a later writable event.
  uint32_t mark = NvxBuffer_mark(t->replay), length = NvxBuffer_length(t->replay);
  NvxBuffer_setMark(t->replay, length);
  // Writes records directly and bypasses the write slot. With 300 bytes kept and the mark at 0,
  // this sends 300; a second call finds the mark at 300 and adds nothing.
  status = WriteFrames(t, NvxBuffer_pointerAt(t->replay, mark), length - mark);
  if (status != NVX_OK) return status;
  status = Flush(t);
  if (status != NVX_OK && status != NVX_WOULD_BLOCK) return status;
  status = t->inner->flush(t->inner);
  return status == NVX_WOULD_BLOCK ? NVX_OK : status;
}

// ---- Handshake ----

int Connected(VeskEncryptedTransport* t) {
  // Leftovers of an earlier connection go, and the preamble has to be the first thing sent.
  NvxBuffer_reset(t->pending);
  if (NvxBuffer_append(t->pending, QUOR_PREAMBLE_ENCRYPTED, sizeof(QUOR_PREAMBLE_ENCRYPTED)) != NVX_OK)
    return NVX_NO_MEMORY;
  t->outSequence = t->inSequence = 0;
  ResetRecord(t);
  // Looks at the settings again on every connect because another transport may have stored a newer
  // key or salt.
  LoadKeyBlock(t);
  if (t->hasKey && Expired(t)) ForgetHeldKey(t);
  SetState(t, t->hasKey ? VESK_ENC_KEY_PRESENT : VESK_ENC_NO_KEY);
  if (State(t) == VESK_ENC_KEY_PRESENT) {
    // A prepared exchange is reused where possible: the first connection sends counter 0, the next
    // sends the same RSA block with counter 1 and derives different keys from it.
    if (!t->rsaBlock || t->clientCookieLength == 0 || t->counterSpent) {
      int status = PrepareExchange(t);
      if (status != NVX_OK) return status;
    }
    // Set before the connected event below, as the write slot takes bytes only from this state on.
    SetState(t, VESK_ENC_EXCHANGE_SENT);
    DeriveKeys(t);
    int status = AppendExchange(t);
    if (status != NVX_OK) return status;
    // The listener already saw a connected event for the refused attempt, so on a replay it is not
    // raised again; the kept bytes are sent from the start.
    if (t->replaying) {
      NvxBuffer_setMark(t->replay, 0);
      status = Replay(t);
      return status == NVX_WOULD_BLOCK ? NVX_OK : status;
    }
    Raise(t, VESK_EVENT_CONNECTED, 0);
    // The listener may have closed the transport or written during the event, hence the new look
    // at the state. A completed write has already flushed the exchange, otherwise it is sent here.
    if (State(t) == VESK_ENC_EXCHANGE_SENT && NvxBuffer_length(t->pending) > 0 && !t->writeOpen) {
      status = Flush(t);
      if (status != NVX_OK && status != NVX_WOULD_BLOCK) return status;
    }
    return NVX_OK;
  }
  if (State(t) == VESK_ENC_NO_KEY) {
    uint8_t request[1 + VESK_SALT_SIZE];
    request[0] = VESK_KEY_REQUEST;
    if (NvxRandom_fill(request + 1, VESK_SALT_SIZE) != NVX_OK) return NVX_FAILED;
    // The random bytes of the request become the salt that is stored with the key block the server
    // returns.
    memcpy(t->salt, request + 1, VESK_SALT_SIZE);
    t->keyRequest = VESK_KEY_REQUEST;
    if (NvxBuffer_append(t->pending, request, sizeof(request)) != NVX_OK) return NVX_NO_MEMORY;
    ClearKeyBlock(t);
    // Must come before Flush, which flushes the inner transport only in the key states.
    SetState(t, VESK_ENC_RECEIVING_KEY);
    int status = Flush(t);
    return status == NVX_WOULD_BLOCK ? NVX_OK : status;
  }
  return NVX_FAILED;
}

// Reads up to `want` bytes from the inner transport into `into`. 0 with *got the count
// (possibly short: the caller keeps its place), or the inner failure when nothing came.
int ReadInner(VeskEncryptedTransport* t, uint8_t* into, uint32_t want, uint32_t* got) {
  *got = 0;
  NvxBuffer* r = t->received;
  while (*got < want) {
    uint32_t ready = NvxBuffer_length(r) - NvxBuffer_mark(r);
    if (ready == 0) {
      // Everything read ahead has been used, so the whole buffer is free for the next inner read.
      NvxBuffer_reset(r);
      int32_t n = 0;
      int status = VeskTransport_read(t->inner, NvxBuffer_data(r), int32_t(NvxBuffer_capacity(r)), &n);
      // Being blocked after some bytes arrived is success with a short count: wanting 6 and
      // getting 4 returns 0 with *got at 4. Other failures are returned even then.
      if (status != NVX_OK) return *got > 0 && status == NVX_WOULD_BLOCK ? NVX_OK : status;
      if (n == 0) return *got > 0 ? NVX_OK : NVX_WOULD_BLOCK;
      NvxBuffer_setLength(r, uint32_t(n));
      continue;
    }
    uint32_t k = want - *got < ready ? want - *got : ready;
    memcpy(into + *got, NvxBuffer_markPointer(r), k);
    NvxBuffer_advanceMark(r, k);
    *got += k;
  }
  return NVX_OK;
}

// Receives the key block. 0 once it was checked, stored and the reconnect started.
int ReadKeyBlock(VeskEncryptedTransport* t) {
  // Progress is kept in the length of t->block, so a blocked call picks up where it stopped. The
  // length needed is at first the head alone, then the full block once its size code and cookie
  // length are known.
  for (;;) {
    uint32_t have = NvxBuffer_length(t->block);
    uint32_t need = VESK_KEY_BLOCK_HEAD;
    if (have >= VESK_KEY_BLOCK_HEAD) {
      const uint8_t* b = NvxBuffer_data(t->block);
      need = VeskKeyBlock_length(b[1], b[2]);
    }
    // Checked as soon as one byte is there, before lengths from an unknown block type are relied
    // on.
    if (have >= 1 && NvxBuffer_data(t->block)[0] != VESK_KEY_BLOCK) return NVX_FAILED;
    if (have == need) break;
    // Reserving may move the data, so the write position is taken only afterwards.
    if (NvxBuffer_reserve(t->block, need) != NVX_OK) return NVX_NO_MEMORY;
    uint32_t got = 0;
    int status = ReadInner(t, NvxBuffer_pointerAt(t->block, have), need - have, &got);
    if (status != NVX_OK) return status;
    NvxBuffer_advanceLength(t->block, got);
    t->blockReceived = NvxBuffer_length(t->block);
  }
  int status = TakeKeyBlock(t);
  if (status != NVX_OK) return status;
  // The fields are already replaced at this point, so a block that fails the check has to be
  // forgotten before returning.
  if (!SignatureValid(t)) {
    ForgetHeldKey(t);
    return NVX_FAILED;
  }
  NvxBuffer_reset(t->block);
  // Each block makes the client reconnect: one that never lets a link stand would keep
  // it dialling for ever.
  if (++t->keyBlocksInARow > VESK_MAX_KEY_BLOCKS_IN_A_ROW) return VESK_STATUS_KEY_EXPIRED;
  // Stored before reconnecting, because Connected loads from the settings and would otherwise find
  // the previous block there. A failed store does not stop the connection.
  StoreKeyBlock(t);
  DropExchange(t);
  // Bytes read ahead belong to the link being closed.
  NvxBuffer_reset(t->received);
  t->inner->close(t->inner);
  // A key that is already past its expiry ends the attempt here instead of starting another
  // connection.
  if (Expired(t)) return VESK_STATUS_KEY_EXPIRED;
  SetState(t, VESK_ENC_KEY_PRESENT);
  return t->inner->connect(t->inner);
}

// Reads and checks one record head and body into t->record. 0 when complete.
int ReceiveRecord(VeskEncryptedTransport* t) {
  // recordReceived keeps the place between calls, so a record may arrive in any number of pieces.
  if (t->recordReceived < VESK_RECORD_HEAD_SIZE) {
    uint32_t got = 0;
    int status = ReadInner(t, t->record + t->recordReceived, VESK_RECORD_HEAD_SIZE - t->recordReceived, &got);
    if (status != NVX_OK) return status;
    // Deciphers just the bytes that came in. Running the cipher over any byte twice would shift
    // the keystream for all that follows.
    NvxRc4_process(t->rc4In, t->record + t->recordReceived, got);
    t->recordReceived += got;
    if (t->recordReceived < VESK_RECORD_HEAD_SIZE) return NVX_WOULD_BLOCK;
    uint32_t length = (uint32_t(t->record[4]) << 8) | t->record[5];
    // The length is checked before any of the body is read into t->record.
    if (length > VESK_SERVER_RECORD_MAX || length < QUOR_FRAME_LENGTH_BIAS) return NVX_FAILED;
    // The MAC covers the sequence number, the two length bytes and the body. This part runs once
    // per record, when its head becomes complete.
    NvxHmac_updateU32(t->hmacIn, t->inSequence++);
    NvxHmac_update(t->hmacIn, t->record + VESK_RECORD_MAC_SIZE, 2);
  }
  uint32_t total = VESK_RECORD_HEAD_SIZE + ((uint32_t(t->record[4]) << 8) | t->record[5]);
  while (t->recordReceived < total) {
    uint32_t got = 0;
    int status = ReadInner(t, t->record + t->recordReceived, total - t->recordReceived, &got);
    if (status != NVX_OK) return status;
    NvxRc4_process(t->rc4In, t->record + t->recordReceived, got);
    NvxHmac_update(t->hmacIn, t->record + t->recordReceived, got);
    t->recordReceived += got;
  }
  uint8_t mac[VESK_RECORD_MAC_SIZE];
  NvxHmac_final(t->hmacIn, mac, sizeof(mac));
  // Differences are collected over the whole MAC, so the loop does not stop at the first one.
  uint8_t diff = 0;
  for (uint32_t i = 0; i < VESK_RECORD_MAC_SIZE; ++i) diff |= mac[i] ^ t->record[i];
  if (diff) return NVX_FAILED;
  // Delivery starts behind the MAC, at the length field, so the reader sees an ordinary frame. A
  // value above 0 also marks the record as complete: with length 10 the total is 16 and 12 bytes
  // are handed out.
  t->recordDelivered = VESK_RECORD_MAC_SIZE;
  return NVX_OK;
}

// Fills the buffer across record boundaries and remembers a partly delivered record for the next
// call.
int ReadRecords(VeskEncryptedTransport* t, uint8_t* buffer, int32_t n, int32_t* count) {
  *count = 0;
  while (*count < n) {
    bool complete = t->recordDelivered > 0;
    if (!complete) {
      int status = ReceiveRecord(t);
      // Bytes already copied are reported as success; the next read meets the blocked state again.
      if (status != NVX_OK) return *count > 0 && status == NVX_WOULD_BLOCK ? NVX_OK : status;
    }
    uint32_t total = VESK_RECORD_HEAD_SIZE + ((uint32_t(t->record[4]) << 8) | t->record[5]);
    uint32_t k = total - t->recordDelivered;
    if (k > uint32_t(n - *count)) k = uint32_t(n - *count);
    memcpy(buffer + *count, t->record + t->recordDelivered, k);
    *count += int32_t(k);
    t->recordDelivered += k;
    // Clearing both counters makes the next pass receive a new record.
    if (t->recordDelivered == total) t->recordDelivered = t->recordReceived = 0;
  }
  return NVX_OK;
}

// The handshake's part of a read: 0 while it goes on normally, else the status.
int Handshake(VeskEncryptedTransport* t) {
  // The loop lets one call go through several states when the bytes are already there.
  for (;;) {
    switch (State(t)) {
      case VESK_ENC_RECEIVING_KEY: return ReadKeyBlock(t);
      case VESK_ENC_EXCHANGE_SENT: {
        uint8_t byte = 0;
        uint32_t got = 0;
        int status = ReadInner(t, &byte, 1, &got);
        if (status != NVX_OK) return status;
        if (got == 0) return NVX_CLOSED;
        if (byte == VESK_KEY_BLOCK) {
          // The server refused the held key: its new block follows.
          ForgetHeldKey(t);
          // This byte is the first of the new block, so it is put back for ReadKeyBlock. It has to
          // come after the held key is forgotten, since that empties the block buffer.
          NvxBuffer_append(t->block, &byte, 1);
          t->blockReceived = 1;
          // What the owner wrote after the refused exchange is still kept, and Connected sends it
          // again with the new key.
          t->replaying = 1;
          NvxBuffer_setMark(t->replay, 0);
          // Stored with the new block.
          memcpy(t->salt, t->exchangeRandom, VESK_SALT_SIZE);
          SetState(t, VESK_ENC_RECEIVING_KEY);
          continue;
        }
        if (byte != VESK_KEY_ACCEPTED) return NVX_FAILED;
        t->answer[0] = byte;
        t->answerReceived = 1;
        SetState(t, VESK_ENC_READING_ANSWER);
        continue;
      }
      case VESK_ENC_READING_ANSWER: {
        uint32_t got = 0;
        int status = ReadInner(t, t->answer + t->answerReceived, sizeof(t->answer) - t->answerReceived, &got);
        if (status != NVX_OK) return status;
        t->answerReceived += got;
        if (t->answerReceived < sizeof(t->answer)) return NVX_WOULD_BLOCK;
        // The exchange was accepted, so the kept copy is no longer needed.
        NvxBuffer_reset(t->replay);
        t->replaying = t->overflow = 0;
        // Only the MAC behind the first byte is enciphered. It uses the start of the incoming
        // keystream, and records continue from there.
        NvxRc4_process(t->rc4In, t->answer + 1, VESK_ANSWER_MAC_SIZE);
        uint8_t mac[VESK_ANSWER_MAC_SIZE];
        NvxHmac_final(t->hmacIn, mac, sizeof(mac));
        uint8_t diff = 0;
        for (uint32_t i = 0; i < VESK_ANSWER_MAC_SIZE; ++i) diff |= mac[i] ^ t->answer[1 + i];
        if (diff) return NVX_FAILED;
        // The accepted exchange's random bytes salt the connections that reuse it.
        if (memcmp(t->salt, t->exchangeRandom, VESK_SALT_SIZE) != 0) {
          memcpy(t->salt, t->exchangeRandom, VESK_SALT_SIZE);
          StoreSalt(t);
        }
        SetState(t, VESK_ENC_ESTABLISHED);
        // A link that stands ends the run of key blocks, so the limit applies only to consecutive
        // ones.
        t->keyBlocksInARow = 0;
        t->inner->updateRate(t->inner);
        return NVX_OK;
      }
      case VESK_ENC_ESTABLISHED: return NVX_OK;
      default: return NVX_FAILED;
    }
  }
}

// ---- Slots ----

int Read(NvxStream* stream, void* buffer, int32_t n, int32_t* count) {
  VeskEncryptedTransport* t = Enc(stream);
  *count = 0;
  if (n < 0) return NVX_INVALID_ARGUMENT;
  int state = State(t);
  // Reads drive the handshake: until the connection is established they consume handshake bytes
  // and hand out no data.
  if (state != VESK_ENC_ESTABLISHED) {
    // Depends on the numeric order of the states: values below this one have no handshake to carry
    // on.
    if (state < VESK_ENC_NO_KEY) return NVX_FAILED;
    int status = Handshake(t);
    if (status != NVX_OK) {
      // Blocking and an orderly close are normal results; anything else tears the connection down.
      if (status != NVX_WOULD_BLOCK && status != NVX_CLOSED) Fail(t, status);
      return status;
    }
    // A finished key block also returns 0, but then a reconnect is under way and there is nothing
    // to read yet.
    if (State(t) != VESK_ENC_ESTABLISHED) return NVX_WOULD_BLOCK;
  }
  // Without a buffer the call is a probe, as Filter makes it: it advances the handshake and then
  // tells the listener that data may be read.
  if (!buffer) {
    Raise(t, VESK_EVENT_READABLE, 0, VESK_SERVER_RECORD_MAX);
    return NVX_OK;
  }
  int status = ReadRecords(t, static_cast<uint8_t*>(buffer), n, count);
  if (status != NVX_OK && status != NVX_WOULD_BLOCK && status != NVX_CLOSED) Fail(t, status);
  return status;
}

// Frames into records. Bytes of a frame that is not complete wait in the pending output.
int WriteFrames(VeskEncryptedTransport* t, const uint8_t* bytes, uint32_t n) {
  // Input may be split at any byte, even between the two length bytes, so all progress is kept in
  // the record. A frame 00 05 with 5 body bytes becomes a 6-byte head plus 5 bytes, and all 11 are
  // enciphered.
  uint32_t at = 0;
  while (at < n) {
    if (!t->writeOpen) {
      if (!t->pendingHighSet) {
        t->pendingHigh = bytes[at++];
        t->pendingHighSet = 1;
        continue;
      }
      uint8_t length[2] = {t->pendingHigh, bytes[at++]};
      t->pendingHighSet = 0;
      uint32_t l = (uint32_t(length[0]) << 8) | length[1];
      if (l > VESK_CLIENT_RECORD_MAX) return NVX_FAILED;
      NvxHmac_updateU32(t->hmacOut, t->outSequence++);
      NvxHmac_update(t->hmacOut, length, 2);
      // Kept as an offset because later appends may move the buffer.
      t->writeRecordStart = NvxBuffer_length(t->pending);
      // The four zero bytes hold the place of the MAC, which is known only after the body.
      const uint8_t head[VESK_RECORD_HEAD_SIZE] = {0, 0, 0, 0, length[0], length[1]};
      if (NvxBuffer_append(t->pending, head, sizeof(head)) != NVX_OK) return NVX_NO_MEMORY;
      t->writeLength = uint16_t(l);
      t->writeTaken = 0;
      t->writeOpen = 1;
    } else {
      uint32_t k = t->writeLength - t->writeTaken;
      if (k > n - at) k = n - at;
      if (NvxBuffer_append(t->pending, bytes + at, k) != NVX_OK) return NVX_NO_MEMORY;
      NvxHmac_update(t->hmacOut, bytes + at, k);
      t->writeTaken = uint16_t(t->writeTaken + k);
      at += k;
    }
    // Tested after both branches, so a frame of length 0 is closed right after its head.
    if (t->writeOpen && t->writeTaken == t->writeLength) {
      uint8_t mac[VESK_RECORD_MAC_SIZE];
      NvxHmac_final(t->hmacOut, mac, sizeof(mac));
      // The MAC goes in before enciphering because the cipher covers it too, along with the length
      // and the body.
      NvxBuffer_writeAt(t->pending, t->writeRecordStart, mac, sizeof(mac));
      NvxRc4_process(t->rc4Out, NvxBuffer_pointerAt(t->pending, t->writeRecordStart),
                     NvxBuffer_length(t->pending) - t->writeRecordStart);
      t->writeOpen = 0;
    }
  }
  return NVX_OK;
}

int Write(NvxStream* stream, const void* bytes, int32_t n, int32_t* count) {
  VeskEncryptedTransport* t = Enc(stream);
  *count = 0;
  if (n < 0 || (!bytes && n > 0)) return NVX_INVALID_ARGUMENT;
  int state = State(t);
  // Before the exchange is queued there are no keys for this connection, so nothing can be
  // accepted.
  if (state != VESK_ENC_EXCHANGE_SENT && state != VESK_ENC_ESTABLISHED) return NVX_WOULD_BLOCK;
  if (state == VESK_ENC_EXCHANGE_SENT && !t->replaying && !t->overflow) {
    // Keeps a copy until the server answers. With 65000 bytes held, another 600 pass the limit:
    // they are still sent, but copying stops, and a refusal by the server can then no longer be
    // answered with a replay.
    if (NvxBuffer_length(t->replay) + uint32_t(n) > kReplayLimit) {
      t->overflow = 1;
    } else if (NvxBuffer_append(t->replay, bytes, uint32_t(n)) != NVX_OK) {
      return NVX_NO_MEMORY;
    }
  }
  int status = WriteFrames(t, static_cast<const uint8_t*>(bytes), uint32_t(n));
  if (status != NVX_OK) {
    Fail(t, status);
    return status;
  }
  *count = n;
  // Flushes only on a frame boundary. A blocked flush is no error, as the bytes stay queued for
  // the next writable event.
  if (!t->writeOpen && !t->pendingHighSet) {
    status = Flush(t);
    if (status != NVX_OK && status != NVX_WOULD_BLOCK) {
      Fail(t, status);
      return status;
    }
  }
  return NVX_OK;
}

void Filter(void* object, int32_t event, int32_t code, intptr_t argument, void* userData) {
  (void)object;
  VeskEncryptedTransport* t = static_cast<VeskEncryptedTransport*>(userData);
  switch (event) {
    case VESK_EVENT_READABLE: {
      int32_t count = 0;
      // A probe with no buffer: it moves the handshake on, and raises the readable event itself
      // once the connection is established.
      Read(&t->table.stream, nullptr, 0, &count);
      return;
    }
    case VESK_EVENT_WRITABLE: {
      int status = t->replaying && State(t) == VESK_ENC_EXCHANGE_SENT ? Replay(t) : Flush(t);
      // When Flush has nothing to send it raises this event itself and returns NVX_WOULD_BLOCK, so
      // the listener is not told twice.
      if (status == NVX_OK && !t->replaying) Raise(t, VESK_EVENT_WRITABLE, 0);
      if (status != NVX_OK && status != NVX_WOULD_BLOCK) Fail(t, status);
      return;
    }
    case VESK_EVENT_CLOSED:
      // Bytes read ahead from the inner transport are still to be delivered: the close
      // reaches the listener once a read finds nothing more.
      if (State(t) == VESK_ENC_ESTABLISHED &&
          (t->recordDelivered > 0 || (t->received && NvxBuffer_length(t->received) > NvxBuffer_mark(t->received)))) {
        Raise(t, VESK_EVENT_READABLE, 0);
        return;
      }
      break;
    case VESK_EVENT_CONNECTED:
      // A successful connect of the inner transport is not passed on as it is: Connected raises
      // its own event once the exchange is queued. Failed connects fall through to the listener.
      if (code == NVX_OK) {
        int status = Connected(t);
        if (status != NVX_OK && status != NVX_WOULD_BLOCK) Fail(t, status);
        return;
      }
      break;
    default: break;
  }
  Raise(t, event, code, argument);
}

void SetListener(VeskTransport* transport, VeskListener listener, void* userData) {
  transport->listener = listener;
  transport->listenerData = userData;
}

// Resets the key block count for connects asked for by the owner. ReadKeyBlock reconnects through
// the inner transport directly, so its own attempts go on counting.
int Connect(VeskTransport* transport) {
  VeskEncryptedTransport* t = Enc(transport);
  t->keyBlocksInARow = 0;
  return t->inner->connect(t->inner);
}

// Keeps the key block and the prepared exchange, so the next connection can use them again.
void Close(VeskTransport* transport) {
  VeskEncryptedTransport* t = Enc(transport);
  ResetRecord(t);
  memset(t->answer, 0, sizeof(t->answer));
  NvxBuffer_reset(t->pending);
  t->inner->close(t->inner);
}

int Kind(VeskTransport*) { return VESK_TRANSPORT_ENCRYPTED; }
int GetState(VeskTransport* t) { return Enc(t)->inner->getState(Enc(t)->inner); }
void SetStateSlot(VeskTransport* t, int s) { Enc(t)->inner->setState(Enc(t)->inner, s); }
int FlushSlot(VeskTransport* t) { return Enc(t)->inner->flush(Enc(t)->inner); }
uint32_t GetRate(VeskTransport* t) { return Enc(t)->inner->getRate(Enc(t)->inner); }
void ResetRate(VeskTransport* t) { Enc(t)->inner->resetRate(Enc(t)->inner); }
void UpdateRate(VeskTransport* t) { Enc(t)->inner->updateRate(Enc(t)->inner); }

// Frees everything but the inner transport, which the caller decides about.
void Release(VeskEncryptedTransport* t) {
  // Also called by create for a record that is only partly built, where the remaining members are
  // still zero.
  ClearKeyBlock(t);
  DropExchange(t);
  NvxBuffer_destroy(t->pending);
  NvxBuffer_destroy(t->block);
  NvxBuffer_destroy(t->replay);
  NvxBuffer_destroy(t->received);
  NvxMemory_free(t->masterKey);
  NvxHmacRandom_destroy(t->generator);
  NvxHmac_destroy(t->hmacOut);
  NvxHmac_destroy(t->hmacIn);
  NvxRc4_destroy(t->rc4Out);
  NvxRc4_destroy(t->rc4In);
  // Wiped before being freed, as the record holds the salt and other exchange data.
  memset(t, 0, sizeof(*t));
  NvxMemory_free(t);
}

void Destroy(NvxStream* stream, int freeRecord) {
  VeskEncryptedTransport* t = Enc(stream);
  t->inner->close(t->inner);
  // Without freeRecord this is just a close: the inner transport and all buffers stay in place.
  if (!freeRecord) return;
  VeskTransport_destroy(t->inner);
  Release(t);
}

}  // namespace

int VeskEncryptedTransport_create(VeskEncryptedTransport** out, VeskTransport* inner, const uint8_t* masterKey,
                                  uint32_t length) {
  // On success the new transport owns the inner one and destroys it along with itself; on failure
  // the inner transport is left untouched with the caller.
  if (!out || !inner || (!masterKey && length > 0)) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* t = static_cast<VeskEncryptedTransport*>(NvxMemory_calloc(1, sizeof(VeskEncryptedTransport)));
  if (!t) return NVX_NO_MEMORY;
  bool ok = NvxBuffer_create(&t->pending, kPendingCapacity) == NVX_OK &&
            NvxBuffer_create(&t->block, kPendingCapacity) == NVX_OK &&
            NvxBuffer_create(&t->replay, kPendingCapacity) == NVX_OK &&
            NvxBuffer_create(&t->received, kReadAhead) == NVX_OK && NvxHmacRandom_create(&t->generator) == NVX_OK &&
            NvxHmac_create(&t->hmacOut, nullptr, 0) == NVX_OK && NvxHmac_create(&t->hmacIn, nullptr, 0) == NVX_OK &&
            NvxRc4_create(&t->rc4Out, nullptr, 0) == NVX_OK && NvxRc4_create(&t->rc4In, nullptr, 0) == NVX_OK;
  if (ok && length > 0) {
    t->masterKey = static_cast<uint8_t*>(NvxMemory_alloc(length));
    ok = t->masterKey != nullptr;
    if (ok) memcpy(t->masterKey, masterKey, length);
    t->masterKeyLength = length;
  }
  if (!ok) {
    Release(t);
    return NVX_NO_MEMORY;
  }
  VeskTransport& table = t->table;
  table.stream = VeskStream_slots(Destroy, Read, Write);
  table.setListener = SetListener;
  table.connect = Connect;
  table.close = Close;
  table.transportKind = Kind;
  table.getState = GetState;
  table.setState = SetStateSlot;
  table.flush = FlushSlot;
  table.getRate = GetRate;
  table.resetRate = ResetRate;
  table.updateRate = UpdateRate;
  t->inner = inner;
  // Installed only when nothing can fail any more, so the inner transport is never left pointing
  // at a freed record. It replaces whatever listener the inner transport had.
  inner->setListener(inner, Filter, t);
  LoadKeyBlock(t);
  *out = t;
  return NVX_OK;
}

int VeskEncryptedTransport_setMasterKey(VeskEncryptedTransport* t, const uint8_t* bytes, uint32_t length) {
  if (!t || (!bytes && length > 0)) return NVX_INVALID_ARGUMENT;
  // Setting the same key again succeeds in any state.
  if (length == t->masterKeyLength && (length == 0 || memcmp(bytes, t->masterKey, length) == 0)) return NVX_OK;
  // A different key is refused once the connection is past receiving a key block, the step in
  // which the master key is used.
  if (State(t) > VESK_ENC_RECEIVING_KEY) return NVX_UNSUPPORTED;
  uint8_t* copy = nullptr;
  // The copy is made before the old key is freed, so running out of memory keeps the old one. An
  // empty key is allowed, and later key blocks are then refused.
  if (length > 0) {
    copy = static_cast<uint8_t*>(NvxMemory_alloc(length));
    if (!copy) return NVX_NO_MEMORY;
    memcpy(copy, bytes, length);
  }
  NvxMemory_free(t->masterKey);
  t->masterKey = copy;
  t->masterKeyLength = length;
  return NVX_OK;
}

void VeskEncryptedTransport_setCookieGetter(VeskEncryptedTransport* t, VeskCookieGetter getter) {
  // Takes effect when the next exchange is prepared; one already prepared keeps its cookie.
  if (t) t->cookieGetter = getter;
}

VeskTransport* VeskEncryptedTransport_inner(VeskEncryptedTransport* t) { return t ? t->inner : nullptr; }

uint32_t VeskEncryptedTransport_pendingLength(const VeskEncryptedTransport* t) {
  // Counts bytes still held here, including an unfinished record, but not those the inner
  // transport has accepted.
  return t ? NvxBuffer_length(t->pending) - NvxBuffer_mark(t->pending) : 0;
}

void VeskEncryptedTransport_forgetKey(VeskEncryptedTransport* t) {
  if (!t) return;
  // Unlike ForgetHeldKey, this deletes the stored block whether or not it matches the held one.
  ClearKeyBlock(t);
  DeleteStoredKey();
}
