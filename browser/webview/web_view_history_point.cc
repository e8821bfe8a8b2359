#include "browser/webview/web_view_history_point.h"

#include <cmath>
#include <limits>

namespace zarvo {
namespace {

// The archive keeps these fields in single precision. What no float can hold (a damaged
// archive's infinity or NaN, a huge number) reads as 0.
double Single(double value) {
  if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) return 0;
  return double(float(value));
}

}  // namespace

void WebViewHistoryPoint::registerArchiveClass() {
  HistoryPoint::registerClass(kWebViewHistoryPointClassName, [] { return std::make_shared<WebViewHistoryPoint>(); });
}

std::shared_ptr<HistoryPoint> WebViewHistoryPoint::copy() const {
  auto point = std::make_shared<WebViewHistoryPoint>();
  copyFieldsTo(*point);
  point->canUseContentPosition_ = canUseContentPosition_;
  point->contentOffset_ = contentOffset_;
  point->contentZoom_ = contentZoom_;
  point->inputsState_ = inputsState_;
  return point;
}

void WebViewHistoryPoint::encodeWithCoder(sdk::KeyedArchiver& coder) const {
  HistoryPoint::encodeWithCoder(coder);
  coder.encodeDouble(Single(contentOffset_.x), kWebViewContentOffsetXKey);
  coder.encodeDouble(Single(contentOffset_.y), kWebViewContentOffsetYKey);
  coder.encodeDouble(Single(contentZoom_), kWebViewContentZoomKey);
  coder.encodeBool(canUseContentPosition_, kWebViewCanUsePositionKey);
  // The text is this point's own: nothing else in an archive writes it, so in practice it
  // is left out (see the header).
  if (!inputsState_.empty())
    coder.encodeConditionalObject(sdk::Value(inputsState_), &inputsState_, kWebViewInputsStateKey);
}

bool WebViewHistoryPoint::readFromCoder(const sdk::KeyedUnarchiver& coder) {
  if (!HistoryPoint::readFromCoder(coder)) return false;
  contentOffset_ = sdk::CGPointMake(Single(coder.decodeDoubleForKey(kWebViewContentOffsetXKey)),
                                    Single(coder.decodeDoubleForKey(kWebViewContentOffsetYKey)));
  contentZoom_ = Single(coder.decodeDoubleForKey(kWebViewContentZoomKey));
  canUseContentPosition_ = coder.decodeBoolForKey(kWebViewCanUsePositionKey);
  sdk::Value inputs = coder.decodeObjectForKey(kWebViewInputsStateKey);
  inputsState_ = inputs.isString() ? inputs.string() : std::string();
  return true;
}

}  // namespace zarvo
