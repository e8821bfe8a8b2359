// WebViewHistoryPoint: a history point of a web page with the view state the web-view
// browser puts back when the entry is shown again: the page's form inputs, its scroll
// offset and its zoom relative to the smallest allowed zoom.
//
// This is the least the load states need of it (the fields). The history mirroring gives
// it its archive keys and class name; until then it archives as a plain point.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "browser/model/history_point.h"
#include "sdk/graphics/geometry.h"

namespace zarvo {

class WebViewHistoryPoint : public HistoryPoint {
 public:
  std::shared_ptr<HistoryPoint> copy() const override {
    auto point = std::make_shared<WebViewHistoryPoint>();
    copyFieldsTo(*point);
    point->inputsState_ = inputsState_;
    point->contentOffset_ = contentOffset_;
    point->contentZoom_ = contentZoom_;
    point->canUseContentPosition_ = canUseContentPosition_;
    return point;
  }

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

 private:
  std::string inputsState_;
  sdk::CGPoint contentOffset_;
  double contentZoom_ = 1;
  bool canUseContentPosition_ = false;
};

}  // namespace zarvo
