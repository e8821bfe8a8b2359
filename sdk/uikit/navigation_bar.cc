/*
 * Keeps a stack of items and draws the top one as a bar: back button and left items, title, right
 * items. Stack changes, and changes to the top item or the one below it, end in showTopItem, which
 * throws away the old item views, builds new ones and asks for layout; layoutSubviews then places
 * them from the sides inward, giving the title what is left. Bar and items are tied by the item's
 * raw bar_ pointer, set when the item enters the stack and cleared when it leaves or the bar dies.
 * Background and shadow are separate views that outlive these rebuilds.
 */
#include "sdk/uikit/navigation_bar.h"

#include <algorithm>
#include <cmath>

#include "sdk/foundation/log.h"
#include "sdk/text/font.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/metrics.h"
#include "sdk/uikit/screen.h"

namespace sdk {
namespace {

constexpr CGFloat kTitleSize = 17;

// Shows the bar's item views; lets touches between them through to the bar.
class BarContents : public View {
 public:
  // A hit on the container itself becomes no hit, so only its subviews take touches. It covers the
  // whole bar and would otherwise swallow them.
  View* hitTest(CGPoint point, Event* event) override {
    View* hit = View::hitTest(point, event);
    return hit == this ? nullptr : hit;
  }
};

}  // namespace

// --- NavigationItem ---

NavigationItem::NavigationItem(const std::string& title) : title_(title) {}

// Only the top two items affect what is drawn, so a change deeper in the stack does nothing now;
// it is read when a later pop brings the item up. An item in no bar just stores its values.
void NavigationItem::changed(bool animated) {
  if (bar_ && bar_->topItem() == this) bar_->showTopItem(animated);
  // The item below the top one titles the back button.
  if (bar_ && bar_->backItem() == this) bar_->showTopItem(false);
}

void NavigationItem::setTitle(const std::string& title) {
  title_ = title;
  changed(false);
}

void NavigationItem::setTitleView(std::shared_ptr<View> view) {
  titleView_ = std::move(view);
  changed(false);
}

void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) {
  backBarButtonItem_ = std::move(item);
  changed(false);
}

void NavigationItem::setHidesBackButton(bool hides, bool animated) {
  hidesBackButton_ = hides;
  changed(animated);
}

std::shared_ptr<BarButtonItem> NavigationItem::leftBarButtonItem() const { return left_.empty() ? nullptr : left_[0]; }

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated) {
  // Null becomes an empty list, not a list holding null: the bar dereferences each entry when it
  // builds and lays out, and an empty list is also what lets the back button appear.
  setLeftBarButtonItems(item ? std::vector<std::shared_ptr<BarButtonItem>>{std::move(item)}
                             : std::vector<std::shared_ptr<BarButtonItem>>{},
                        animated);
}

void NavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated) {
  left_ = std::move(items);
  changed(animated);
}

std::shared_ptr<BarButtonItem> NavigationItem::rightBarButtonItem() const {
  return right_.empty() ? nullptr : right_[0];
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated) {
  setRightBarButtonItems(item ? std::vector<std::shared_ptr<BarButtonItem>>{std::move(item)}
                              : std::vector<std::shared_ptr<BarButtonItem>>{},
                         animated);
}

void NavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated) {
  right_ = std::move(items);
  changed(animated);
}

void NavigationItem::setLeftItemsSupplementBackButton(bool supplement) {
  supplementBackButton_ = supplement;
  changed(false);
}

// --- NavigationBar ---

NavigationBar::NavigationBar(const CGRect& frame) : View(frame) {
  background_ = std::make_shared<ImageView>();
  addSubview(background_);
  shadow_ = std::make_shared<ImageView>();
  addSubview(shadow_);
  contents_ = std::make_shared<BarContents>();
  addSubview(contents_);
  // Needs the background and shadow views made above. The contents stay an empty container until
  // the first showTopItem, which inserts its replacement relative to it and so relies on it being
  // there.
  updateLooks();
}

