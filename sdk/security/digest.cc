/*
 * Hashes bytes piece by piece through one OpenSSL context, which is allocated once and initialised
 * again for each message. finish ends one message and at once starts the next, so one object can
 * serve many messages in turn.
 */
#include "sdk/security/digest.h"

#include <openssl/evp.h>

namespace sdk {

Sha256::Sha256() { started_ = start(); }

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

bool Sha256::start() {
  if (!context_) context_ = EVP_MD_CTX_new();
  failed_ = !context_ || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1;
  return !failed_;
}

void Sha256::update(const void* data, size_t length) {
  if (!started_) started_ = start();
  if (failed_ || length == 0) return;
  if (EVP_DigestUpdate(context_, data, length) != 1) failed_ = true;
}

bool Sha256::finish(uint8_t digest[kSha256DigestLength]) {
  if (!started_) started_ = start();
  bool ok = !failed_;
  if (ok) {
    unsigned int size = 0;
    ok = EVP_DigestFinal_ex(context_, digest, &size) == 1 && size == kSha256DigestLength;
  }
  started_ = start();
  return ok;
}

}  // namespace sdk
