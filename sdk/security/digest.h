// Message digests as the platform's crypto library offers them (SHA-256), computed with
// OpenSSL's libcrypto.
//
// A Sha256 object is used by one thread at a time; separate objects need no locking.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace sdk {

constexpr size_t kSha256DigestLength = 32;

// SHA-256 over the bytes given to update, in order.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, size_t length);
  // Writes the digest of everything given since construction or the last finish, and
  // starts over. False (digest untouched) when the digest could not be computed, which
  // happens only when memory ran out.
  bool finish(uint8_t digest[kSha256DigestLength]);

 private:
  bool start();

  EVP_MD_CTX* context_ = nullptr;
  bool started_ = false;
  bool failed_ = false;
};

}  // namespace sdk
