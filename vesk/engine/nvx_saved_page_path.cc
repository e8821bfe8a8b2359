/*
 * Turns the path of a file URL into the real path of a file inside the saved-pages folder, or
 * refuses it. The decoded text is checked first; then the folder and the file are both resolved
 * through the file system and compared as real paths, so links cannot lead outside.
 */
#include "vesk/engine/nvx_saved_page_path.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/io/nvx_file.h"
#include "runtime/natives/nvx_saved_page_format.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes; false for a NUL byte or a broken escape.
bool Decode(const char* path, uint32_t length, std::string* out) {
  for (uint32_t i = 0; i < length; ++i) {
    char c = path[i];
    if (c == '%') {
      // Both digits must lie within the length: "%4" at the end is refused, not read past.
      if (i + 2 >= length) return false;
      int high = HexValue(path[i + 1]), low = HexValue(path[i + 2]);
      if (high < 0 || low < 0) return false;
      c = char(high * 16 + low);
      i += 2;
    }
    // Catches a plain NUL and "%00" alike; the C string calls later would end the path there.
    if (c == 0) return false;
    out->push_back(c);
  }
  return true;
}

// Compares whole segments: "/a/../b" is caught, "/a..b" is not.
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

// The real path of a file-system path; empty when it does not exist.
std::string Real(const char* path) {
  char buffer[PATH_MAX];
  return realpath(path, buffer) ? std::string(buffer) : std::string();
}

}  // namespace

int NvxSavedPagePath_resolve(const char* path, uint32_t length, char** outPath) {
  if (!outPath) return NVX_INVALID_ARGUMENT;
  *outPath = nullptr;
  std::string decoded;
  if (!path || length == 0 || !Decode(path, length, &decoded)) return NVX_NOT_FOUND;
  // Works on the decoded text, so "%2e%2e" counts as "..". The test for empty comes first because
  // back() and front() need a character.
  if (decoded.empty() || decoded.back() == '/' || decoded.front() != '/' || HasDotSegment(decoded))
    return NVX_NOT_FOUND;
  char* folder = nullptr;
  int status = NvxPlatformFile_resolvePath(nvx_saved_page_format::kFolder, &folder);
  if (status == NVX_NO_MEMORY) return status;
  if (status != NVX_OK) return NVX_NOT_FOUND;
  std::string realFolder = Real(folder);
  NvxMemory_free(folder);
  std::string realFile = Real(decoded.c_str());
  // A missing file has an empty real path and fails the size test, which also keeps the index
  // below in range. The '/' test stops a sibling that shares the prefix: "/d/savedpages2/x" is not
  // inside "/d/savedpages".
  if (realFolder.empty() || realFile.size() <= realFolder.size() + 1 ||
      realFile.compare(0, realFolder.size(), realFolder) != 0 || realFile[realFolder.size()] != '/')
    return NVX_NOT_FOUND;
  *outPath = NvxString_duplicate(realFile.c_str());
  return *outPath ? NVX_OK : NVX_NO_MEMORY;
}
