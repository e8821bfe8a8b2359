// Inside the text layer: the font faces of the machine, loaded once per process.
//
// A FontFace is one face of one installed font file, shared by every size of every font
// that uses it, and never freed. Its HarfBuzz face and font (scaled to design units) are
// immutable after loading and safe to use from any thread; its FreeType face is not, so
// rasterising holds `rasterLock`.
//
// Which file serves a name is fixed: installed PostScript names are taken as they stand,
// the system's font names map to metric-compatible (or at least same-style) Debian fonts
// through one table, and characters a face lacks go to a fixed ordered list of fallback
// faces chosen per Unicode block. Nothing depends on the order in which fontconfig lists
// files, so metrics and bitmaps repeat from machine to machine with the same packages.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/text/ct_font.h"
#include "sdk/text/ct_line.h"

typedef struct hb_face_t hb_face_t;
typedef struct hb_font_t hb_font_t;
typedef struct FT_FaceRec_* FT_Face;

namespace sdk::text_internal {

// Rendered coverage: `left` and `top` place its top-left pixel from the glyph's
// whole-pixel origin (x right, y down); width x height bytes, rows packed.
struct GlyphMask {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
};

struct FontFace {
  std::string postScriptName;
  std::string familyName;
  std::string file;
  int index = 0;
  hb_face_t* hbFace = nullptr;
  hb_font_t* hbFont = nullptr;  // scale = units per em
  uint32_t unitsPerEm = 1000;
  // Line metrics in em units (hhea, as FreeType reads them): ascent and descent positive.
  double ascent = 0;
  double descent = 0;
  double leading = 0;
  uint32_t traits = 0;  // CTFontSymbolicTraits of the file

  FT_Face ftFace = nullptr;
  std::mutex rasterLock;
  uint32_t rasterSize = 0;  // the 26.6 size ftFace is set to (0: none yet); under rasterLock

  // The glyph of a code point, 0 when the face has none.
  uint32_t glyphFor(char32_t c) const {
    // Layout asks for every character of every line (to find the font that has it), and
    // the face's own character map is a binary search: code points asked lately are
    // answered from slots chosen by a hash of the code point (low bits alone would have
    // scripts 512 code points apart take each other's slots). A slot holds the code point
    // plus one in its high half (0: empty) and the glyph in its low half, read and written
    // whole, so any thread sees a pair that the map gave.
    std::atomic<uint64_t>& slot = glyphSlots_[(uint32_t(c) * 0x9E3779B1u) >> (32 - kGlyphSlotBits)];
    uint64_t kept = slot.load(std::memory_order_relaxed);
    if (kept >> 32 == uint64_t(c) + 1) return uint32_t(kept);
    uint32_t glyph = mapCharacter(c);
    slot.store((uint64_t(c) + 1) << 32 | glyph, std::memory_order_relaxed);
    return glyph;
  }
  // Horizontal advance in em units (unhinted).
  double advance(uint32_t glyph) const;

  // Renders the coverage of a glyph at a 26.6 size, its outline moved right by dx and
  // down by dy 64ths of a pixel, with light hinting and 256 levels. False, leaving the
  // mask empty, when the face cannot render it at that size (bitmap-only glyphs, a size
  // FreeType refuses). Takes rasterLock.
  bool renderGlyph(uint32_t size, uint32_t glyph, uint32_t dx, uint32_t dy, GlyphMask* mask);

 private:
  static constexpr uint32_t kGlyphSlotBits = 9;
  // The glyph of a code point from the face's character map, 0 when it has none.
  uint32_t mapCharacter(char32_t c) const;
  mutable std::atomic<uint64_t> glyphSlots_[1u << kGlyphSlotBits] = {};
};

// The face of an installed PostScript name; null when no such font is installed or it
// cannot be loaded.
FontFace* FaceByPostScriptName(const std::string& name);

// How the system's font names are served where the font itself is not installed.
struct Substitute {
  const char* requested;  // PostScript name as the system names it
  const char* family;     // the family it reports
  const char* installed;  // the installed PostScript name that draws it
  uint32_t familyClass;   // the stylistic class it reports (top four bits of the traits)
};
// The table entry for a name, or null.
const Substitute* FindSubstitute(const std::string& name);

// The face that draws characters a font lacks: the first face of the fixed fallback list
// that has `c`, remembered per Unicode block (and boldness) once found; faces beyond the
// list are searched through fontconfig's character sets. Null when no installed face has
// the character. `blockFace`, when given, is set to whether the face is the one remembered
// for c's block: it is then the answer for every character of that block it has.
FontFace* FallbackFace(char32_t c, bool bold, bool* blockFace = nullptr);

// Every installed face, by PostScript name, with its coverage (CTFontCoverage).
const std::vector<CTFontCoverage>& InstalledFonts();

// The family and style of an installed face as the font catalogue keeps them (fontconfig's
// weight, slant, width and spacing values), in the order of InstalledFonts.
struct InstalledStyle {
  std::string postScriptName;
  std::string family;
  int weight;
  int slant;
  int width;
  int spacing;
};
const std::vector<InstalledStyle>& InstalledStyles();

// The whole table of the system's font names, in its fixed order.
const Substitute* Substitutes(size_t* count);

// A character's ICU script code (UScriptCode) and whether it joins the cluster before it
// (a mark, a zero-width joiner or non-joiner, a variation selector), as lines itemise by
// them: from a table made once for the process below U+1000, from ICU above.
int32_t CharacterScript(char32_t c);
bool JoinsPreviousCluster(char32_t c);

// Whether the bidirectional algorithm can make of the text anything but one left-to-right
// run in a paragraph that is not right-to-left: true when it holds a right-to-left
// character, an Arabic number, or an explicit embedding, override or isolate.
bool MayReorder(std::u16string_view text);

// A run of the bidirectional algorithm: logical UTF-16 range and direction.
struct BidiRun {
  int32_t start;
  int32_t length;
  bool rightToLeft;
};
// The longest text SimpleBidiRuns takes.
constexpr int32_t kSimpleBidiLongest = 512;
// The runs of the bidirectional algorithm, in visual order, for text up to
// kSimpleBidiLongest units that holds only letters of either direction, non-spacing marks,
// white space and other neutrals (no numbers, paired brackets, separators of paragraphs or
// segments, boundary neutrals or explicit directions): in a paragraph of the base direction
// (natural: from the first strong letter) such text needs no more than the rules for
// marks, neutrals, implicit levels and trailing white space. False, adding nothing, for
// any other text.
bool SimpleBidiRuns(std::u16string_view text, CTWritingDirection base, std::vector<BidiRun>& runs);

}  // namespace sdk::text_internal
