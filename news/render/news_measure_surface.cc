/*
 * Turns a family list, size, weight and options into a font, and measures text by laying it out
 * with that font. setFont asks the shared cache first and walks the list only on a miss; the font
 * it finds becomes a current attribute, which setLineheight needs to be there already. Both
 * measuring methods go through newAttributedText for the styled runs, give these to a
 * LayoutManager and read the result with NewsLaidOutHeight. push and pop save and restore the
 * attributes around a change.
 */
#include "news/render/news_measure_surface.h"

#include <cfloat>
#include <cmath>

#include "news/render/news_bitmap_surface.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/locale.h"
#include "toolkit/categories/font_zarvo.h"

namespace {

constexpr float kHyphenationFactor = 0.7f;
// No tile shows a font larger than this; a larger size (from a damaged template) would only
// have glyphs rendered at sizes no bitmap can hold.
constexpr float kLargestFontSize = 1000;
constexpr std::string_view kCondensed = "condensed";
// The suffix and the one separator before it.
constexpr size_t kCondensedCut = 10;

// A fixed ASCII set: the answer does not depend on the C locale, and no byte of a multi-byte UTF-8
// character is taken for a blank.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) begin++;
  while (end > begin && IsBlank(text[end - 1])) end--;
  return std::string(text.substr(begin, end - begin));
}

// The writing direction of the user's language, as a paragraph without a direction of its
// own takes it for "the opposite side".
bool DefaultWritingDirectionIsRightToLeft() {
  const std::string language = sdk::AsciiLowercase(sdk::Locale::firstPreferredLanguage());
  // "ar-EG" and "ar_EG" both give "ar"; without a separator the whole string is the code. Codes
  // are compared whole, so a longer one that merely begins with "ar" does not match.
  const std::string code = language.substr(0, language.find_first_of("-_"));
  for (const char* rtl : {"ar", "he", "iw", "fa", "ur", "yi", "ps", "dv", "ckb", "sd", "ug"})
    if (code == rtl) return true;
  return false;
}

}  // namespace

std::shared_ptr<sdk::CTFont> FontCache::lookup(const FontCacheEntry& key) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = entries_.find(key);
  // The pointer is copied while the lock is held, so the caller's font stays alive whatever other
  // threads do with the cache.
  return it == entries_.end() ? nullptr : it->descriptor;
}

void FontCache::insert(FontCacheEntry entry) {
  std::lock_guard<std::mutex> hold(lock_);
  // Two threads can miss the same key and both search for it; the set keeps the first entry and
  // drops the second.
  entries_.insert(std::move(entry));
}

size_t FontCache::size() const {
  std::lock_guard<std::mutex> hold(lock_);
  return entries_.size();
}

sdk::CGFloat NewsLaidOutHeight(const sdk::LayoutManager& layout, size_t container) {
  bool any = false;
  for (const sdk::LineFragment& line : layout.lineFragments()) any = any || line.container == container;
  if (!any) return 0;
  const sdk::CGRect used = layout.usedRectForContainer(container);
  // The bottom edge rather than the height alone, so space above the first line counts too.
  return used.origin.y + used.size.height;
}

MeasureSurface::MeasureSurface(float dpi) : MeasureSurface(dpi, std::make_shared<FontCache>()) {}

// A null cache is replaced by a new one, so setFont can use fontCache_ without a check.
MeasureSurface::MeasureSurface(float dpi, std::shared_ptr<FontCache> fontCache)
    : Surface(dpi), fontCache_(fontCache ? std::move(fontCache) : std::make_shared<FontCache>()) {
  // The application's fonts are registered here, on the thread that makes the measuring
  // surface, before any bitmap surface can ask for the default font on another thread.
  FontZarvo::loadCustomFonts();
}

std::shared_ptr<Surface> MeasureSurface::bitmap(sdk::CGSize size) {
  if (!std::isfinite(size.width) || !std::isfinite(size.height) || !(size.width > 0) || !(size.height > 0))
    return nullptr;
  return std::make_shared<BitmapSurface>(size, dpi(), fontCache_, imageRoots_);
}

// The copy shares the font and style objects with the current attributes. That is why a style is
// replaced by a changed copy and not edited: an edit would reach the saved attributes as well.
void MeasureSurface::push() { stack_.push_back(attributes_); }

void MeasureSurface::pop() {
  if (stack_.empty()) return;
  attributes_ = std::move(stack_.back());
  stack_.pop_back();
}

