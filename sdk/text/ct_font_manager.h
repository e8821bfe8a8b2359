// Fonts the application adds for itself (CTFontManager): font files registered for the
// process beside the installed fonts of sdk/text/ct_font.h, and the file a font draws from.
//
// Any thread.
#pragma once

#include <string>

#include "sdk/text/ct_font.h"

namespace sdk {

// Adds the faces of a font file (TrueType, OpenType or a collection) for the rest of the
// process under their PostScript names, ahead of installed faces of the same names: fonts
// made afterwards draw with the file, fonts made before keep their face. True when the file
// gave at least one named face, also when it was registered before; false when it is no
// regular file, is over 64 MiB, or is no font FreeType can open.
bool CTFontManagerRegisterFontsForURL(const std::string& path);

// The path of the font file the font's face is drawn from (kCTFontURLAttribute).
std::string CTFontCopyURL(const CTFont& font);

}  // namespace sdk
