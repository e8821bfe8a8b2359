#include "sdk/text/font_face.h"

#include <sys/stat.h>

#include <ft2build.h>

#include <fontconfig/fontconfig.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_MODULE_H
#include <hb.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include <hb-ot.h>

#include "sdk/foundation/icu_on_demand.h"
#include "sdk/text/ct_font.h"
#include "sdk/text/ct_font_manager.h"
#include "sdk/text/font_catalog_cache.h"

namespace sdk::text_internal {
namespace {

// The system's font names and what draws them here. Metric-compatible fonts where Debian
// has them (Liberation for Helvetica/Arial, Times New Roman and Courier), otherwise a face
// of the same script and style; the stylistic class is the one the system's font has.
constexpr uint32_t kSans = kCTFontSansSerifClass;
constexpr uint32_t kSerif = kCTFontTransitionalSerifsClass;
constexpr uint32_t kOldSerif = kCTFontOldStyleSerifsClass;
constexpr uint32_t kSlab = kCTFontSlabSerifsClass;
constexpr uint32_t kModern = kCTFontModernSerifsClass;
constexpr uint32_t kOrnamental = kCTFontOrnamentalsClass;
constexpr uint32_t kScript = kCTFontScriptsClass;

const Substitute kSubstitutes[] = {
    {"Helvetica", "Helvetica", "LiberationSans", kSans},
    {"Helvetica-Bold", "Helvetica", "LiberationSans-Bold", kSans},
    {"Helvetica-Oblique", "Helvetica", "LiberationSans-Italic", kSans},
    {"Helvetica-BoldOblique", "Helvetica", "LiberationSans-BoldItalic", kSans},
    {"TimesNewRomanPSMT", "Times New Roman", "LiberationSerif", kSerif},
    {"TimesNewRomanPS-BoldMT", "Times New Roman", "LiberationSerif-Bold", kSerif},
    {"TimesNewRomanPS-ItalicMT", "Times New Roman", "LiberationSerif-Italic", kSerif},
    {"TimesNewRomanPS-BoldItalicMT", "Times New Roman", "LiberationSerif-BoldItalic", kSerif},
    {"Courier", "Courier", "LiberationMono", kSlab},
    {"Courier-Bold", "Courier", "LiberationMono-Bold", kSlab},
    {"Courier-Oblique", "Courier", "LiberationMono-Italic", kSlab},
    {"Courier-BoldOblique", "Courier", "LiberationMono-BoldItalic", kSlab},
    {"ArialMT", "Arial", "LiberationSans", kSans},
    {"Arial-BoldMT", "Arial", "LiberationSans-Bold", kSans},
    {"Arial-ItalicMT", "Arial", "LiberationSans-Italic", kSans},
    {"Arial-BoldItalicMT", "Arial", "LiberationSans-BoldItalic", kSans},
    {"Georgia", "Georgia", "DejaVuSerif", kSerif},
    {"Georgia-Bold", "Georgia", "DejaVuSerif-Bold", kSerif},
    {"Georgia-Italic", "Georgia", "DejaVuSerif-Italic", kSerif},
    {"Georgia-BoldItalic", "Georgia", "DejaVuSerif-BoldItalic", kSerif},
    {"HelveticaNeue", "Helvetica Neue", "LiberationSans", kSans},
    {"HelveticaNeue-Bold", "Helvetica Neue", "LiberationSans-Bold", kSans},
    {"Palatino-Roman", "Palatino", "NotoSerif-Regular", kOldSerif},
    {"Palatino-Bold", "Palatino", "NotoSerif-Bold", kOldSerif},
    {"Palatino-Italic", "Palatino", "NotoSerif-Italic", kOldSerif},
    {"Palatino-BoldItalic", "Palatino", "NotoSerif-BoldItalic", kOldSerif},
    {"TrebuchetMS", "Trebuchet MS", "OpenSans", kSans},
    {"TrebuchetMS-Bold", "Trebuchet MS", "OpenSans-Bold", kSans},
    {"TrebuchetMS-Italic", "Trebuchet MS", "OpenSans-Italic", kSans},
    {"Trebuchet-BoldItalic", "Trebuchet MS", "OpenSans-BoldItalic", kSans},
    {"Verdana", "Verdana", "DejaVuSans", kSans},
    {"Verdana-Bold", "Verdana", "DejaVuSans-Bold", kSans},
    {"Verdana-Italic", "Verdana", "DejaVuSans-Oblique", kSans},
    {"Verdana-BoldItalic", "Verdana", "DejaVuSans-BoldOblique", kSans},
    {"ArialHebrew", "Arial Hebrew", "NotoSansHebrew-Regular", kSans},
    {"ArialHebrew-Bold", "Arial Hebrew", "NotoSansHebrew-Bold", kSans},
    {"BanglaSangamMN", "Bangla Sangam MN", "NotoSansBengali-Regular", kSans},
    {"BanglaSangamMN-Bold", "Bangla Sangam MN", "NotoSansBengali-Bold", kSans},
    {"DevanagariSangamMN", "Devanagari Sangam MN", "NotoSansDevanagari-Regular", kSans},
    {"DevanagariSangamMN-Bold", "Devanagari Sangam MN", "NotoSansDevanagari-Bold", kSans},
    {"GeezaPro", "Geeza Pro", "NotoNaskhArabic-Regular", kSans},
    {"GeezaPro-Bold", "Geeza Pro", "NotoNaskhArabic-Bold", kSans},
    {"GujaratiSangamMN", "Gujarati Sangam MN", "NotoSansGujarati-Regular", kSans},
    {"GujaratiSangamMN-Bold", "Gujarati Sangam MN", "NotoSansGujarati-Bold", kSans},
    {"GurmukhiMN", "Gurmukhi MN", "NotoSansGurmukhi-Regular", kSans},
    {"GurmukhiMN-Bold", "Gurmukhi MN", "NotoSansGurmukhi-Bold", kSans},
    {"STHeitiJ-Light", "Heiti J", "NotoSansCJKjp-Regular", kSans},
    {"STHeitiJ-Medium", "Heiti J", "NotoSansCJKjp-Bold", kSans},
    {"STHeitiK-Light", "Heiti K", "NotoSansCJKkr-Regular", kSans},
    {"STHeitiK-Medium", "Heiti K", "NotoSansCJKkr-Bold", kSans},
    {"STHeitiSC-Light", "Heiti SC", "NotoSansCJKsc-Regular", kSans},
    {"STHeitiSC-Medium", "Heiti SC", "NotoSansCJKsc-Bold", kSans},
    {"STHeitiTC-Light", "Heiti TC", "NotoSansCJKtc-Regular", kSans},
    {"STHeitiTC-Medium", "Heiti TC", "NotoSansCJKtc-Bold", kSans},
    {"HiraKakuProN-W3", "Hiragino Kaku Gothic ProN", "NotoSansCJKjp-Regular", kSans},
    {"HiraKakuProN-W6", "Hiragino Kaku Gothic ProN", "NotoSansCJKjp-Bold", kSans},
    {"KannadaSangamMN", "Kannada Sangam MN", "NotoSansKannada-Regular", kSans},
    {"KannadaSangamMN-Bold", "Kannada Sangam MN", "NotoSansKannada-Bold", kSans},
    {"MalayalamSangamMN", "Malayalam Sangam MN", "NotoSansMalayalam-Regular", kSans},
    {"MalayalamSangamMN-Bold", "Malayalam Sangam MN", "NotoSansMalayalam-Bold", kSans},
    {"OriyaSangamMN", "Oriya Sangam MN", "NotoSansOriya-Regular", kSans},
    {"OriyaSangamMN-Bold", "Oriya Sangam MN", "NotoSansOriya-Bold", kSans},
    {"SinhalaSangamMN", "Sinhala Sangam MN", "NotoSansSinhala-Regular", kSans},
    {"SinhalaSangamMN-Bold", "Sinhala Sangam MN", "NotoSansSinhala-Bold", kSans},
    {"TamilSangamMN", "Tamil Sangam MN", "NotoSansTamil-Regular", kSans},
    {"TamilSangamMN-Bold", "Tamil Sangam MN", "NotoSansTamil-Bold", kSans},
    {"TeluguSangamMN", "Telugu Sangam MN", "NotoSansTelugu-Regular", kSans},
    {"TeluguSangamMN-Bold", "Telugu Sangam MN", "NotoSansTelugu-Bold", kSans},
    {"Thonburi", "Thonburi", "NotoSansThai-Regular", kSans},
    {"Thonburi-Bold", "Thonburi", "NotoSansThai-Bold", kSans},
    {"AmericanTypewriter", "American Typewriter", "DejaVuSerifCondensed", kSlab},
    {"AmericanTypewriter-Bold", "American Typewriter", "DejaVuSerifCondensed-Bold", kSlab},
    {"Baskerville", "Baskerville", "LiberationSerif", kOldSerif},
    {"Baskerville-Bold", "Baskerville", "LiberationSerif-Bold", kOldSerif},
    {"Cochin", "Cochin", "NotoSerif-Regular", kOldSerif},
    {"Cochin-Bold", "Cochin", "NotoSerif-Bold", kOldSerif},
    {"CourierNewPSMT", "Courier New", "LiberationMono", kSlab},
    {"CourierNewPS-BoldMT", "Courier New", "LiberationMono-Bold", kSlab},
    {"DBLCDTempBlack", "DB LCD Temp", "DejaVuSansMono-Bold", kOrnamental},
    {"Futura-Medium", "Futura", "DejaVuSans", kSans},
    {"Futura-CondensedExtraBold", "Futura", "DejaVuSansCondensed-Bold", kSans},
    {"MarkerFelt-Thin", "Marker Felt", "OpenSans", kScript},
    {"MarkerFelt-Wide", "Marker Felt", "OpenSans-Bold", kScript},
    {"Zapfino", "Zapfino", "DejaVuSerif-Italic", kScript},
    {"Didot", "Didot", "DejaVuSerif", kModern},
    {"Didot-Bold", "Didot", "DejaVuSerif-Bold", kModern},
    {"Didot-Italic", "Didot", "DejaVuSerif-Italic", kModern},
};

// Faces that draw what a font lacks, tried in this order (regular, bold).
const char* const kFallbacks[][2] = {
    {"DejaVuSans", "DejaVuSans-Bold"},
    {"NotoSans-Regular", "NotoSans-Bold"},
    {"NotoSansHebrew-Regular", "NotoSansHebrew-Bold"},
    {"NotoNaskhArabic-Regular", "NotoNaskhArabic-Bold"},
    {"NotoSansArabic-Regular", "NotoSansArabic-Bold"},
    {"NotoSansDevanagari-Regular", "NotoSansDevanagari-Bold"},
    {"NotoSansBengali-Regular", "NotoSansBengali-Bold"},
    {"NotoSansGujarati-Regular", "NotoSansGujarati-Bold"},
    {"NotoSansGurmukhi-Regular", "NotoSansGurmukhi-Bold"},
    {"NotoSansOriya-Regular", "NotoSansOriya-Bold"},
    {"NotoSansTamil-Regular", "NotoSansTamil-Bold"},
    {"NotoSansTelugu-Regular", "NotoSansTelugu-Bold"},
    {"NotoSansKannada-Regular", "NotoSansKannada-Bold"},
    {"NotoSansMalayalam-Regular", "NotoSansMalayalam-Bold"},
    {"NotoSansSinhala-Regular", "NotoSansSinhala-Bold"},
    {"NotoSansThai-Regular", "NotoSansThai-Bold"},
    {"NotoSansCJKsc-Regular", "NotoSansCJKsc-Bold"},
    {"NotoSansSymbols-Regular", "NotoSansSymbols-Bold"},
    {"NotoSansSymbols2-Regular", "NotoSansSymbols2-Regular"},
};

// A font file registered by the application is a whole font, not an archive of them.
constexpr off_t kMaxRegisteredFontBytes = off_t(64) << 20;

struct FileRef {
  std::string file;
  int index = 0;
};

std::vector<std::pair<uint16_t, uint16_t>> BmpRanges(FcCharSet* charset) {
  std::vector<std::pair<uint16_t, uint16_t>> ranges;
  FcChar32 map[FC_CHARSET_MAP_SIZE];
  FcChar32 next = 0;
  for (FcChar32 base = FcCharSetFirstPage(charset, map, &next); base != FC_CHARSET_DONE && base < 0x10000;
       base = FcCharSetNextPage(charset, map, &next)) {
    for (uint32_t i = 0; i < 256; i++) {
      if (!(map[i / 32] & (1u << (i % 32)))) continue;
      uint16_t c = uint16_t(base + i);
      if (!ranges.empty() && ranges.back().second + 1u == c) {
        ranges.back().second = c;
      } else {
        ranges.push_back({c, c});
      }
    }
  }
  return ranges;
}

class Catalog {
 public:
  static Catalog& get() {
    static Catalog* catalog = new Catalog();  // lives for the process: faces are shared
    return *catalog;
  }

