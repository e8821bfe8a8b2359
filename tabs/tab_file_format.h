// The tab file: one keyed archive (sdk/foundation/keyed_archive_format.h) per tab of the
// session and per recently closed tab, whose root object is a TabState. Shared by the
// tab state's coder, its tests and tools.
//
// Layout of the TabState object, in the order it is written:
//   "$0"            the tab's content host, the first keyless value, in the host's own
//                   keyed coding under its class name
//   "tabWasClosed"  boolean: the tab sat in the recently closed list
//   "tabIndex"      integer: its position in its container when the record was made;
//                   kept, never used to place the tab
//   "tabID"         string: the tab's identity (36 characters), which names its file
// A record whose first keyless value is missing or is no content host is no tab.
#pragma once

namespace tab_file_format {

inline constexpr char kTabStateClassName[] = "TabState";
inline constexpr char kTabWasClosedKey[] = "tabWasClosed";
inline constexpr char kTabIndexKey[] = "tabIndex";
inline constexpr char kTabIDKey[] = "tabID";

}  // namespace tab_file_format
