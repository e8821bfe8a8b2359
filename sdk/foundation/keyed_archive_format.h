// The keyed archive: the one format in which the system archives objects (history, tabs,
// cached responses, cookie files...). Shared by the archiver, the unarchiver, their tests
// and any tool that reads archives.
//
// Layout: a binary property list (sdk/foundation/value.h, PropertyList) whose top object is
// a dictionary:
//   "$version"  integer, kArchiveVersion
//   <key>       one entry per key the coder encoded
// A value is either a property-list value as it stands (string, number, boolean, date,
// data, array, dictionary) or an encoded object: a dictionary holding the object's class
// name under "$class" and the object's own keys beside it. Keys beginning with "$" belong
// to the format; objects use other keys. What is archived with a root object
// (archivedDataWithRootObject) stands under "root". Objects encoded without a key (a list
// of points, say) are numbered in the order they were encoded, per enclosing object:
// "$0", "$1", ...
#pragma once

#include <cstddef>
#include <cstdint>

namespace sdk {

inline constexpr char kArchiveVersionKey[] = "$version";
inline constexpr int64_t kArchiveVersion = 1;
inline constexpr char kArchiveClassKey[] = "$class";
inline constexpr char kArchiveRootKey[] = "root";
// The prefix of the keys of objects encoded without a key; their number follows it.
inline constexpr char kArchiveUnkeyedPrefix[] = "$";

// Encoded objects nest at most this deep; deeper archives are refused while decoding.
inline constexpr int kArchiveMaxObjectDepth = 64;

}  // namespace sdk
