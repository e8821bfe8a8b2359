// Activity indicators (UIActivityIndicatorView): the spinning wheel that says work is
// under way. Twelve spokes around the centre, the brightest one stepping on a twelfth of
// a turn every twelfth of a second while the indicator animates; hidden while stopped
// unless told otherwise. Its natural size is 20 x 20 points (37 x 37 for the large white
// style).
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/uikit/view.h"

namespace sdk {

class Timer;

enum class ActivityIndicatorViewStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
 public:
  static constexpr int kSpokes = 12;
  // Seconds between two steps of the wheel.
  static constexpr double kStepInterval = 1.0 / kSpokes;

  explicit ActivityIndicatorView(ActivityIndicatorViewStyle style);
  ~ActivityIndicatorView() override;

  const char* className() const override { return "UIActivityIndicatorView"; }

  ActivityIndicatorViewStyle style() const { return style_; }
  void setStyle(ActivityIndicatorViewStyle style);

  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return timer_ != nullptr; }
  // True by default: the indicator shows only while it animates.
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides);

  // The spoke drawn brightest, 0 to kSpokes - 1; it steps on while animating.
  int step() const { return step_; }

  CGSize sizeThatFits(CGSize size) const override;
  void drawRect(const CGRect& rect) override;

 private:
  void advance();

  ActivityIndicatorViewStyle style_;
  bool hidesWhenStopped_ = true;
  int step_ = 0;
  std::shared_ptr<Timer> timer_;
};

}  // namespace sdk
