// The text layer's fonts (CTFont), over FreeType, HarfBuzz and fontconfig with the Debian
// fonts that tools/install-deps.sh installs; the platform font over them is sdk/text/font.h.
//
// A font is asked for by PostScript name. An installed PostScript name ("DejaVuSans")
// gives that face; the system's own font names ("Helvetica-Bold", "TimesNewRomanPSMT",
// "STHeitiSC-Light"...) give a metric-compatible or same-script Debian face and keep the
// family and PostScript names that were asked for; any other name gives DejaVu Sans (bold
// when the name says so) under the name asked. So a font is always returned while any of
// those fonts is installed, and the same name always draws with the same file.
//
// Sizes are in points, one point being one pixel at scale 1. Glyph ids, advances and
// bounds are those of the face; advances are unhinted, so measuring does not depend on
// the size a glyph is drawn at. Coverage is drawn with FreeType's light hinting
// (vertical only, by its own auto-hinter) and 256-level anti-aliasing, fixed here, never
// taken from the environment.
//
// Drawn glyphs are kept, rendered, in one cache for the process (bounded in bytes, least
// recently used first out), so drawing the same glyphs again composites kept coverage.
//
// Fonts are immutable and may be used from any thread at once; rendering a glyph not yet
// kept takes turns on its face.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sdk/graphics/geometry.h"

namespace sdk {

namespace text_internal {
struct FontFace;
}

using CGGlyph = uint16_t;

// Symbolic traits of a font; the top four bits are its stylistic class.
enum CTFontSymbolicTraits : uint32_t {
  kCTFontItalicTrait = 1u << 0,
  kCTFontBoldTrait = 1u << 1,
  kCTFontCondensedTrait = 1u << 6,
  kCTFontMonoSpaceTrait = 1u << 10,
  kCTFontClassMaskTrait = 15u << 28,
};

enum CTFontStylisticClass : uint32_t {
  kCTFontUnknownClass = 0,
  kCTFontOldStyleSerifsClass = 1u << 28,
  kCTFontTransitionalSerifsClass = 2u << 28,
  kCTFontModernSerifsClass = 3u << 28,
  kCTFontClarendonSerifsClass = 4u << 28,
  kCTFontSlabSerifsClass = 5u << 28,
  kCTFontFreeformSerifsClass = 7u << 28,
  kCTFontSansSerifClass = 8u << 28,
  kCTFontOrnamentalsClass = 9u << 28,
  kCTFontScriptsClass = 10u << 28,
  kCTFontSymbolicClass = 12u << 28,
};

// An 8-bit coverage bitmap in caller memory: row 0 at the top, one byte per pixel,
// 0 nothing to 255 fully covered.
struct GrayBitmap {
  uint8_t* data = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  size_t bytesPerRow = 0;
};

class CTFont {
 public:
  // The font of that PostScript name at the size (points; 0 or less means 12). Null only
  // when none of the fonts it could fall back to is installed.
  static std::shared_ptr<CTFont> createWithName(const std::string& name, CGFloat size);
  // The same face and names at another size.
  std::shared_ptr<CTFont> copyWithSize(CGFloat size) const;

  CTFont(const CTFont&) = delete;
  CTFont& operator=(const CTFont&) = delete;

  const std::string& familyName() const { return familyName_; }
  const std::string& postScriptName() const { return postScriptName_; }
  CGFloat size() const { return size_; }
  // Line metrics at the size: ascent and descent positive, leading the extra line gap.
  CGFloat ascent() const;
  CGFloat descent() const;
  CGFloat leading() const;
  uint32_t symbolicTraits() const { return traits_; }

  // Glyphs of UTF-16 units: true when every character has one. A character without a
  // glyph gets 0; a surrogate pair gives its glyph at the lead unit and 0 at the trail.
  bool getGlyphsForCharacters(const char16_t* characters, CGGlyph* glyphs, size_t count) const;
  // The glyph of one code point, 0 when the font has none.
  CGGlyph glyphForCharacter(char32_t c) const;
  // Advances at the size (height 0); `advances` may be null. Returns their total.
  CGFloat getAdvancesForGlyphs(const CGGlyph* glyphs, CGSize* advances, size_t count) const;
  // Ink bounds at the size in y-up glyph space (origin on the baseline); `rects` may be
  // null. Returns their union (all zero when no glyph has ink).
  CGRect getBoundingRectsForGlyphs(const CGGlyph* glyphs, CGRect* rects, size_t count) const;

  // Draws glyph coverage into the bitmap, each glyph's origin at its position (pixels,
  // x to the right, y down to the baseline). Coverage is composited like white over: a
  // pixel only gains. Parts outside the bitmap are cut; glyphs the face cannot render
  // (bitmap-only glyphs) draw nothing.
  void drawGlyphs(const CGGlyph* glyphs, const CGPoint* positions, size_t count, const GrayBitmap& bitmap) const;

  // Same face and size.
  bool isEqual(const CTFont& other) const { return face_ == other.face_ && size_ == other.size_; }
  text_internal::FontFace* face() const { return face_; }

  // A font over a face found by the text layer (fallback fonts); names are the face's.
  static std::shared_ptr<CTFont> createWithFace(text_internal::FontFace* face, CGFloat size);
  // The font of another face at this font's size that draws what this one lacks: made
  // once per face and kept with this font, so every line of the font shares it.
  const std::shared_ptr<CTFont>& fallbackWithFace(text_internal::FontFace* face) const;

 private:
  CTFont(text_internal::FontFace* face, std::string familyName, std::string postScriptName, uint32_t traits,
         CGFloat size);

  text_internal::FontFace* face_;
  std::string familyName_;
  std::string postScriptName_;
  uint32_t traits_;
  CGFloat size_;
  // Fallback fonts made so far; a deque, so that references handed out stay valid.
  mutable std::mutex fallbackLock_;
  mutable std::deque<std::pair<text_internal::FontFace*, std::shared_ptr<CTFont>>> fallbacks_;
};

// What every installed font covers within the Basic Multilingual Plane (sorted inclusive
// ranges), in a fixed order; read from fontconfig's cache, no file is opened. The list
// is made once and kept for the process.
struct CTFontCoverage {
  std::string postScriptName;
  std::vector<std::pair<uint16_t, uint16_t>> bmpRanges;
};
const std::vector<CTFontCoverage>& CTFontManagerAvailableFontCoverage();

}  // namespace sdk
