// The platform font (UIFont): a font name at a point size with its line metrics, over a
// text-layer font (sdk/text/ct_font.h) that measures and draws it with the text layer's
// fixed options. A font keeps the name it was asked by.
//
// Two look-ups give one, by the rule the caller needs:
// - fontWithName and the system fonts: the interface's fonts, pinned so that widths and
//   pixels repeat on every machine: the bundled Open Sans faces by their names
//   ("OpenSans", "OpenSans-Bold", "OpenSans-Semibold"...), and DejaVu Sans for every
//   other name (the system font, "HelveticaNeue", "Helvetica-Bold"...), bold when the
//   name says "Bold" and oblique when it says "Italic" or "Oblique".
// - fontWithPostScriptName: the face the text layer draws that PostScript name with
//   (CTFont::createWithName: the installed face, a metric-compatible face for the
//   system's own names, else DejaVu Sans), so that a native text box over a page's text
//   measures as the page's text of the same name does.
//
// Immutable; any thread may read a font.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "sdk/graphics/geometry.h"
#include "sdk/text/ct_font.h"

namespace sdk {

class Font {
 public:
  // Null only when neither Open Sans nor DejaVu Sans is installed. A size of 0 or less
  // gives 12 points.
  static std::shared_ptr<Font> fontWithName(const std::string& name, CGFloat pointSize);
  static std::shared_ptr<Font> systemFontOfSize(CGFloat pointSize);
  static std::shared_ptr<Font> boldSystemFontOfSize(CGFloat pointSize);
  static std::shared_ptr<Font> italicSystemFontOfSize(CGFloat pointSize);
  // Null when the text layer has no font for the name (none of the fonts it falls back to
  // is installed). A size of 0 or less gives 12 points.
  static std::shared_ptr<Font> fontWithPostScriptName(const std::string& name, CGFloat pointSize);
  // The same face and name at another size.
  std::shared_ptr<Font> fontWithSize(CGFloat pointSize) const;

  Font(std::string name, std::shared_ptr<CTFont> font) : name_(std::move(name)), font_(std::move(font)) {}

  const std::string& fontName() const { return name_; }
  // The family of the face that draws it; through fontWithPostScriptName, the family of
  // a system name its face stands in for ("Helvetica").
  const std::string& familyName() const { return font_->familyName(); }
  CGFloat pointSize() const { return font_->size(); }
  CGFloat ascender() const { return font_->ascent(); }
  // Below the baseline: negative.
  CGFloat descender() const { return -font_->descent(); }
  CGFloat leading() const { return font_->leading(); }
  CGFloat lineHeight() const { return ascender() - descender() + leading(); }
  const std::shared_ptr<CTFont>& ctFont() const { return font_; }

 private:
  std::string name_;
  std::shared_ptr<CTFont> font_;
};

}  // namespace sdk
