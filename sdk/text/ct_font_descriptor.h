// Font descriptors (CTFontDescriptor): fonts asked for by name, family and traits instead
// of by PostScript name, and the fonts that match such a request.
//
// What can match is fixed: the installed faces of the font catalogue (font_catalog_cache.h)
// with the family and style fontconfig gives them, and the system's own font names the
// text layer serves with Debian faces (CTFont: "Helvetica" is drawn by Liberation Sans), in
// that table's order followed by the installed faces sorted by PostScript name. So the same
// request gives the same font on every machine with the same packages.
//
// Traits of a candidate: italic when fontconfig's slant is above roman, bold at its bold
// weight or above, condensed below its normal width, monospace at its mono spacing; the
// stylistic class only for the system's names (the catalogue keeps no class of installed
// faces). The weight trait runs from -1 (thinnest) through 0 (regular) to 1 (heaviest).
//
// Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/text/ct_font.h"

namespace sdk {

struct CTFontDescriptor {
  // A font name or family name (kCTFontNameAttribute); empty for none.
  std::string name;
  // What a matching font reports; empty in a request.
  std::string postScriptName;
  std::string familyName;
  // Symbolic traits, the class in the top four bits (kCTFontSymbolicTrait).
  uint32_t symbolicTraits = 0;
  double weight = 0;  // kCTFontWeightTrait
};

// Every candidate whose PostScript name or family equals the request's name (ignoring case;
// any candidate when it has none) and whose traits include all the request's traits (and
// its class, when it names one), in the fixed order above. The weight is not compared.
std::vector<CTFontDescriptor> CTFontDescriptorCreateMatchingFontDescriptors(const CTFontDescriptor& request);

// The font a request gives at the size: among the faces of the name (a PostScript name or a
// family, ignoring case) the one whose italic, bold, condensed and monospace traits differ
// least from the request's, nearer weights first; a name nothing has gives the system's
// "Helvetica". Without a name, the first candidate of the traits, else "Helvetica". Null
// only when the text layer has no font at all.
std::shared_ptr<CTFont> CTFontCreateWithFontDescriptor(const CTFontDescriptor& request, CGFloat size);

// fontconfig's weight scale (80 regular, 200 bold) as a weight trait.
double CTFontWeightTraitOfFontconfigWeight(int weight);

}  // namespace sdk
