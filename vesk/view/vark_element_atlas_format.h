// The form-control picture "elements.png" of the application bundle: a PNG whose rows are
// cut into four strips of the two control kinds, unchecked and checked, one under the
// other. The reader takes any width and needs at least the first three strips; the
// bundled picture is drawn by tools/element-atlas to the sizes here.
//
//   strip 0  y  0..9   first kind (check box), unchecked
//   strip 1  y 10..19  first kind, checked
//   strip 2  y 20..29  second kind (radio button), unchecked
//   strip 3  y 30..39  second kind, checked
#pragma once

#include <cstdint>

inline constexpr char VARK_ELEMENT_ATLAS_FILE[] = "~/Zarvo Vesk.app/elements.png";
inline constexpr char VARK_ELEMENT_ATLAS_NAME[] = "elements.png";

inline constexpr int32_t VARK_ATLAS_STRIP_COUNT = 4;
inline constexpr int32_t VARK_ATLAS_STRIP_HEIGHT = 10;
// Fewer rows than this and the picture is refused.
inline constexpr int32_t VARK_ATLAS_MIN_HEIGHT = 30;
// The bundled picture: each control a square as wide as a strip is high.
inline constexpr int32_t VARK_ATLAS_WIDTH = 10;
inline constexpr int32_t VARK_ATLAS_HEIGHT = VARK_ATLAS_STRIP_COUNT * VARK_ATLAS_STRIP_HEIGHT;

// The top row of a strip.
inline constexpr int32_t VarkAtlas_stripTop(int32_t strip) { return strip * VARK_ATLAS_STRIP_HEIGHT; }
// The strip of a control kind (0 first, 1 second) and checked state.
inline constexpr int32_t VarkAtlas_strip(int32_t kind, bool checked) { return kind * 2 + (checked ? 1 : 0); }
