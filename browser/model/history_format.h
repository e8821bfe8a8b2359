// The archive of a tab's history: a History and its points, as keyed archives
// (sdk/foundation/keyed_archive_format.h). Shared by the coder, its tests, the fuzz
// target and the benchmark.
//
// A History is an object of class "History":
//   "history_length"    integer: how many points follow
//   "history_position"  integer: index of the present point among them
//   "$0", "$1", ...     the points, oldest first, as unkeyed objects
// A point is an object of its own class ("HistoryPoint" or a subclass, which adds keys):
//   "title"          string: the point's title (its URL's text when it had none)
//   "url"            the URL, an "NSURL" object
//   "original-url"   the URL the point's URL stands in for, an "NSURL" object; optional
//   "internalIndex"  integer: index in the page engine's own list; optional (none)
#pragma once

#include <cstdint>

namespace zarvo::history_format {

inline constexpr char kHistoryClassName[] = "History";
inline constexpr char kHistoryPointClassName[] = "HistoryPoint";

inline constexpr char kLengthKey[] = "history_length";
inline constexpr char kPositionKey[] = "history_position";

inline constexpr char kTitleKey[] = "title";
inline constexpr char kURLKey[] = "url";
inline constexpr char kOriginalURLKey[] = "original-url";
inline constexpr char kInternalIndexKey[] = "internalIndex";

// A decoded length above this is refused as damaged: a tab's timeline never comes near it.
inline constexpr int64_t kMaxArchivedLength = 100000;

}  // namespace zarvo::history_format
