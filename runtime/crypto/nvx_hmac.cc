/*
 * Computes HMAC-SHA256 through libcrypto's EVP_MAC calls and builds a repeatable byte generator on
 * top of it. A MAC takes its data in updates, and its final step also restarts it under the same
 * key, so one object serves message after message. The generator owns such a MAC plus a seed and a
 * running state: seeding derives the state from the seed under the current key, so the key has to
 * be set first. Equal keys, seeds and sequences of request sizes give equal bytes.
 */
#include <cstring>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/crypto/nvx_crypto.h"

namespace {

// Fetched once, like the digest: fetching by name is the slow part of making a MAC.
EVP_MAC* Hmac() {
  // The static is initialised once even when threads race to it. A failed fetch is kept too, so a
  // null here stays null for the process.
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return mac;
}

// Keys the MAC under SHA-256. libcrypto treats a null key as "keep the last one", so the
// empty key is passed as a zero-length key at a real address.
bool SetKey(EVP_MAC_CTX* mac, const void* key, uint32_t keyLength) {
  static const unsigned char kEmpty = 0;
  // A writable array because the OSSL_PARAM constructor takes a non-const char*. The length 0
  // passed with it makes libcrypto measure the text itself.
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  return EVP_MAC_init(mac, keyLength ? static_cast<const unsigned char*>(key) : &kEmpty, keyLength, params) == 1;
}

}  // namespace

int NvxHmac_create(NvxHmac** out, const void* key, uint32_t keyLength) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!key && keyLength > 0) return NVX_INVALID_ARGUMENT;
  auto* hmac = static_cast<NvxHmac*>(NvxMemory_calloc(1, sizeof(NvxHmac)));
  if (!hmac) return NVX_NO_MEMORY;
  hmac->mac = Hmac() ? EVP_MAC_CTX_new(Hmac()) : nullptr;
  if (!hmac->mac || !SetKey(hmac->mac, key, keyLength)) {
    // Reached with or without a context; EVP_MAC_CTX_free accepts null, so one path undoes both
    // cases.
    EVP_MAC_CTX_free(hmac->mac);
    NvxMemory_free(hmac);
    return NVX_NO_MEMORY;
  }
  *out = hmac;
  return NVX_OK;
}

// Keying also restarts the MAC: bytes added since the last final are dropped.
void NvxHmac_setKey(NvxHmac* hmac, const void* key, uint32_t keyLength) { SetKey(hmac->mac, key, keyLength); }

void NvxHmac_update(NvxHmac* hmac, const void* bytes, uint32_t length) {
  if (length) EVP_MAC_update(hmac->mac, static_cast<const unsigned char*>(bytes), length);
}

// Feeds the value high byte first whatever the host's byte order: 0x01020304 goes in as 01 02 03
// 04.
void NvxHmac_updateU32(NvxHmac* hmac, uint32_t value) {
  const unsigned char bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
  EVP_MAC_update(hmac->mac, bytes, 4);
}

void NvxHmac_final(NvxHmac* hmac, uint8_t* out, uint32_t n) {
  // A shorter n yields the leading bytes of the MAC; n = 40 is cut to 32 and the rest of out stays
  // untouched.
  if (n > NVX_SHA256_DIGEST_SIZE) n = NVX_SHA256_DIGEST_SIZE;
  unsigned char mac[NVX_SHA256_DIGEST_SIZE];
  size_t length = 0;
  EVP_MAC_final(hmac->mac, mac, &length, sizeof(mac));
  if (n) memcpy(out, mac, n);
  OPENSSL_cleanse(mac, sizeof(mac));
  // A null key restarts under the key already set.
  EVP_MAC_init(hmac->mac, nullptr, 0, nullptr);
}

void NvxHmac_destroy(NvxHmac* hmac) {
  if (!hmac) return;
  EVP_MAC_CTX_free(hmac->mac);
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
  // The whole seed buffer is hashed, so a short seed counts as padded with zeros and a long one is
  // cut. Clearing first keeps bytes of an earlier seed out.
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
    // Output is HMAC(state, seed) and the next state is HMAC(state), each final leaving the MAC
    // ready for the next message. For n = 40 the loop runs twice, copying 32 and then 8 bytes; the
    // other 24 are dropped, so two requests of 20 differ from one of 40.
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