  FontFace* face(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock_);
    auto loaded = faces_.find(name);
    if (loaded != faces_.end()) return loaded->second.get();
    auto file = files_.find(name);
    if (file == files_.end()) return nullptr;
    std::unique_ptr<FontFace> face = load(name, file->second);
    FontFace* result = face.get();
    if (face) faces_.emplace(name, std::move(face));  // failures are not remembered
    return result;
  }

  FontFace* fallback(char32_t c, bool bold, bool* blockFace) {
    int block = ublock_getCode(UChar32(c));
    int key = block * 2 + (bold ? 1 : 0);
    if (blockFace) *blockFace = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      auto cached = fallbacks_.find(key);
      if (cached != fallbacks_.end() && cached->second->glyphFor(c)) {
        if (blockFace) *blockFace = true;
        return cached->second;
      }
    }
    FontFace* found = nullptr;
    for (const auto& names : kFallbacks) {
      FontFace* candidate = face(names[bold ? 1 : 0]);
      if (candidate && candidate->glyphFor(c)) {
        found = candidate;
        break;
      }
    }
    if (!found && c < 0x10000) {
      for (const CTFontCoverage& font : installed_) {
        auto it = std::upper_bound(font.bmpRanges.begin(), font.bmpRanges.end(), uint16_t(c),
                                   [](uint16_t v, const auto& r) { return v < r.first; });
        if (it == font.bmpRanges.begin() || (it - 1)->second < c) continue;
        FontFace* candidate = face(font.postScriptName);
        if (candidate && candidate->glyphFor(c)) {
          found = candidate;
          break;
        }
      }
    }
    if (found) {
      std::lock_guard<std::mutex> hold(lock_);
      // The first face found for a block stays its face.
      auto kept = fallbacks_.emplace(key, found).first;
      if (blockFace) *blockFace = kept->second == found;
    }
    return found;
  }

