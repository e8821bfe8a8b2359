// The archive of a Vark page's history point: a HistoryPoint archive
// (browser/model/history_format.h) whose class is "VarkHistoryPoint" and which adds,
// after the base's keys and in this order:
//   "varkview_index"    integer: the index in the program's history (the base's again)
//   "$0"                data: the bytes of the page's whole Vark document; absent when
//                       the point holds none (the first unkeyed place of the point)
//   "varkview_scrollx"  integer: the scroll offset's x, truncated toward zero
//   "varkview_scrolly"  integer: the scroll offset's y, truncated toward zero
//   "varkview_zoom"     integer: the page's paint width; 0 for none
// Shared by the point's coder, its tests and the fuzz target.
#pragma once

namespace zarvo::vark_history_point_format {

inline constexpr char kClassName[] = "VarkHistoryPoint";
inline constexpr char kIndexKey[] = "varkview_index";
inline constexpr char kScrollXKey[] = "varkview_scrollx";
inline constexpr char kScrollYKey[] = "varkview_scrolly";
inline constexpr char kZoomKey[] = "varkview_zoom";

}  // namespace zarvo::vark_history_point_format
