// BackdropView: a background layer that must not show behind certain views lying over it.
// It keeps a list of such views (the masked views) and keeps its layer mask cut so that
// the backdrop is hidden exactly where a masked view is visible.
//
// The mask is an even-odd shape: one rectangle per visible masked view, then the
// backdrop's bounds. Where two masked views overlap the backdrop shows again. It is
// recomputed on every registration change, on every change of a registered view's frame,
// hidden state or alpha, and on every new frame of the backdrop; a masked view moved with
// its superview (its own frame unchanged) is not noticed.
//
// Never takes touches. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/view.h"

namespace zarvo {

class BackdropView : public sdk::View {
 public:
  explicit BackdropView(const sdk::CGRect& frame = sdk::CGRectZero);
  ~BackdropView() override;

  const char* className() const override { return "BackdropView"; }

  // Nothing for a null or an already registered view.
  void maskView(const std::shared_ptr<sdk::View>& view);
  // Nothing for a null or an unregistered view.
  void unmaskView(const std::shared_ptr<sdk::View>& view);
  void maskViews(const std::vector<std::shared_ptr<sdk::View>>& views);
  void unmaskViews(const std::vector<std::shared_ptr<sdk::View>>& views);

  void setFrame(const sdk::CGRect& frame) override;
  void updateMask();

  const std::vector<std::shared_ptr<sdk::View>>& maskedViews() const { return maskedViews_; }

 private:
  std::vector<std::shared_ptr<sdk::View>> maskedViews_;
};

}  // namespace zarvo
