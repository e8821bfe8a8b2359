/*
 * Turns a requested name and size into a Font: a look-up picks the face name, CTFont supplies the
 * face, and the result is wrapped with the name the caller gave, the system fonts going through
 * fontWithName to share its pinning and default size.
 */
#include "sdk/text/font.h"

namespace sdk {
namespace {

constexpr CGFloat kDefaultPointSize = 12;

bool Contains(const std::string& name, const char* part) { return name.find(part) != std::string::npos; }

// The installed face that draws an interface font's name.
std::string PinnedFaceFor(const std::string& name) {
  if (name.rfind("OpenSans", 0) == 0) return name;
  // Lowercase "bold" catches names such as "HelveticaNeue-Semibold", which gets DejaVuSans-Bold.
  bool bold = Contains(name, "Bold") || Contains(name, "bold");
  bool italic = Contains(name, "Italic") || Contains(name, "Oblique") || Contains(name, "italic");
  // Tested before the single styles, or "Helvetica-BoldOblique" would stop at bold and lose its
  // slant.
  if (bold && italic) return "DejaVuSans-BoldOblique";
  if (bold) return "DejaVuSans-Bold";
  if (italic) return "DejaVuSans-Oblique";
  return "DejaVuSans";
}

}  // namespace

std::shared_ptr<Font> Font::fontWithName(const std::string& name, CGFloat pointSize) {
  // Written as a negation so that NaN, which fails every comparison, also becomes 12.
  if (!(pointSize > 0)) pointSize = kDefaultPointSize;
  std::shared_ptr<CTFont> font = CTFont::createWithName(PinnedFaceFor(name), pointSize);
  if (!font) return nullptr;
  return std::make_shared<Font>(name, std::move(font));
}

std::shared_ptr<Font> Font::systemFontOfSize(CGFloat pointSize) { return fontWithName("HelveticaNeue", pointSize); }

std::shared_ptr<Font> Font::boldSystemFontOfSize(CGFloat pointSize) {
  return fontWithName("HelveticaNeue-Bold", pointSize);
}

std::shared_ptr<Font> Font::italicSystemFontOfSize(CGFloat pointSize) {
  return fontWithName("HelveticaNeue-Italic", pointSize);
}

std::shared_ptr<Font> Font::fontWithPostScriptName(const std::string& name, CGFloat pointSize) {
  std::shared_ptr<CTFont> font = CTFont::createWithName(name, pointSize);
  if (!font) return nullptr;
  return std::make_shared<Font>(name, std::move(font));
}

std::shared_ptr<Font> Font::fontWithSize(CGFloat pointSize) const {
  if (!(pointSize > 0)) pointSize = kDefaultPointSize;
  // Resizes the held face instead of looking name_ up again, since name_ doesn't record which
  // look-up chose the face and the two can differ.
  return std::make_shared<Font>(name_, font_->copyWithSize(pointSize));
}

}  // namespace sdk
