// Parses arbitrary settings text, and checks that every key line it finds is written back
// as one line that parses to the same key and value.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/core/nvx_memory.h"
#include "runtime/store/nvx_ini.h"

namespace {

int CheckKey(void*, const char* section, const char* key, const char* value, size_t length) {
  size_t n = 0;
  char* stored = NvxIni_unescape(value, length, &n);
  if (!stored) return 0;
  if (NvxIni_isWritableSection(section) && NvxIni_isWritableKey(key) && strlen(stored) == n) {
    char* line = NvxIni_formatKeyLine(key, stored);
    if (line) {
      if (strchr(line, '\n') || strchr(line, '\r')) abort();
      NvxIniLine parsed;
      if (NvxIni_parseLine(line, strlen(line), &parsed) != NVX_INI_KEY) abort();
      if (parsed.nameLength != strlen(key) || memcmp(parsed.name, key, parsed.nameLength) != 0) abort();
      size_t m = 0;
      char* again = NvxIni_unescape(parsed.value, parsed.valueLength, &m);
      if (again && (m != n || memcmp(again, stored, n) != 0)) abort();
      NvxMemory_free(again);
      NvxMemory_free(line);
    }
  }
  NvxMemory_free(stored);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NvxIni_parse(reinterpret_cast<const char*>(data), size, CheckKey, nullptr);
  return 0;
}
