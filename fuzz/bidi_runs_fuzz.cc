// Bidirectional runs of arbitrary UTF-16 text: where the simple rules take the text, their
// runs must be the ones ICU's full algorithm gives; where they do not, they add nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <unicode/ubidi.h>

#include "sdk/text/font_face.h"

// Turns the input into a base direction and a text, asks SimpleBidiRuns for the runs, then lets
// ICU lay out the same text and compares count, start, length and direction run by run. The runs
// are matched in visual order, left to right, so a correct set in logical order would still abort.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const sdk::CTWritingDirection bases[] = {sdk::kCTWritingDirectionNatural, sdk::kCTWritingDirectionLeftToRight,
                                           sdk::kCTWritingDirectionRightToLeft};
  sdk::CTWritingDirection base = bases[data[0] % 3];
  std::u16string text;
  // Units are little-endian and an odd last byte is dropped: bytes 01 D0 05 give a left-to-right
  // base and the one unit 0x05D0.
  for (size_t i = 1; i + 1 < size; i += 2) text.push_back(char16_t(data[i] | data[i + 1] << 8));

  std::vector<sdk::text_internal::BidiRun> runs;
  if (!sdk::text_internal::SimpleBidiRuns(text, base, runs)) {
    if (!runs.empty()) abort();
    return 0;
  }
  UErrorCode error = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_open();
  // The natural base lets ICU take the level from the first strong character, falling back to left
  // to right.
  UBiDiLevel level = base == sdk::kCTWritingDirectionLeftToRight   ? 0
                     : base == sdk::kCTWritingDirectionRightToLeft ? 1
                                                                   : UBIDI_DEFAULT_LTR;
  ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), level, nullptr, &error);
  int32_t count = U_SUCCESS(error) ? ubidi_countRuns(bidi, &error) : -1;
  if (U_FAILURE(error) || size_t(count) != runs.size()) abort();
  for (int32_t r = 0; r < count; r++) {
    int32_t start = 0, length = 0;
    bool rtl = ubidi_getVisualRun(bidi, r, &start, &length) == UBIDI_RTL;
    if (start != runs[size_t(r)].start || length != runs[size_t(r)].length || rtl != runs[size_t(r)].rightToLeft)
      abort();
  }
  ubidi_close(bidi);
  return 0;
}
