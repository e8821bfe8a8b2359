// The font catalogue kept in a cache file between starts, so that a start reads one file
// instead of having fontconfig load its configuration and font lists (which costs a start
// tens of milliseconds). The file (font_catalog_format.h) records the change times of the
// font folders, the configuration files and folders it was made from, and the fontconfig
// variables: when any of them differs, the catalogue is read from fontconfig again and the
// file rewritten. Internal to the text layer.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sdk::text_internal {

struct FontCatalogFace {
  std::string postScriptName;
  std::string file;
  int index = 0;
  std::vector<std::pair<uint16_t, uint16_t>> bmpRanges;  // sorted, disjoint
  // The face's style as fontconfig reads it, so that fonts can be matched by family and
  // traits without opening the files: its first family name, and fontconfig's weight
  // (80 regular, 200 bold), slant (0 roman), width (100 normal, below: condensed) and
  // spacing (100: monospace).
  std::string family;
  int weight = 80;
  int slant = 0;
  int width = 100;
  int spacing = 0;
};

// Paths with their change times in nanoseconds (-1: nothing there), and the environment.
struct FontCatalogStamp {
  std::vector<std::pair<std::string, int64_t>> paths;
  std::string environment;
};

// The change time of a path, -1 when nothing is there.
int64_t FontCatalogChangeTime(const std::string& path);
// Where a user's fontconfig configuration can be ($XDG_CONFIG_HOME or ~/.config, and the
// older ~/.fonts.conf and ~/.fonts.conf.d), whether or not anything is there.
std::vector<std::string> FontCatalogUserConfigPaths();
// The fontconfig variables that choose its configuration, as one text.
std::string FontCatalogEnvironment();
// Where the file is kept: "zarvo/font-catalog" under $XDG_CACHE_HOME or ~/.cache; empty
// when neither is known.
std::string FontCatalogCachePath();

enum class FontCatalogRead {
  kLoaded,
  kMissing,
  kStale,    // made under other fonts or another configuration
  kDamaged,  // kept aside (one log line)
};

// The faces of a file's bytes into *faces when its stamp still holds; *why says what is
// wrong with damaged bytes. *faces is left alone unless they are loaded.
FontCatalogRead ParseFontCatalog(const std::string& bytes, std::vector<FontCatalogFace>* faces, std::string* why);
// Reads the file at `path` into *faces when its stamp still holds; a damaged file is kept
// aside.
FontCatalogRead ReadFontCatalog(const std::string& path, std::vector<FontCatalogFace>* faces);
// Writes the faces with the stamp, atomically, creating the folder (0700) when missing.
bool WriteFontCatalog(const std::string& path, const FontCatalogStamp& stamp,
                      const std::vector<FontCatalogFace>& faces);

}  // namespace sdk::text_internal