  const std::vector<CTFontCoverage>& installed() const { return installed_; }
  const std::vector<InstalledStyle>& styles() const { return styles_; }

  bool registerFile(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxRegisteredFontBytes) return false;
    std::lock_guard<std::mutex> hold(lock_);
    FT_Face probe = nullptr;
    if (FT_New_Face(library_, path.c_str(), -1, &probe) != 0) return false;
    const FT_Long count = probe->num_faces;
    FT_Done_Face(probe);
    bool named = false;
    for (FT_Long index = 0; index < count; ++index) {
      FT_Face ft = nullptr;
      if (FT_New_Face(library_, path.c_str(), index, &ft) != 0) continue;
      const char* postScriptName = FT_Get_Postscript_Name(ft);
      const std::string name = postScriptName ? postScriptName : "";
      FT_Done_Face(ft);
      if (name.empty()) continue;
      named = true;
      auto loaded = faces_.find(name);
      if (loaded != faces_.end() && (loaded->second->file != path || loaded->second->index != index)) {
        // Fonts made from the old face hold it: it stays alive, only out of the look-up.
        retired_.push_back(std::move(loaded->second));
        faces_.erase(loaded);
      }
      files_[name] = FileRef{path, int(index)};
    }
    return named;
  }

 private:
  Catalog() {
    FT_Init_FreeType(&library_);
    // Whatever FREETYPE_PROPERTIES says, glyphs are drawn one way.
    FT_Bool noStemDarkening = 1;
    FT_Property_Set(library_, "autofitter", "no-stem-darkening", &noStemDarkening);
    // The catalogue as the last start left it, while the fonts and fontconfig's
    // configuration are as they were; else fontconfig is asked, and the file rewritten.
    std::vector<FontCatalogFace> faces;
    const std::string cachePath = FontCatalogCachePath();
    if (cachePath.empty() || ReadFontCatalog(cachePath, &faces) != FontCatalogRead::kLoaded) {
      FontCatalogStamp stamp;
      bool complete = false;
      faces = AskFontconfig(&stamp, &complete);
      // Without fontconfig's configuration there is no telling when a catalogue would
      // go stale: none is kept.
      if (!cachePath.empty() && complete) WriteFontCatalog(cachePath, stamp, faces);
    }
    for (FontCatalogFace& face : faces) {
      styles_.push_back({face.postScriptName, face.family, face.weight, face.slant, face.width, face.spacing});
      installed_.push_back({face.postScriptName, std::move(face.bmpRanges)});
      files_.emplace(face.postScriptName, FileRef{std::move(face.file), face.index});
    }
  }

  // The installed faces by PostScript name, and what they were found under; *complete is
  // false when fontconfig could not load its configuration.
  static std::vector<FontCatalogFace> AskFontconfig(FontCatalogStamp* stamp, bool* complete) {
    // A configuration of our own, read once and dropped: everything needed is copied out,
    // and fontconfig keeps no state for this process.
    FcConfig* config = FcInitLoadConfigAndFonts();
    *complete = config != nullptr;
    FcFontSet* set = config ? FcConfigGetFonts(config, FcSetSystem) : nullptr;
    std::map<std::string, FontCatalogFace> sorted;
    for (int i = 0; set && i < set->nfont; i++) {
      FcChar8* name = nullptr;
      FcChar8* file = nullptr;
      int index = 0;
      FcCharSet* charset = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_POSTSCRIPT_NAME, 0, &name) != FcResultMatch ||
          FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
        continue;
      FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
      FontCatalogFace face;
      face.postScriptName = reinterpret_cast<const char*>(name);
      face.file = reinterpret_cast<const char*>(file);
      face.index = index;
      if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &charset) == FcResultMatch)
        face.bmpRanges = BmpRanges(charset);
      FcChar8* family = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch)
        face.family = reinterpret_cast<const char*>(family);
      FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &face.weight);
      FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &face.slant);
      FcPatternGetInteger(set->fonts[i], FC_WIDTH, 0, &face.width);
      FcPatternGetInteger(set->fonts[i], FC_SPACING, 0, &face.spacing);
      // A name installed twice: the smaller path wins, whatever order fontconfig gives.
      auto it = sorted.find(face.postScriptName);
      if (it == sorted.end() || face.file < it->second.file) sorted[face.postScriptName] = std::move(face);
    }
    stamp->environment = FontCatalogEnvironment();
    // The font folders, the configuration's files and folders (a file added beside one
    // changes its folder), and the places a user's configuration goes when there is none.
    const std::vector<std::string> userPaths = FontCatalogUserConfigPaths();
    std::set<std::string> paths(userPaths.begin(), userPaths.end());
    if (config) {
      for (FcStrList* list :
           {FcConfigGetFontDirs(config), FcConfigGetConfigDirs(config), FcConfigGetConfigFiles(config)}) {
        while (FcChar8* path = list ? FcStrListNext(list) : nullptr) {
          std::string p = reinterpret_cast<const char*>(path);
          paths.insert(p);
          if (size_t slash = p.rfind('/'); slash != std::string::npos && slash > 0) paths.insert(p.substr(0, slash));
        }
        if (list) FcStrListDone(list);
      }
      FcConfigDestroy(config);
    }
    for (const std::string& p : paths) stamp->paths.push_back({p, FontCatalogChangeTime(p)});
    std::vector<FontCatalogFace> faces;
    for (auto& [name, face] : sorted) faces.push_back(std::move(face));
    return faces;
  }

  std::unique_ptr<FontFace> load(const std::string& name, const FileRef& ref) {
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(ref.file.c_str());
    if (!blob) return nullptr;
    auto face = std::make_unique<FontFace>();
    face->postScriptName = name;
    face->file = ref.file;
    face->index = ref.index;
    unsigned int length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    // FreeType reads the same mapped bytes; the blob stays for the life of the process.
    if (FT_New_Memory_Face(library_, reinterpret_cast<const FT_Byte*>(data), FT_Long(length), ref.index,
                           &face->ftFace) != 0) {
      hb_blob_destroy(blob);
      return nullptr;
    }
    face->hbFace = hb_face_create(blob, unsigned(ref.index));
    face->hbFont = hb_font_create(face->hbFace);
    face->unitsPerEm = hb_face_get_upem(face->hbFace);
    if (face->unitsPerEm == 0) face->unitsPerEm = 1000;
    hb_font_set_scale(face->hbFont, int(face->unitsPerEm), int(face->unitsPerEm));
    hb_font_make_immutable(face->hbFont);

    FT_Face ft = face->ftFace;
    double upem = ft->units_per_EM ? ft->units_per_EM : face->unitsPerEm;
    face->ascent = ft->ascender / upem;
    face->descent = -ft->descender / upem;
    face->leading = std::max(0.0, (ft->height - (ft->ascender - ft->descender)) / upem);
    face->familyName = ft->family_name ? ft->family_name : name;
    uint32_t traits = 0;
    if (ft->style_flags & FT_STYLE_FLAG_ITALIC) traits |= kCTFontItalicTrait;
    if (ft->style_flags & FT_STYLE_FLAG_BOLD) traits |= kCTFontBoldTrait;
    if (FT_IS_FIXED_WIDTH(ft)) traits |= kCTFontMonoSpaceTrait;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF)
      traits |= (uint32_t(os2->sFamilyClass >> 8) & 15u) << 28;
    face->traits = traits;
    return face;
  }

  std::mutex lock_;
  FT_Library library_ = nullptr;
  std::unordered_map<std::string, FileRef> files_;
  std::unordered_map<std::string, std::unique_ptr<FontFace>> faces_;
  std::vector<std::unique_ptr<FontFace>> retired_;
  std::unordered_map<int, FontFace*> fallbacks_;
  std::vector<CTFontCoverage> installed_;
  std::vector<InstalledStyle> styles_;
};

}  // namespace