float MeasureSurface::fontsize() { return attributes_.font ? float(attributes_.font->size()) : 0; }

void MeasureSurface::setLineheight(float height) {
  if (!attributes_.font || !std::isfinite(height) || height < 0) return;
  const sdk::CTFont& font = *attributes_.font;
  const sdk::CGFloat natural = font.ascent() + font.descent() + font.leading();
  if (!(natural > 0)) return;
  auto style = attributes_.paragraphStyle ? std::make_shared<sdk::ParagraphStyle>(*attributes_.paragraphStyle)
                                          : std::make_shared<sdk::ParagraphStyle>();
  // With ascent 18, descent 5 and leading 1 the natural height is 24, so a height of 30 gives
  // 1.25. The multiple stays when setFont changes the font later, so the height in points then
  // follows the new font.
  style->lineHeightMultiple = height / natural;
  attributes_.paragraphStyle = std::move(style);
}

std::shared_ptr<sdk::CTFont> MeasureSurface::fontFromMatchingDescriptor(const sdk::CTFontDescriptor& descriptor,
                                                                        float size, unsigned weight,
                                                                        const std::string& familyName,
                                                                        const std::string& preferredPrefix) {
  const uint32_t plain = descriptor.symbolicTraits & ~uint32_t(sdk::kCTFontClassMaskTrait);
  // Maps 400 to 0, 700 to 0.4 and 100 to -0.4. Converting before the subtraction keeps weights
  // below 400 from wrapping round as unsigned numbers.
  const double wantedWeight = (double(weight) - 400) / 750;
  const sdk::CTFontDescriptor* chosen = nullptr;
  std::vector<sdk::CTFontDescriptor> candidates = sdk::CTFontDescriptorCreateMatchingFontDescriptors(descriptor);
  for (const sdk::CTFontDescriptor& candidate : candidates) {
    if ((candidate.symbolicTraits & ~uint32_t(sdk::kCTFontClassMaskTrait)) != plain) continue;
    // Once a trait is wanted, such as bold, "sans-serif" takes no candidate, and setFont goes on
    // to the next name or to Open Sans.
    if (plain != 0 && familyName == "sans-serif") continue;
    // Truncation lets differences below 1 pass: a request for 900 is about 0.67, so a candidate at
    // 0 is kept and one at -0.4, about 1.07 away, is not.
    if (std::trunc(std::fabs(wantedWeight - candidate.weight)) != 0) continue;
    if (!chosen) chosen = &candidate;
    if (candidate.postScriptName.rfind(preferredPrefix, 0) == 0) {
      chosen = &candidate;
      break;
    }
  }
  return chosen ? sdk::CTFont::createWithName(chosen->postScriptName, size) : nullptr;
}

void MeasureSurface::setFont(std::string_view family, float size, unsigned weight, unsigned options) {
  if (!std::isfinite(size) || size <= 0 || size > kLargestFontSize) return;
  fontCacheKey_.family.assign(family);
  fontCacheKey_.weight = weight;
  fontCacheKey_.options = options;
  // The size is not in the key, so a hit is copied to the size asked. The exact weight is, so 500
  // and 700 are looked up separately though both ask for bold.
  if (std::shared_ptr<sdk::CTFont> cached = fontCache_->lookup(fontCacheKey_)) {
    attributes_.font = cached->copyWithSize(size);
    return;
  }
  uint32_t wanted = 0;
  if (options & 1) wanted |= sdk::kCTFontItalicTrait;
  if (weight > 400) wanted |= sdk::kCTFontBoldTrait;
  std::shared_ptr<sdk::CTFont> font;
  size_t start = 0;
  // An empty list or a trailing comma gives one empty part, which is skipped. start moves past the
  // comma before any continue, so the loop ends.
  while (!font && start <= family.size()) {
    size_t comma = family.find(',', start);
    if (comma == std::string_view::npos) comma = family.size();
    std::string name = Trim(family.substr(start, comma - start));
    start = comma + 1;
    std::string lower = sdk::AsciiLowercase(name);
    uint32_t traits = wanted;
    // Only a name longer than the suffix and its separator has a family before it.
    if (lower.size() > kCondensedCut && lower.ends_with(kCondensed)) {
      // "Arial Condensed" has 15 characters; cutting 10 leaves "Arial". The second trim removes
      // further blanks before the suffix.
      name = Trim(name.substr(0, name.size() - kCondensedCut));
      lower = sdk::AsciiLowercase(name);
      traits |= sdk::kCTFontCondensedTrait;
    }
    if (name.empty()) continue;
    sdk::CTFontDescriptor descriptor;
    bool generic = true;
    if (lower == "sans-serif") {
      descriptor.name = "Helvetica";
    } else if (lower == "serif") {
      traits |= sdk::kCTFontModernSerifsClass;
    } else if (lower == "monospace") {
      traits |= sdk::kCTFontMonoSpaceTrait;
    } else if (lower == "cursive") {
      traits |= sdk::kCTFontScriptsClass;
    } else {
      generic = false;
      descriptor.name = name;
    }
    descriptor.symbolicTraits = traits;
    if (generic) {
      font = fontFromMatchingDescriptor(descriptor, size, weight, lower, "Helvetica");
      continue;
    }
    std::shared_ptr<sdk::CTFont> candidate = sdk::CTFontCreateWithFontDescriptor(descriptor, size);
    // A font that carries the asked name neither as PostScript name nor as family is dropped, so
    // the next part of the list gets its turn.
    if (candidate && (sdk::EqualsIgnoringAsciiCase(candidate->postScriptName(), name) ||
                      sdk::EqualsIgnoringAsciiCase(candidate->familyName(), name))) {
      font = std::move(candidate);
    }
  }
  if (!font) {
    std::shared_ptr<sdk::Font> openSans = FontZarvo::openSansWithSize(size);
    if (openSans) font = openSans->ctFont();
  }
  if (!font) return;
  // The Open Sans fallback is kept under the requested list too, so a list without a match is not
  // searched again.
  fontCache_->insert({fontCacheKey_.family, weight, options, font});
  attributes_.font = std::move(font);
}