NavigationBar::~NavigationBar() {
  // Items are shared and may outlive the bar; without this a later setTitle would call into a
  // destroyed bar.
  for (const auto& item : items_) item->bar_ = nullptr;
}

void NavigationBar::adopt(const std::shared_ptr<NavigationItem>& item) { item->bar_ = this; }

void NavigationBar::release(NavigationItem* item) {
  // The check leaves alone an item that is now tied to a different bar.
  if (item->bar_ == this) item->bar_ = nullptr;
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated) {
  CheckMainThread("NavigationBar::setItems");
  // The whole list is checked before anything is touched, so one bad entry leaves the old stack
  // intact. Items already in this bar are accepted, which allows reordering or trimming the stack.
  for (const auto& item : items) {
    if (!item || (item->bar_ && item->bar_ != this)) {
      Log::write("UINavigationBar: an item that is in another bar (or none) cannot be set; the items stay");
      return;
    }
  }
  NavigationItem* oldTop = topItem();
  // Release comes before adopt: an item in both the old and new lists would otherwise end with a
  // null bar_ and stop updating the bar.
  for (const auto& item : items_) release(item.get());
  items_ = std::move(items);
  for (const auto& item : items_) adopt(item);
  // With the same item still on top there is nothing to fade between, so the rebuild is immediate;
  // it is still needed because the item below, and so the back button, may differ.
  showTopItem(animated && topItem() != oldTop);
}

void NavigationBar::pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated) {
  CheckMainThread("NavigationBar::pushNavigationItem");
  if (!item || item->bar_) {
    Log::write("UINavigationBar: an item that is in a bar already cannot be pushed");
    return;
  }
  // The strong reference keeps the delegate alive from the question to the notification, even if
  // its owner drops it in between.
  std::shared_ptr<NavigationBarDelegate> d = delegate();
  if (d && !d->navigationBarShouldPushItem(this, item.get())) return;
  adopt(item);
  items_.push_back(item);
  showTopItem(animated);
  if (d) d->navigationBarDidPushItem(this, item.get());
}

std::shared_ptr<NavigationItem> NavigationBar::popNavigationItemAnimated(bool animated) {
  CheckMainThread("NavigationBar::popNavigationItemAnimated");
  if (items_.empty()) return nullptr;
  // Holds the item through the delegate calls and past its removal from the stack, so it can be
  // compared, reported and returned.
  std::shared_ptr<NavigationItem> top = items_.back();
  std::shared_ptr<NavigationBarDelegate> d = delegate();
  if (d && !d->navigationBarShouldPopItem(this, top.get())) return nullptr;
  // The delegate may have changed the items meanwhile: what it left stands.
  if (items_.empty() || items_.back() != top) return nullptr;
  items_.pop_back();
  release(top.get());
  showTopItem(animated);
  if (d) d->navigationBarDidPopItem(this, top.get());
  return top;
}

void NavigationBar::backTapped() {
  // Keeps the last item in place: popNavigationItemAnimated itself turns down only an empty stack
  // or a delegate's refusal.
  if (backItem()) popNavigationItemAnimated(true);
}

void NavigationBar::setBarStyle(BarStyle style) {
  barStyle_ = style;
  updateLooks();
  // The default title colour depends on the style and is set when the label is built, so the label
  // must be rebuilt too.
  showTopItem(false);
}

void NavigationBar::setTranslucent(bool translucent) {
  translucent_ = translucent;
  updateLooks();
}

void NavigationBar::setBarTintColor(std::shared_ptr<Color> color) {
  barTintColor_ = std::move(color);
  updateLooks();
}

void NavigationBar::setBackgroundImage(std::shared_ptr<Image> image) {
  backgroundImage_ = std::move(image);
  updateLooks();
}

void NavigationBar::setShadowImage(std::shared_ptr<Image> image) {
  shadowImage_ = std::move(image);
  updateLooks();
}

void NavigationBar::setTitleTextAttributes(TitleTextAttributes attributes) {
  titleAttributes_ = std::move(attributes);
  showTopItem(false);
}