uint32_t FontFace::mapCharacter(char32_t c) const {
  hb_codepoint_t glyph = 0;
  return hb_font_get_nominal_glyph(hbFont, c, &glyph) ? glyph : 0;
}

double FontFace::advance(uint32_t glyph) const {
  return double(hb_font_get_glyph_h_advance(hbFont, glyph)) / unitsPerEm;
}

bool FontFace::renderGlyph(uint32_t size, uint32_t glyph, uint32_t dx, uint32_t dy, GlyphMask* mask) {
  *mask = GlyphMask{};
  std::lock_guard<std::mutex> hold(rasterLock);
  FT_Face ft = ftFace;
  if (rasterSize != size) {
    rasterSize = 0;
    if (size == 0 || FT_Set_Char_Size(ft, 0, FT_F26Dot6(size), 72, 72) != 0) return false;
    rasterSize = size;
  }
  FT_Vector delta = {FT_Pos(dx), -FT_Pos(dy)};
  FT_Set_Transform(ft, nullptr, &delta);
  bool rendered = FT_Load_Glyph(ft, glyph, FT_LOAD_TARGET_LIGHT | FT_LOAD_FORCE_AUTOHINT | FT_LOAD_NO_BITMAP) == 0 &&
                  ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE &&
                  FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_LIGHT) == 0 &&
                  ft->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
  FT_Set_Transform(ft, nullptr, nullptr);
  if (!rendered) return false;
  const FT_Bitmap& source = ft->glyph->bitmap;
  mask->left = ft->glyph->bitmap_left;
  mask->top = -ft->glyph->bitmap_top;
  mask->width = int32_t(source.width);
  mask->height = int32_t(source.rows);
  mask->pixels.resize(size_t(source.width) * source.rows);
  for (unsigned row = 0; row < source.rows; row++)
    std::memcpy(mask->pixels.data() + size_t(row) * source.width, source.buffer + int64_t(row) * source.pitch,
                source.width);
  return true;
}

FontFace* FaceByPostScriptName(const std::string& name) { return Catalog::get().face(name); }

const Substitute* FindSubstitute(const std::string& name) {
  for (const Substitute& s : kSubstitutes)
    if (name == s.requested) return &s;
  return nullptr;
}

FontFace* FallbackFace(char32_t c, bool bold, bool* blockFace) { return Catalog::get().fallback(c, bold, blockFace); }

const std::vector<CTFontCoverage>& InstalledFonts() { return Catalog::get().installed(); }

const std::vector<InstalledStyle>& InstalledStyles() { return Catalog::get().styles(); }

const Substitute* Substitutes(size_t* count) {
  *count = sizeof(kSubstitutes) / sizeof(kSubstitutes[0]);
  return kSubstitutes;
}

}  // namespace sdk::text_internal

namespace sdk {
const std::vector<CTFontCoverage>& CTFontManagerAvailableFontCoverage() { return text_internal::InstalledFonts(); }
bool CTFontManagerRegisterFontsForURL(const std::string& path) {
  return text_internal::Catalog::get().registerFile(path);
}
std::string CTFontCopyURL(const CTFont& font) { return font.face() ? font.face()->file : std::string(); }
}  // namespace sdk
