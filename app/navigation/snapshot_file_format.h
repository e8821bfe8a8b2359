// The files swipe navigation keeps its page pictures in, once they leave memory: PNG
// files at the top level of the application's own temporary folder, named
//   "history" <milliseconds since 2001-01-01 UTC, rounded> "-" <counter> ".png"
// The counter (per process, from 1) keeps two pictures written in one millisecond apart.
// Whatever begins with the prefix and ends with the suffix there is a picture of an
// earlier run, removed when the cache starts.
//
// Content: 8-bit RGB (opaque pictures) or RGBA with straight alpha, no interlacing, rows
// unfiltered, deflated at kSnapshotZlibLevel: the files live only as long as their history entries,
// so writing fast matters more than their size.
#pragma once

#include "sdk/uikit/image.h"

namespace zarvo {

inline constexpr char kSnapshotFilePrefix[] = "history";
inline constexpr char kSnapshotFileSuffix[] = ".png";
inline constexpr int kSnapshotZlibLevel = 1;
inline constexpr sdk::PNGOptions kSnapshotPNG{kSnapshotZlibLevel, sdk::PNGRowFilter::None};
// Seconds from the Unix epoch to 2001-01-01 UTC, the origin of the names' times.
inline constexpr double kSnapshotTimeOrigin = 978307200.0;

}  // namespace zarvo
