// Refresh controls (UIRefreshControl): a spinner above the content of the scroll view
// it is a subview of (usually at the back), for pulling the content down to reload it.
//
// It sits kRefreshControlHeight tall just above the content's top and shows as much of
// its ring as the content is pulled down beyond its top (the offset past -inset.top,
// not counting its own room), in the tint colour (grey unless one is set). The scroll
// view tells it of every change of its offset and of its content inset, so content
// resting at its top shows no ring, whichever of the two was set first. When a drag
// pulls the content kRefreshControlHeight down, it starts refreshing and sends
// value-changed: once per pull, not again before the content has been back at its top.
// While refreshing its ring turns, and from the end of the drag the scroll view keeps
// room for it (kRefreshControlHeight more at the top of the content inset), so that
// the content comes to rest below it. endRefreshing takes the room away again; content
// resting in it slides back up over 0.3 s.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/uikit/control.h"

namespace sdk {

class CAShapeLayer;
class ScrollView;

class RefreshControl : public Control {
 public:
  RefreshControl();
  ~RefreshControl() override;

  const char* className() const override { return "UIRefreshControl"; }

  bool isRefreshing() const { return refreshing_; }
  // Refreshing, with room kept, without value-changed (the caller started the reload).
  void beginRefreshing();
  void endRefreshing();

  void didMoveToSuperview() override;
  void willMoveToSuperview(View* newSuperview) override;
  void tintColorDidChange() override { updateLook(); }
  void layoutSubviews() override;

 private:
  friend class ScrollView;
  // From the scroll view.
  void scrollViewDidScroll();
  void scrollViewDidChangeInset();
  void scrollViewWillEndDragging();
  // Its frame along the scroll view's top and its ring as far as the content is pulled.
  void followPull();
  // How far the content is pulled down beyond its top.
  CGFloat pull() const;
  void keepRoom();
  void startTurning();
  void updateLook();

  ScrollView* scrollView_ = nullptr;  // the superview, when a scroll view
  bool refreshing_ = false;
  bool armed_ = true;  // a pull may start refreshing
  CGFloat room_ = 0;   // what it added to the scroll view's top inset
  bool turning_ = false;
  std::shared_ptr<CAShapeLayer> ring_;
};

}  // namespace sdk
