/*
 * Reads the frontmost alert or sheet and taps its buttons at screen points. Without a sheet, the
 * queries come back empty and the taps return false.
 */
#include "sdk/uikit/testing/alerts.h"

#include "sdk/uikit/testing/touches.h"

namespace sdk_test {

std::string AlertProbe::title() const { return sheet_ ? sheet_->title() : ""; }

std::vector<std::string> AlertProbe::buttonTitles() const {
  std::vector<std::string> titles;
  if (!sheet_) return titles;
  for (int64_t i = 0; i < sheet_->numberOfButtons(); i++) titles.push_back(sheet_->buttonTitleAtIndex(i));
  return titles;
}

bool AlertProbe::tapButton(int64_t index) const {
  if (!sheet_) return false;
  sdk::CGRect frame = sheet_->screenFrameOfButtonAtIndex(index);
  if (sdk::CGRectIsNull(frame)) return false;
  // The middle is origin plus half the size: x 20 and width 100 give 70.
  tap({frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2});
  return true;
}

// When titles repeat, the lowest index is tapped.
bool AlertProbe::tapButton(const std::string& title) const {
  if (!sheet_) return false;
  for (int64_t i = 0; i < sheet_->numberOfButtons(); i++)
    if (sheet_->buttonTitleAtIndex(i) == title) return tapButton(i);
  return false;
}

AlertProbe alerts() {
  std::vector<sdk::ButtonSheetView*> shown = sdk::ButtonSheetView::visibleSheets();
  return AlertProbe(shown.empty() ? nullptr : shown.back());
}

}  // namespace sdk_test
