/*
 * Draws 64-bit numbers from the kernel with getrandom and formats two of them as GUID text,
 * keeping no state between calls.
 */
#include "sdk/base/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>

#include "sdk/base/logging.h"

namespace base {

uint64_t RandUint64() {
  uint64_t value;
  char* p = reinterpret_cast<char*>(&value);
  size_t left = sizeof(value);
  while (left > 0) {
    const ssize_t n = getrandom(p, left, 0);
    // A signal may interrupt the call before it delivers a byte; only that failure is retried.
    if (n < 0 && errno == EINTR) continue;
    CHECK(n > 0) << "the system's random generator failed";
    p += n;
    left -= static_cast<size_t>(n);
  }
  return value;
}

std::string RandomDataToGUIDString(uint64_t a, uint64_t b) {
  char buf[40];
  // a = 0x0123456789ABCDEF and b = 0xFEDCBA9876543210 give 01234567-89AB-CDEF-FEDC-BA9876543210.
  std::snprintf(buf, sizeof(buf), "%08X-%04X-%04X-%04X-%012llX",
                static_cast<unsigned>(a >> 32), static_cast<unsigned>((a >> 16) & 0xFFFF),
                static_cast<unsigned>(a & 0xFFFF), static_cast<unsigned>(b >> 48),
                static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
  return buf;
}

std::string GenerateGUID() {
  const uint64_t a = RandUint64();
  const uint64_t b = RandUint64();
  return RandomDataToGUIDString(a, b);
}

}  // namespace base
