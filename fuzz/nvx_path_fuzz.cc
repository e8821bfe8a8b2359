// Outside paths (from the bytecode program or a server) through both runtime path
// mappings: whatever the input, a mapped path lies inside the folder the mapping allows
// (the home or the bundle; the base folder), with no "." or ".." segment left in it.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_file.h"
#include "runtime/io/nvx_path.h"
#include "sdk/foundation/app_home.h"

namespace {

bool Inside(const std::string& path, const std::string& folder) {
  return path == folder || path.rfind(folder + "/", 0) == 0;
}

bool HasDotSegment(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    // Only the folder names matter: the mappings are lexical.
    sdk::AppHome::setupTemporary("/zarvo-fuzz-bundle/Zarvo Vesk.app");
    NvxPath_setBaseDirectory("/zarvo-fuzz-base/com.zarvo.browser");
    return true;
  }();
  (void)ready;
  if (size > 8192) return 0;
  std::string path(reinterpret_cast<const char*>(data), size);
  path = path.c_str();  // a C string ends at its first NUL

  char* mapped = nullptr;
  if (NvxPlatformFile_resolvePath(path.c_str(), &mapped) == NVX_OK) {
    std::string m(mapped);
    NvxMemory_free(mapped);
    if (!Inside(m, sdk::AppHome::home()) && !Inside(m, sdk::AppHome::bundle())) __builtin_trap();
    if (HasDotSegment(m)) __builtin_trap();
  }

  char* p = NvxPath_map(path.c_str());
  if (p) {
    std::string m(p);
    NvxPath_release(p);
    if (m.rfind("/zarvo-fuzz-base/com.zarvo.browser/", 0) != 0) __builtin_trap();
    if (HasDotSegment(m)) __builtin_trap();
  }
  return 0;
}
