// The platform's fixed sizes of interface pieces, in points: shared by the views that
// take them and the tests that check layouts against them.
#pragma once

namespace sdk::metrics {

inline constexpr double kStatusBarHeight = 20;
inline constexpr double kBarHeight = 44;  // navigation bars, toolbars, search bars

// Keyboard heights, portrait / landscape.
inline constexpr double kPhoneKeyboardPortrait = 216;
inline constexpr double kPhoneKeyboardLandscape = 162;
inline constexpr double kPadKeyboardPortrait = 264;
inline constexpr double kPadKeyboardLandscape = 352;

inline constexpr double kSwitchWidth = 51;
inline constexpr double kSwitchHeight = 31;
// The thumb's travel is the slider's width less the thumb.
inline constexpr double kSliderThumb = 30;
inline constexpr double kPageControlDotPitch = 16;  // per page
inline constexpr double kPageControlHeight = 37;
// How far a refresh control stands above the content, and the pull that sets it off.
inline constexpr double kRefreshControlHeight = 60;

inline constexpr double kTableRowHeight = 44;
inline constexpr double kCellTextX = 15;  // or the image's right edge + 15
inline constexpr double kCellAccessoryRightMargin = 15;

inline constexpr double kAlertWidth = 270;
inline constexpr double kAlertButtonHeight = 44;
// An action sheet: a title area of 44, 44 per button, 8 between the groups.
inline constexpr double kActionSheetTitleHeight = 44;
inline constexpr double kActionSheetButtonHeight = 44;
inline constexpr double kActionSheetGap = 8;

inline constexpr double kTextInset = 7;
inline constexpr double kFormSheetWidth = 540;
inline constexpr double kFormSheetHeight = 620;

}  // namespace sdk::metrics
