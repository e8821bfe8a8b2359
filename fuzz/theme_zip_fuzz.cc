// Theme packages through the extractor: the input is the archive file. Whatever the bytes,
// nothing is written outside the destination: the folder around it holds exactly the
// archive and the destination afterwards, and a refused archive leaves the destination
// empty.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "toolkit/themes/zip_extractor.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path root = [] {
    std::string pattern = fs::temp_directory_path() / "theme-zip-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    return fs::path(pattern);
  }();
  const fs::path archive = root / "archive.zip";
  const fs::path dest = root / "dest";
  fs::remove_all(dest);
  fs::create_directory(dest);
  std::ofstream(archive, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);

  // Small limits keep each run quick; the checks against them are the same as the defaults'.
  themes::ZipExtractionLimits limits;
  limits.maxEntries = 64;
  limits.maxEntryBytes = 1 << 20;
  limits.maxTotalBytes = 4 << 20;
  bool ok = themes::ZipExtractor::unzipFileAtPath(archive.string(), dest.string(), limits);

  size_t others = 0;
  for (const auto& entry : fs::directory_iterator(root))
    if (entry.path() != archive && entry.path() != dest) ++others;
  if (others != 0) abort();
  if (!ok && !fs::is_empty(dest)) abort();
  for (const auto& entry : fs::recursive_directory_iterator(dest))
    if (entry.is_symlink()) abort();
  return 0;
}
