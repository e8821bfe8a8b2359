// Extraction of theme packages (zip archives handed over by other applications). A package
// is outside input trusted with nothing: an entry that could write anywhere but below the
// destination, a link, or an archive that would fill the disk fails the whole package.
#pragma once

#include <cstdint>
#include <string>

namespace themes {

// Caps on what one archive may put on the disk. The defaults are far above any real
// theme (a few pictures and a small theme.json).
struct ZipExtractionLimits {
  uint64_t maxEntries = 4096;
  uint64_t maxEntryBytes = 64ull << 20;
  uint64_t maxTotalBytes = 256ull << 20;
  // Inflated size over stored size, checked for entries above ratioFloorBytes (a small
  // file of one repeated byte compresses far better, and harms nothing).
  uint64_t maxCompressionRatio = 200;
  uint64_t ratioFloorBytes = 1ull << 20;
};

class ZipExtractor {
 public:
  // Writes every entry of the archive below `destination` (an existing folder), in the
  // archive's order: a name ending in "/" becomes a folder, any other a file (0600) with
  // its missing folders (0700). False, with everything this call made removed again, when
  // the archive cannot be opened or read, an entry fails its CRC, a limit is passed, or
  // an entry is refused: an empty name, an absolute one, a drive letter, a backslash, a
  // NUL, a ".." part, a symbolic link, an encrypted entry, or a path whose folders are
  // not plain folders (a link planted in the destination is never followed).
  // An archive without entries gives true.
  static bool unzipFileAtPath(const std::string& archivePath, const std::string& destination,
                              const ZipExtractionLimits& limits = ZipExtractionLimits());

  // Whether an entry name may be written below a folder: the rule of unzipFileAtPath,
  // without the file system.
  static bool entryNameAllowed(const std::string& name);
};

}  // namespace themes
