// Outside text through the runtime's URL splitter, Base64 decoder, percent escaping and
// UTF-8 stepping: no input may read or write outside its buffers, and what the splitter
// returns must compose back within the length it reports.
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/core/nvx_bytes.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/core/nvx_url.h"
#include "runtime/core/nvx_utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::vector<char> text(data, data + size);
  text.push_back(0);
  const char* t = text.data();
  int32_t n = int32_t(size);

  NvxUrlParts parts;
  if (NvxUrl_parse(&parts, t, n) == NVX_OK) {
    std::vector<char> out(NvxUrl_composedLength(&parts) + 1);
    char* end = NvxUrl_compose(&parts, out.data());
    if (size_t(end - out.data()) >= out.size()) __builtin_trap();
  }

  int64_t decoded = NvxBase64_decode(t, size, nullptr, 0);
  if (decoded > 0) {
    std::vector<uint8_t> out(static_cast<size_t>(decoded));
    NvxBase64_decode(t, size, out.data(), out.size());
  }

  for (int mode = 0; mode < 2; mode++) {
    std::vector<char> out(NvxString_escapedLength(t, n, mode) + 1);
    char* end = NvxString_escape(t, n, out.data(), mode);
    if (size_t(end - out.data()) != out.size() - 1) __builtin_trap();
  }

  const char* p = t;
  int32_t count = n;
  while (NvxUtf8_nextChar(&p, &count)) {
  }
  NvxUtf8_charCountN(t, n);
  NvxUtf8_validPrefixLength(t, n);
  NvxUtf8_encodedSize(t, n);
  return 0;
}
