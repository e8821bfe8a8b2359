/*
 * Fills 16 bytes from the system's random source, stamps the version and variant bits, and writes
 * them as hexadecimal.
 */
#include "sdk/foundation/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace sdk {

std::string UUID::UUIDString() {
  uint8_t bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    // A signal may interrupt the call; the bytes already gathered are kept.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    got += size_t(n);
  }
  // Keeps the low four bits: 0xAB becomes 0x4B.
  bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);
  bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < sizeof bytes; i++) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace sdk