void NavigationBar::updateLooks() {
  auto* background = static_cast<ImageView*>(background_.get());
  if (backgroundImage_) {
    background->setImage(backgroundImage_);
    background->setBackgroundColor(nullptr);
  } else {
    background->setImage(nullptr);
    background->setBackgroundColor(BarBackgroundColor(barStyle_, barTintColor_));
  }
  // An image is drawn at full opacity whatever the translucency; only the plain colour follows
  // translucent_.
  background->setAlpha(backgroundImage_ ? 1 : BarBackgroundAlpha(translucent_));
  auto* shadow = static_cast<ImageView*>(shadow_.get());
  shadow->setImage(shadowImage_);
  shadow->setBackgroundColor(shadowImage_ ? nullptr : Color::colorWithWhiteAlpha(0, 0.3));
}

void NavigationBar::showTopItem(bool animated) {
  // The old contents fade out while the new ones fade in.
  std::shared_ptr<View> old = contents_;
  contents_ = std::make_shared<BarContents>();
  // Placed directly above the old contents, the new ones keep their position over the background
  // and shadow.
  insertSubviewAboveSubview(contents_, old.get());
  // The outgoing button may stay on screen while it fades; without its target a tap on it cannot
  // pop a second item.
  if (backButton_) backButton_->removeTarget(this, ControlEventTouchUpInside);
  backButton_ = nullptr;
  titleLabel_ = nullptr;
  if (animated) {
    contents_->setAlpha(0);
    std::shared_ptr<View> incoming = contents_;
    View::animateWithDuration(
        kNavigationBarMoveDuration,
        [incoming, old] {
          incoming->setAlpha(1);
          old->setAlpha(0);
        },
        [old](bool) { old->removeFromSuperview(); });
  } else {
    old->removeFromSuperview();
  }
  NavigationItem* top = topItem();
  if (!top) {
    setNeedsLayout();
    return;
  }
  // The handler stays with the item after it leaves the stack, so it holds the bar weakly: it
  // neither keeps the bar alive nor touches it once gone.
  std::weak_ptr<View> weakBar = weak_from_this();
  auto relayout = [weakBar] {
    if (std::shared_ptr<View> bar = weakBar.lock()) bar->setNeedsLayout();
  };
  NavigationItem* below = backItem();
  if (below && !top->hidesBackButton() && (top->left_.empty() || top->supplementBackButton_)) {
    // A back item's title wins even when empty. With the item below titled "Inbox" and a back item
    // titled "", the button reads "Back", not "Inbox".
    std::string title = below->backBarButtonItem() ? below->backBarButtonItem()->title() : below->title();
    if (title.empty()) title = "Back";
    backButton_ = std::make_shared<Button>(CGRectZero, ButtonType::System);
    backButton_->setTitleForState(title, ControlStateNormal);
    TitleTextAttributes looks = BarButtonItem::titleTextAttributesWhenContainedIn(className());
    backButton_->titleLabel()->setFont(looks.font ? looks.font : Font::systemFontOfSize(kTitleSize));
    backButton_->setTitleColorForState(looks.color, ControlStateNormal);
    CGSize fit = backButton_->sizeThatFits(CGSizeZero);
    // Rounded up to whole points so a fraction is not cut from the text: a fit of 41.3 wide
    // becomes 42. layoutSubviews takes the button's size from these bounds.
    backButton_->setBounds(CGRectMake(0, 0, std::ceil(fit.width), std::ceil(fit.height)));
    backButton_->addTarget(
        this, [this](Control*) { backTapped(); }, ControlEventTouchUpInside);
    contents_->addSubview(backButton_);
  }
  for (const auto* side : {&top->left_, &top->right_}) {
    for (const auto& item : *side) {
      item->setChangeHandler(relayout);
      item->setBarClassName(className());
      if (std::shared_ptr<View> v = item->view()) contents_->addSubview(v);
    }
  }
  if (top->titleView()) {
    contents_->addSubview(top->titleView());
  } else {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setText(top->title());
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setFont(titleAttributes_.font ? titleAttributes_.font : Font::boldSystemFontOfSize(kTitleSize));
    std::shared_ptr<Color> colour = titleAttributes_.color;
    if (!colour) colour = barStyle_ == BarStyle::Black ? Color::whiteColor() : Color::blackColor();
    titleLabel_->setTextColor(colour);
    contents_->addSubview(titleLabel_);
  }
  setNeedsLayout();
  layoutIfNeeded();
}