sdk::AttributedText MeasureSurface::newAttributedText(std::string_view text, int alignment) {
  auto style = attributes_.paragraphStyle ? std::make_shared<sdk::ParagraphStyle>(*attributes_.paragraphStyle)
                                          : std::make_shared<sdk::ParagraphStyle>();
  // Any other alignment value leaves the one the copied style had.
  if (alignment == 0) {
    style->alignment = sdk::NSTextAlignmentNatural;
  } else if (alignment == 2) {
    style->alignment = sdk::NSTextAlignmentCenter;
  } else if (alignment == 1) {
    style->alignment = DefaultWritingDirectionIsRightToLeft() ? sdk::NSTextAlignmentLeft : sdk::NSTextAlignmentRight;
  }
  style->hyphenationFactor = kHyphenationFactor;
  attributes_.paragraphStyle = style;

  sdk::AttributedText result;
  result.text = base::UTF8ToUTF16(text);
  const size_t blank = result.text.find(u"\n\n");
  if (blank == std::u16string::npos) {
    result.runs.push_back({0, int64_t(result.text.size()), attributes_.font, style});
    return result;
  }
  std::u16string joined;
  joined.reserve(result.text.size());
  // Line breaks are taken in pairs: two become one, and of three the third stays as a second
  // break.
  for (size_t i = 0; i < result.text.size(); i++) {
    joined += result.text[i];
    if (result.text[i] == u'\n' && i + 1 < result.text.size() && result.text[i + 1] == u'\n') i++;
  }
  result.text = std::move(joined);
  auto indented = std::make_shared<sdk::ParagraphStyle>();
  indented->firstLineHeadIndent = fontsize();
  // Nothing before the first pair was shortened, so its index holds in the joined text as well.
  // "ab\n\ncd" has the pair at 2 and becomes "ab\ncd": the first run is 0 to 3, break included,
  // and the second has length 2. Text ending in the pair gives a second run of length 0.
  const int64_t split = int64_t(blank) + 1;
  result.runs.push_back({0, split, attributes_.font, style});
  result.runs.push_back({split, int64_t(result.text.size()) - split, attributes_.font, indented});
  return result;
}

sdk::CGFloat MeasureSurface::measureText(std::string_view text, int alignment, sdk::CGFloat width) {
  if (!std::isfinite(width)) return 0;
  // The height is unbounded, so only the width breaks the text and the whole of it counts.
  sdk::LayoutManager layout(newAttributedText(text, alignment), {{width, DBL_MAX}});
  return NewsLaidOutHeight(layout, 0);
}

sdk::CGFloat MeasureSurface::measureTextFit(std::string_view text, int alignment, sdk::CGSize size) {
  if (!std::isfinite(size.width) || !std::isfinite(size.height)) return 0;
  sdk::LayoutManager layout(newAttributedText(text, alignment), {size});
  return NewsLaidOutHeight(layout, 0);
}
