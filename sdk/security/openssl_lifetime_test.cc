#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "sdk/security/digest.h"

namespace sdk {
namespace {

bool DigestOfAbcIsRight() {
  static const uint8_t kAbc[kSha256DigestLength] = {
      0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
      0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  Sha256 digest;
  digest.update("abc", 3);
  uint8_t out[kSha256DigestLength] = {};
  return digest.finish(out) && std::memcmp(out, kAbc, sizeof out) == 0;
}

// Stands for a thread of ours that is still at work while the main thread runs exit():
// exit handlers run in the reverse order of their registration, so one registered before
// OpenSSL's first use runs after any handler OpenSSL installs then.
void DigestAtExit() { _exit(DigestOfAbcIsRight() ? 0 : 3); }

TEST(OpenSSLLifetimeDeathTest, DigestsStillWorkWhileTheProcessExits) {
  // A fresh process, so that OpenSSL's first use comes after the handler is registered.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(DigestAtExit);
        if (!DigestOfAbcIsRight()) _exit(2);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace sdk
