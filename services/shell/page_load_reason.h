// PageLoadReason: the integer passed with every navigation, from whatever opened the page
// down to the browser view that loads it. 0 to 7 are also the load reasons the web-view
// browser reports with its own loads; 8 to 12 come only from the interface.
#pragma once

#include <cstdint>

using PageLoadReason = int32_t;

// The start page, or no particular reason.
inline constexpr PageLoadReason kPageLoadReasonNone = 0;
// A link, or a load the program makes itself.
inline constexpr PageLoadReason kPageLoadReasonLink = 1;
inline constexpr PageLoadReason kPageLoadReasonReload = 2;
// The present history entry is replaced.
inline constexpr PageLoadReason kPageLoadReasonReplace = 3;
// Back or forward.
inline constexpr PageLoadReason kPageLoadReasonHistory = 4;
// The page changed its history state by script.
inline constexpr PageLoadReason kPageLoadReasonPushState = 5;
inline constexpr PageLoadReason kPageLoadReasonFormSubmit = 6;
inline constexpr PageLoadReason kPageLoadReasonFormResubmit = 7;
// A Speed Dial entry or a bookmark list entry.
inline constexpr PageLoadReason kPageLoadReasonSpeedDial = 8;
// An entry of the history page.
inline constexpr PageLoadReason kPageLoadReasonHistoryList = 9;
// Typed or chosen in the address field.
inline constexpr PageLoadReason kPageLoadReasonTyped = 10;
// Handed over by another application.
inline constexpr PageLoadReason kPageLoadReasonHandedOver = 11;
// A bookmark menu entry.
inline constexpr PageLoadReason kPageLoadReasonBookmarkMenu = 12;
