#include "sdk/text/font_catalog_cache.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "sdk/foundation/file_util.h"
#include "sdk/text/font_catalog_format.h"

namespace sdk::text_internal {

namespace fmt = font_catalog_format;

namespace {

class Writer {
 public:
  void u16(uint16_t v) { bytes_.append(reinterpret_cast<const char*>(&v), 2); }
  void u32(uint32_t v) { bytes_.append(reinterpret_cast<const char*>(&v), 4); }
  void i64(int64_t v) { bytes_.append(reinterpret_cast<const char*>(&v), 8); }
  void string(const std::string& s) {
    u32(uint32_t(s.size()));
    bytes_ += s;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Reads little-endian values; once a read passes the end, every later one fails too.
class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool take(void* out, size_t n) {
    if (!ok_ || bytes_.size() - at_ < n) return ok_ = false;
    memcpy(out, bytes_.data() + at_, n);
    at_ += n;
    return true;
  }
  bool u16(uint16_t* v) { return take(v, 2); }
  bool u32(uint32_t* v) { return take(v, 4); }
  bool i32(int32_t* v) { return take(v, 4); }
  bool i64(int64_t* v) { return take(v, 8); }
  bool string(std::string* s) {
    uint32_t n = 0;
    if (!u32(&n) || n > fmt::kMaxStringLength || bytes_.size() - at_ < n) return ok_ = false;
    s->assign(bytes_, at_, n);
    at_ += n;
    return true;
  }
  bool atEnd() const { return ok_ && at_ == bytes_.size(); }
  size_t left() const { return bytes_.size() - at_; }

 private:
  const std::string& bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace

int64_t FontCatalogChangeTime(const std::string& path) {
  struct stat s;
  if (stat(path.c_str(), &s) != 0) return -1;
  return int64_t(s.st_ctim.tv_sec) * 1000000000 + s.st_ctim.tv_nsec;
}

std::vector<std::string> FontCatalogUserConfigPaths() {
  std::vector<std::string> paths;
  const char* config = getenv("XDG_CONFIG_HOME");
  const char* home = getenv("HOME");
  std::string base = config && *config == '/' ? config : home && *home == '/' ? std::string(home) + "/.config" : "";
  if (!base.empty()) {
    paths.push_back(base);
    paths.push_back(base + "/fontconfig");
    paths.push_back(base + "/fontconfig/conf.d");
    paths.push_back(base + "/fontconfig/fonts.conf");
  }
  if (home && *home == '/') {
    paths.push_back(std::string(home) + "/.fonts.conf");
    paths.push_back(std::string(home) + "/.fonts.conf.d");
  }
  return paths;
}

std::string FontCatalogEnvironment() {
  std::string out;
  for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "XDG_CONFIG_HOME", "HOME"}) {
    const char* value = getenv(name);
    out += std::string(name) + "=" + (value ? value : "") + "\n";
  }
  return out;
}

std::string FontCatalogCachePath() {
  const char* cache = getenv("XDG_CACHE_HOME");
  if (cache && *cache == '/') return std::string(cache) + "/zarvo/font-catalog";
  const char* home = getenv("HOME");
  if (home && *home == '/') return std::string(home) + "/.cache/zarvo/font-catalog";
  return std::string();
}

namespace {

bool Parse(const std::string& bytes, bool* stale, std::vector<FontCatalogFace>* faces, std::string* why) {
  Reader r(bytes);
  char magic[4];
  uint32_t version = 0, stamps = 0;
  if (!r.take(magic, 4) || memcmp(magic, fmt::kMagic, 4) != 0) return *why = "is not a font catalogue", false;
  if (!r.u32(&version)) return *why = "is not a font catalogue", false;
  if (version != fmt::kVersion) return *stale = true;  // another program's: made again
  *stale = false;
  if (!r.u32(&stamps) || stamps > fmt::kMaxStamps) return *why = "has a damaged stamp", false;
  for (uint32_t i = 0; i < stamps; i++) {
    std::string path;
    int64_t time = 0;
    if (!r.string(&path) || !r.i64(&time)) return *why = "has a damaged stamp", false;
    if (FontCatalogChangeTime(path) != time) *stale = true;
  }
  std::string environment;
  if (!r.string(&environment)) return *why = "has a damaged stamp", false;
  if (environment != FontCatalogEnvironment()) *stale = true;
  if (*stale) return true;
  uint32_t count = 0;
  // A face takes at least its five counts and five integers: no more faces than the bytes
  // can hold.
  if (!r.u32(&count) || count > fmt::kMaxFaces || count > r.left() / 36) return *why = "has a damaged face list", false;
  std::vector<FontCatalogFace> read(count);
  for (FontCatalogFace& face : read) {
    uint32_t ranges = 0;
    int32_t index = 0;
    if (!r.string(&face.postScriptName) || !r.string(&face.file) || !r.i32(&index) || !r.u32(&ranges) ||
        ranges > fmt::kMaxRanges) {
      return *why = "has a damaged face", false;
    }
    face.index = index;
    if (ranges > r.left() / 4) return *why = "has a damaged face", false;
    face.bmpRanges.resize(ranges);
    for (auto& [first, last] : face.bmpRanges) {
      if (!r.u16(&first) || !r.u16(&last) || last < first) return *why = "has a damaged face", false;
    }
    for (size_t k = 1; k < face.bmpRanges.size(); k++) {
      if (face.bmpRanges[k].first <= face.bmpRanges[k - 1].second) return *why = "has a damaged face", false;
    }
    int32_t style[4];
    if (!r.string(&face.family) || !r.i32(&style[0]) || !r.i32(&style[1]) || !r.i32(&style[2]) || !r.i32(&style[3]))
      return *why = "has a damaged face", false;
    face.weight = style[0], face.slant = style[1], face.width = style[2], face.spacing = style[3];
  }
  if (!r.atEnd()) return *why = "has bytes after its faces", false;
  faces->swap(read);
  return true;
}

}  // namespace

FontCatalogRead ParseFontCatalog(const std::string& bytes, std::vector<FontCatalogFace>* faces, std::string* why) {
  bool stale = false;
  if (!Parse(bytes, &stale, faces, why)) return FontCatalogRead::kDamaged;
  return stale ? FontCatalogRead::kStale : FontCatalogRead::kLoaded;
}

FontCatalogRead ReadFontCatalog(const std::string& path, std::vector<FontCatalogFace>* faces) {
  std::string bytes, why;
  switch (FileData::read(path, fmt::kMaxFileBytes, &bytes, &why)) {
    case FileData::Status::kMissing: return FontCatalogRead::kMissing;
    case FileData::Status::kFailed: FileData::keepAside(path, why); return FontCatalogRead::kDamaged;
    case FileData::Status::kRead: break;
  }
  const FontCatalogRead result = ParseFontCatalog(bytes, faces, &why);
  if (result == FontCatalogRead::kDamaged) FileData::keepAside(path, why);
  return result;
}

bool WriteFontCatalog(const std::string& path, const FontCatalogStamp& stamp,
                      const std::vector<FontCatalogFace>& faces) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return false;
  // The folder and its parent, owner-only when made here.
  const std::string folder = path.substr(0, slash);
  const size_t parent = folder.rfind('/');
  if (parent != std::string::npos && parent > 0) mkdir(folder.substr(0, parent).c_str(), 0700);
  mkdir(folder.c_str(), 0700);
  // Nothing a reader would refuse is written: such a catalogue is simply not kept.
  if (stamp.paths.size() > fmt::kMaxStamps || faces.size() > fmt::kMaxFaces ||
      stamp.environment.size() > fmt::kMaxStringLength) {
    return false;
  }
  for (const auto& [p, time] : stamp.paths) {
    if (p.size() > fmt::kMaxStringLength) return false;
  }
  for (const FontCatalogFace& face : faces) {
    if (face.postScriptName.size() > fmt::kMaxStringLength || face.file.size() > fmt::kMaxStringLength ||
        face.family.size() > fmt::kMaxStringLength || face.bmpRanges.size() > fmt::kMaxRanges) {
      return false;
    }
  }
  std::string out(fmt::kMagic, sizeof(fmt::kMagic));
  Writer body;
  body.u32(fmt::kVersion);
  body.u32(uint32_t(stamp.paths.size()));
  for (const auto& [p, time] : stamp.paths) {
    body.string(p);
    body.i64(time);
  }
  body.string(stamp.environment);
  body.u32(uint32_t(faces.size()));
  for (const FontCatalogFace& face : faces) {
    body.string(face.postScriptName);
    body.string(face.file);
    body.u32(uint32_t(face.index));
    body.u32(uint32_t(face.bmpRanges.size()));
    for (const auto& [first, last] : face.bmpRanges) {
      body.u16(first);
      body.u16(last);
    }
    body.string(face.family);
    for (int value : {face.weight, face.slant, face.width, face.spacing}) body.u32(uint32_t(value));
  }
  out += body.bytes();
  FileData::removeTemporaries(path);
  return FileData::writeAtomically(path, out.data(), out.size(), 0600);
}

}  // namespace sdk::text_internal