CGSize NavigationBar::sizeThatFits(CGSize size) const { return {size.width, metrics::kBarHeight}; }

void NavigationBar::layoutSubviews() {
  CGRect b = bounds();
  background_->setFrame(b);
  // The line sits just below the bar's bounds and is one device pixel thick: 0.5 points at scale
  // 2. The lower limit of 1 keeps a scale of 0 from dividing by zero.
  shadow_->setFrame(
      CGRectMake(0, b.size.height, b.size.width, 1 / std::max<CGFloat>(1, Screen::mainScreen()->scale())));
  contents_->setFrame(b);
  NavigationItem* top = topItem();
  if (!top) return;
  // Left: the back button, then the left items.
  CGFloat left = CGRectGetMinX(b);
  if (backButton_) {
    CGSize size = backButton_->bounds().size;
    backButton_->setFrame(
        CGRectMake(kBarEdgeMargin, std::round((b.size.height - size.height) / 2), size.width, size.height));
    left = CGRectGetMaxX(backButton_->frame()) + kBarItemSpacing - kBarEdgeMargin;
  }
  // The same condition under which showTopItem allows a back button beside left items. In each
  // branch left ends as the edge from which the title's room is measured.
  if (!top->left_.empty() && (!backButton_ || top->supplementBackButton_))
    left = LayOutBarItems(top->left_, CGRectMake(left, 0, b.size.width - left, b.size.height));
  else if (backButton_)
    left = CGRectGetMaxX(backButton_->frame());
  else
    left = 0;
  // Right: the first item rightmost.
  CGFloat right = b.size.width - kBarEdgeMargin;
  bool any = false;
  // Walks leftward, with right as the left edge of what is placed so far. For widths 40 and 30,
  // the first fills the 40 points up to the margin and the second the 30 points ending one
  // kBarItemSpacing before it. A fixed space only moves the edge.
  for (const auto& item : top->right_) {
    if (any) right -= kBarItemSpacing;
    any = true;
    if (item->isFixedSpace()) {
      right -= item->width();
    } else if (std::shared_ptr<View> v = item->view()) {
      CGSize size = v->bounds().size;
      right -= size.width;
      v->setFrame(
          CGRectMake(std::round(right), std::round((b.size.height - size.height) / 2), size.width, size.height));
    }
  }
  // With no right items the margin is given back, so the title may use the room up to the bar's
  // end less one spacing.
  if (!any) right = b.size.width;
  // The title: centred on the bar, or moved into the room the sides leave.
  View* title = top->titleView() ? top->titleView().get() : titleLabel_.get();
  CGFloat minX = left + kBarItemSpacing, maxX = right - kBarItemSpacing;
  // A label is measured from its text, while a title view keeps the size it was given; below, its
  // width may be cut to the room but its height stays.
  CGSize size = titleLabel_ ? titleLabel_->sizeThatFits(CGSizeZero) : title->bounds().size;
  size.width = std::min(std::ceil(size.width), std::max<CGFloat>(0, maxX - minX));
  size.height = titleLabel_ ? std::min(std::ceil(size.height), b.size.height) : size.height;
  // On a 320 wide bar with minX 120 and maxX 300, a title 100 wide would centre at 110 and is
  // moved to 120; one 200 wide is first cut to 180 and also starts at 120. The inner max keeps the
  // upper bound from falling below minX, which std::clamp requires, when the sides leave no room.
  CGFloat x = std::clamp(b.size.width / 2 - size.width / 2, minX, std::max(minX, maxX - size.width));
  title->setFrame(CGRectMake(std::round(x), std::round((b.size.height - size.height) / 2), size.width, size.height));
}

}  // namespace sdk
