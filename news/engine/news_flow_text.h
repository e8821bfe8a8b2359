// Two small services of the news engine: the carrier's mobile country code as a country,
// so that the default edition can follow the SIM card, and the line breaks of article
// summaries made fit for templates.
#pragma once

#include <cstdint>

// The lower-case two-letter country of a mobile country code, or null when the code is not
// in the table. A code that several countries share gives one of them. Any thread.
const char* MobileCountryCode_toCountry(uint32_t code);

// A newly allocated (malloc) copy of the text in which a single line break (LF, CR, or CR
// LF) becomes a blank and a run of more than one becomes one blank line (two LF); null
// when the text holds no CR or LF (use it as it is) or memory runs out.
char* NewsFlowText_normalizeLineBreaks(const char* text);
