// WebViewHistoryPoint: a history point of a web page with the view state the web-view
// browser puts back when the entry is shown again: the page's form inputs, its scroll
// offset and its zoom relative to the smallest allowed zoom. A new point has no index in
// the web view's list.
//
// Archive (after HistoryPoint's keys, browser/model/history_format.h), class
// "WebViewHistoryPoint":
//   "webview_contentoffset_x"  real (single precision): content offset x
//   "webview_contentoffset_y"  real (single precision): content offset y
//   "webview_contentzoom"      real (single precision): content zoom
//   "webview_canuseposition"   boolean: canUseContentPosition
//   "webview_inputsstate"      string, conditional: the form state, kept only when the
//                              same text is also archived unconditionally elsewhere in the
//                              archive; so a restored tab shows its pages without what was
//                              typed into them, while a copy of a point keeps it
// Missing keys read as 0, false and no form state.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "browser/model/history_point.h"
#include "sdk/graphics/geometry.h"

namespace zarvo {

inline constexpr char kWebViewHistoryPointClassName[] = "WebViewHistoryPoint";
inline constexpr char kWebViewContentOffsetXKey[] = "webview_contentoffset_x";
inline constexpr char kWebViewContentOffsetYKey[] = "webview_contentoffset_y";
inline constexpr char kWebViewContentZoomKey[] = "webview_contentzoom";
inline constexpr char kWebViewCanUsePositionKey[] = "webview_canuseposition";
inline constexpr char kWebViewInputsStateKey[] = "webview_inputsstate";

class WebViewHistoryPoint : public HistoryPoint {
 public:
  // Makes archives of this class decode as web points.
  static void registerArchiveClass();

  std::shared_ptr<HistoryPoint> copy() const override;
  std::string className() const override { return kWebViewHistoryPointClassName; }
  void encodeWithCoder(sdk::KeyedArchiver& coder) const override;

  // The form state text the page script wrote; empty when none was saved.
  const std::string& inputsState() const { return inputsState_; }
  void setInputsState(std::string state) { inputsState_ = std::move(state); }
  sdk::CGPoint contentOffset() const { return contentOffset_; }
  void setContentOffset(sdk::CGPoint offset) { contentOffset_ = offset; }
  double contentZoom() const { return contentZoom_; }
  void setContentZoom(double zoom) { contentZoom_ = zoom; }
  // Whether the offset and zoom were saved and may be put back.
  bool canUseContentPosition() const { return canUseContentPosition_; }
  void setCanUseContentPosition(bool can) { canUseContentPosition_ = can; }

 protected:
  bool readFromCoder(const sdk::KeyedUnarchiver& coder) override;

 private:
  bool canUseContentPosition_ = false;
  double contentZoom_ = 0;
  std::string inputsState_;
  sdk::CGPoint contentOffset_;
};

}  // namespace zarvo
