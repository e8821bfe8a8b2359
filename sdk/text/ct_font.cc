/*
 * Resolves a font name to a loaded face and measures, maps and draws glyphs with it at a fixed
 * size. The creation functions pick the face and the names to report; the measuring methods then
 * scale the face's numbers by size_, and drawing goes through the shared glyph cache. Apart from
 * the list of fallback fonts, which has its own lock, nothing in a font changes after
 * construction.
 */
#include "sdk/text/ct_font.h"

#include <hb.h>

#include <algorithm>
#include <cmath>

#include "sdk/text/font_face.h"
#include "sdk/text/glyph_cache.h"

namespace sdk {

using text_internal::FontFace;

namespace {

constexpr CGFloat kDefaultSize = 12;

bool NameSaysBold(const std::string& name) {
  return name.find("Bold") != std::string::npos || name.find("bold") != std::string::npos;
}

}  // namespace

CTFont::CTFont(FontFace* face, std::string familyName, std::string postScriptName, uint32_t traits, CGFloat size)
    : face_(face),
      familyName_(std::move(familyName)),
      postScriptName_(std::move(postScriptName)),
      traits_(traits),
      size_(size > 0 ? size : kDefaultSize) {}

// Tries three sources in order: an installed face of exactly this name, a substitute from the
// table, then DejaVu Sans. The last two report the requested name as the PostScript name, so
// callers see what they asked for.
std::shared_ptr<CTFont> CTFont::createWithName(const std::string& name, CGFloat size) {
  if (FontFace* face = text_internal::FaceByPostScriptName(name))
    return std::shared_ptr<CTFont>(new CTFont(face, face->familyName, name, face->traits, size));
  if (const text_internal::Substitute* s = text_internal::FindSubstitute(name)) {
    if (FontFace* face = text_internal::FaceByPostScriptName(s->installed)) {
      // The class bits are cleared before the substitute's are set, because the class is a number
      // in four bits and OR-ing two classes would give a third.
      uint32_t traits = (face->traits & ~uint32_t(kCTFontClassMaskTrait)) | s->familyClass;
      return std::shared_ptr<CTFont>(new CTFont(face, s->family, name, traits, size));
    }
  }
  FontFace* face = text_internal::FaceByPostScriptName(NameSaysBold(name) ? "DejaVuSans-Bold" : "DejaVuSans");
  if (!face) face = text_internal::FaceByPostScriptName("DejaVuSans");
  if (!face) return nullptr;
  return std::shared_ptr<CTFont>(new CTFont(face, name, name, face->traits, size));
}

std::shared_ptr<CTFont> CTFont::createWithFace(FontFace* face, CGFloat size) {
  if (!face) return nullptr;
  return std::shared_ptr<CTFont>(new CTFont(face, face->familyName, face->postScriptName, face->traits, size));
}

const std::shared_ptr<CTFont>& CTFont::fallbackWithFace(FontFace* face) const {
  // Held across both search and insertion, so two threads asking for the same face cannot each add
  // a font.
  std::lock_guard<std::mutex> hold(fallbackLock_);
  for (const auto& [f, font] : fallbacks_)
    if (f == face) return font;
  fallbacks_.emplace_back(face, createWithFace(face, size_));
  return fallbacks_.back().second;
}

std::shared_ptr<CTFont> CTFont::copyWithSize(CGFloat size) const {
  return std::shared_ptr<CTFont>(new CTFont(face_, familyName_, postScriptName_, traits_, size));
}

// The face's line metrics are per unit of size, so an ascent of 0.9 gives 10.8 at size 12.
CGFloat CTFont::ascent() const { return face_->ascent * size_; }
CGFloat CTFont::descent() const { return face_->descent * size_; }
CGFloat CTFont::leading() const { return face_->leading * size_; }

CGGlyph CTFont::glyphForCharacter(char32_t c) const {
  uint32_t glyph = face_->glyphFor(c);
  // CGGlyph has 16 bits; a larger id is reported as missing, since truncating it would name a
  // different glyph.
  return glyph <= 0xFFFF ? CGGlyph(glyph) : 0;
}

bool CTFont::getGlyphsForCharacters(const char16_t* characters, CGGlyph* glyphs, size_t count) const {
  bool all = true;
  for (size_t i = 0; i < count; i++) {
    char32_t c = characters[i];
    // The trail unit is read only when it lies within count. A lone surrogate is looked up as it
    // stands.
    bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < count && characters[i + 1] >= 0xDC00 && characters[i + 1] < 0xE000;
    // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (pair) c = 0x10000 + ((c - 0xD800) << 10) + (characters[i + 1] - 0xDC00);
    glyphs[i] = glyphForCharacter(c);
    if (!glyphs[i]) all = false;
    // Steps past the trail unit, keeping glyphs aligned with the characters. Its 0 does not affect
    // the result.
    if (pair) glyphs[++i] = 0;
  }
  return all;
}

CGFloat CTFont::getAdvancesForGlyphs(const CGGlyph* glyphs, CGSize* advances, size_t count) const {
  CGFloat total = 0;
  for (size_t i = 0; i < count; i++) {
    CGFloat width = face_->advance(glyphs[i]) * size_;
    if (advances) advances[i] = {width, 0};
    total += width;
  }
  return total;
}

CGRect CTFont::getBoundingRectsForGlyphs(const CGGlyph* glyphs, CGRect* rects, size_t count) const {
  // Extents come in font units: at size 12 with 2048 units per em, 1024 units become 6.
  CGFloat scale = size_ / face_->unitsPerEm;
  bool any = false;
  CGFloat left = 0, bottom = 0, right = 0, top = 0;
  for (size_t i = 0; i < count; i++) {
    hb_glyph_extents_t extents{};
    CGRect rect{};
    if (hb_font_get_glyph_extents(face_->hbFont, glyphs[i], &extents) && extents.width && extents.height) {
      // HarfBuzz measures height downwards from the top bearing, so it is normally negative and
      // the sum is the bottom edge. A y_bearing of 1024 with height -2048 puts the bottom at
      // -1024.
      rect.origin = {extents.x_bearing * scale, (extents.y_bearing + extents.height) * scale};
      rect.size = {std::abs(double(extents.width)) * scale, std::abs(double(extents.height)) * scale};
      if (extents.width < 0) rect.origin.x -= rect.size.width;
      CGFloat r = rect.origin.x + rect.size.width, t = rect.origin.y + rect.size.height;
      if (!any) {
        left = rect.origin.x, bottom = rect.origin.y, right = r, top = t;
        // The first glyph with ink sets the union; starting from the zero rectangle would wrongly
        // pull the origin into it. Glyphs without ink, such as a space, keep a zero rectangle and
        // are left out.
        any = true;
      } else {
        left = std::min(left, rect.origin.x), bottom = std::min(bottom, rect.origin.y);
        right = std::max(right, r), top = std::max(top, t);
      }
    }
    if (rects) rects[i] = rect;
  }
  return any ? CGRect{{left, bottom}, {right - left, top - bottom}} : CGRect{};
}

void CTFont::drawGlyphs(const CGGlyph* glyphs, const CGPoint* positions, size_t count, const GrayBitmap& bitmap) const {
  text_internal::GlyphCache::shared().drawGlyphs(face_, size_, glyphs, positions, count, bitmap);
}

}  // namespace sdk
