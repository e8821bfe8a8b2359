// Parses arbitrary text as a socket address, and checks that every address it accepts is
// written as text that parses back to the same address.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/core/nvx_status.h"
#include "runtime/net/nvx_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
  NvxSocketAddress address;
  if (NvxSocketAddress_parse(&address, text.c_str(), 0) != NVX_OK) {
    if (address.type != NVX_SOCKET_ADDRESS_NONE) abort();
    return 0;
  }
  char formatted[64];
  if (NvxSocketAddress_format(&address, formatted, sizeof(formatted)) != NVX_OK) abort();
  NvxSocketAddress again;
  if (NvxSocketAddress_parse(&again, formatted, 0) != NVX_OK || again.type != address.type || again.port != 0) abort();
  bool same = address.type == NVX_SOCKET_ADDRESS_IPV4
                  ? again.address.ipv4 == address.address.ipv4
                  : std::memcmp(again.address.ipv6.bytes, address.address.ipv6.bytes, 16) == 0;
  if (!same) abort();
  return 0;
}
