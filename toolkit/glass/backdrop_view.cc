/*
 * Keeps a layer mask in step with a list of other views by observing them. Registering a view
 * stores it and hooks the same callback to each observed key; callbacks, list changes and new
 * frames all end in updateMask, which rebuilds the mask from scratch. The list owns its views, so
 * a registered view lives at least until it is unmasked or the backdrop goes.
 */
#include "toolkit/glass/backdrop_view.h"

#include <algorithm>

#include "sdk/graphics/cg_path.h"
#include "sdk/uikit/shape_layer.h"

namespace zarvo {

namespace {
constexpr const char* kObservedKeys[] = {"frame", "hidden", "alpha"};
}  // namespace

BackdropView::BackdropView(const sdk::CGRect& frame) : sdk::View(frame) { setUserInteractionEnabled(false); }

// The callbacks capture a bare this, so they are unhooked before the object goes.
BackdropView::~BackdropView() {
  for (const auto& view : maskedViews_)
    for (const char* key : kObservedKeys) view->removeObserver(this, key);
}

void BackdropView::maskView(const std::shared_ptr<sdk::View>& view) {
  if (!view || std::find(maskedViews_.begin(), maskedViews_.end(), view) != maskedViews_.end()) return;
  maskedViews_.push_back(view);
  for (const char* key : kObservedKeys) view->addObserver(this, key, [this] { updateMask(); });
  updateMask();
}

void BackdropView::unmaskView(const std::shared_ptr<sdk::View>& view) {
  auto it = std::find(maskedViews_.begin(), maskedViews_.end(), view);
  if (!view || it == maskedViews_.end()) return;
  maskedViews_.erase(it);
  for (const char* key : kObservedKeys) view->removeObserver(this, key);
  updateMask();
}

void BackdropView::maskViews(const std::vector<std::shared_ptr<sdk::View>>& views) {
  for (const auto& view : views) maskView(view);
}

void BackdropView::unmaskViews(const std::vector<std::shared_ptr<sdk::View>>& views) {
  for (const auto& view : views) unmaskView(view);
}

void BackdropView::setFrame(const sdk::CGRect& frame) {
  // The base call comes first because updateMask reads the new bounds.
  sdk::View::setFrame(frame);
  updateMask();
}

void BackdropView::updateMask() {
  sdk::CGPath path;
  bool any = false;
  for (const auto& view : maskedViews_) {
    if (view->isHidden() || view->alpha() <= 0) continue;
    path.addRect(view->convertRectToView(view->bounds(), this));
    any = true;
  }
  if (!any) {
    layer()->setMask(nullptr);
    return;
  }
  // A point in one hole lies in two rectangles, an even count, and stays unpainted; elsewhere in
  // the bounds the count is one.
  path.addRect(bounds());
  auto mask = std::make_shared<sdk::CAShapeLayer>();
  mask->setFillRule(sdk::kCAFillRuleEvenOdd);
  mask->setPath(std::make_shared<sdk::CGPath>(std::move(path)));
  layer()->setMask(std::move(mask));
}

}  // namespace zarvo
