// MeasureSurface: the surface that matches fonts and measures text with the text layer's
// layout (sdk/text/layout_manager.h) and draws nothing. The news view keeps one for measuring
// tiles on the main thread; each tile is drawn on a BitmapSurface it makes (bitmap()), which
// shares its font cache.
//
// Fonts. setFont takes a comma-separated list of families; each part, trimmed, is tried in
// order: a part ending in "condensed" asks for the condensed face of the name before it;
// "sans-serif" is the face "Helvetica" stands for, "serif" a modern serif, "monospace" a
// monospaced face, "cursive" a script face; any other name is a family, face or PostScript
// name. Italic comes from options bit 0, bold from a weight above 400. When no part gives a
// font the application's Open Sans is used. What a family list, weight and options gave is
// kept in the font cache, so the same request again takes its font from there at the new
// size. A size that is not finite, not above 0 or above 1000 points changes nothing.
//
// Text. Measured text is laid out with the current font and paragraph style, hyphenated
// where a line would be less than 0.7 full; a blank line (two line breaks) becomes one
// break, and every paragraph from that break on starts indented by the font size. Invalid
// UTF-8 is read as U+FFFD. Sizes and widths that are not finite measure 0.
//
// A surface is used by one thread at a time; the font cache may be shared between threads.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "news/render/news_surface.h"
#include "sdk/text/ct_font_descriptor.h"
#include "sdk/text/layout_manager.h"

namespace sdk {
class Color;
}

// The key of the font cache: what setFont was asked, and the font that it gave.
struct FontCacheEntry {
  std::string family;  // the whole family list as given
  unsigned weight = 0;
  unsigned options = 0;
  // The font found for the key; any size stands for its face.
  std::shared_ptr<sdk::CTFont> descriptor;

  // The same family text, weight and options; the font is not compared.
  bool operator==(const FontCacheEntry& other) const {
    return weight == other.weight && options == other.options && family == other.family;
  }
  size_t hash() const { return weight + options + std::hash<std::string>()(family); }
};

// The fonts found so far, shared by a measuring surface and the bitmap surfaces it makes.
// Any thread: look-ups and insertions take one lock.
class FontCache {
 public:
  // The font of an equal key, null when there is none.
  std::shared_ptr<sdk::CTFont> lookup(const FontCacheEntry& key) const;
  // Keeps the entry unless an equal one is there already.
  void insert(FontCacheEntry entry);
  size_t size() const;

 private:
  struct Hash {
    size_t operator()(const FontCacheEntry& entry) const { return entry.hash(); }
  };
  mutable std::mutex lock_;
  std::unordered_set<FontCacheEntry, Hash> entries_;
};

// The current text attributes: font, paragraph style and, on a bitmap surface, the colour.
struct TextAttributes {
  std::shared_ptr<sdk::CTFont> font;
  std::shared_ptr<const sdk::ParagraphStyle> paragraphStyle;
  std::shared_ptr<sdk::Color> foregroundColor;
};

class MeasureSurface : public Surface {
 public:
  // With a new, empty font cache.
  explicit MeasureSurface(float dpi);
  MeasureSurface(float dpi, std::shared_ptr<FontCache> fontCache);

  // A BitmapSurface of the size (rounded up) with this dpi, font cache and image folders;
  // null for a size that is not finite or not above 0.
  std::shared_ptr<Surface> bitmap(sdk::CGSize size) override;
  void push() override;
  void pop() override;
  void setFont(std::string_view family, float size, unsigned weight, unsigned options) override;
  float fontsize() override;
  // Line height as a multiple of the current font's; nothing before any font.
  void setLineheight(float height) override;
  sdk::CGFloat measureText(std::string_view text, int alignment, sdk::CGFloat width) override;
  sdk::CGFloat measureTextFit(std::string_view text, int alignment, sdk::CGSize size) override;

  // A generic family: the fonts of the descriptor's traits (and name), kept when their
  // traits (without the class) are the ones asked and their weight is within one step of
  // `weight`; the first whose name begins with `preferredPrefix`, else the first. Null
  // when none is kept. `familyName` is the generic name in lower case.
  std::shared_ptr<sdk::CTFont> fontFromMatchingDescriptor(const sdk::CTFontDescriptor& descriptor, float size,
                                                          unsigned weight, const std::string& familyName,
                                                          const std::string& preferredPrefix);
  // The text with the current attributes, aligned (0 natural, 1 opposite, 2 centred) and
  // hyphenated; the paragraph style it sets stays the current one.
  sdk::AttributedText newAttributedText(std::string_view text, int alignment);

  const TextAttributes& textAttributes() const { return attributes_; }
  const std::shared_ptr<FontCache>& fontCache() const { return fontCache_; }

  // The folders image files may be read from (the news cache, the bundle); bitmap surfaces
  // made afterwards get them. Anything else draws no image.
  void setImageRoots(std::vector<std::string> roots) { imageRoots_ = std::move(roots); }
  const std::vector<std::string>& imageRoots() const { return imageRoots_; }

 protected:
  TextAttributes attributes_;

 private:
  std::vector<TextAttributes> stack_;
  std::shared_ptr<FontCache> fontCache_;
  FontCacheEntry fontCacheKey_;
  std::vector<std::string> imageRoots_;
};

// The layout of text in one container; the height of what it laid out (0 for none).
sdk::CGFloat NewsLaidOutHeight(const sdk::LayoutManager& layout, size_t container);
