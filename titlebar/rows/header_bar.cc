/*
 * Computes which rows a bar shows and moves it from one stack to the next. A setter stores its
 * flag or layout and calls updateLayoutAnimated(), which asks the layout for the new rows and
 * hands old and new to changeHeaders(). That sorts them into leaving, staying and arriving,
 * records a frame for each new row in a transition, then runs prepare() followed by apply(), the
 * latter inside an animation if asked. Layouts share the status and tab-strip rows, so the same
 * view can stay in place when a bar changes layout.
 */
#include "titlebar/rows/header_bar.h"

#include <algorithm>
#include <utility>

#include "sdk/uikit/device.h"
#include "titlebar/rows/title_bar_headers.h"
#include "titlebar/rows/title_bar_root.h"
#include "toolkit/categories/view_zarvo.h"

namespace {

bool IsPhone() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Phone; }

bool Contains(const HeaderList& list, const std::shared_ptr<sdk::View>& view) {
  return std::find(list.begin(), list.end(), view) != list.end();
}

// The list with every row once, at its first place.
HeaderList Ordered(const HeaderList& list) {
  // Membership tests and the division into leaving, staying and arriving rows rely on this: a
  // repeated row would be laid out twice and take up height twice. Null entries are dropped.
  HeaderList out;
  for (const auto& view : list)
    if (view && !Contains(out, view)) out.push_back(view);
  return out;
}

void SetAnimating(const std::shared_ptr<sdk::View>& view, bool animating) {
  if (Header* header = AsHeader(view.get())) header->setAnimating(animating);
}

sdk::EdgeInsets InsetsOf(const std::shared_ptr<sdk::View>& view) {
  Header* header = AsHeader(view.get());
  return header ? header->headerInsets() : sdk::EdgeInsetsZero;
}

bool IsVisible(const sdk::View& view) { return !view.isHidden() && view.alpha() > 0; }

// The rows every layout shares.
struct SharedRows {
  std::shared_ptr<StatusHeader> status;
  std::shared_ptr<TabStripHeader> tabs;
};

SharedRows& Shared() {
  // Allocated once and never deleted, so the shared views are not destroyed during static
  // destruction at exit.
  static SharedRows* rows = new SharedRows();
  return *rows;
}

}  // namespace

// --- TitleBarLayout ---

HeaderList TitleBarLayout::headersWhenMinimized(bool, bool, bool) { return {}; }

sdk::CGFloat TitleBarLayout::heightWhenMinimized(bool minimized, bool landscape, bool editMode) {
  // Reads the rows' current heights without laying anything out. On the phone, rows of 20 and 44
  // without insets give 20 + 44 + 4 = 68; a state with no rows still gives 4. Rows must not be
  // null here, as each is dereferenced.
  sdk::CGFloat height = 0;
  for (const auto& row : headersWhenMinimized(minimized, landscape, editMode)) {
    const sdk::EdgeInsets insets = InsetsOf(row);
    height += row->frame().size.height + insets.top + insets.bottom;
  }
  return height + bottomInset();
}

sdk::CGFloat TitleBarLayout::heightDeltaWhenLandscape(bool landscape) {
  // The bottom inset is in both terms and cancels out, so only the rows and their insets count: 68
  // full and 24 minimized give 44.
  return heightWhenMinimized(false, landscape, false) - heightWhenMinimized(true, landscape, false);
}

bool TitleBarLayout::bottomBarVisibleWhenMinimized(bool, bool) { return true; }

sdk::CGFloat TitleBarLayout::bottomInset() const { return IsPhone() ? 4.0 : 0.0; }

std::shared_ptr<StatusHeader> TitleBarLayout::statusHeader() {
  SharedRows& shared = Shared();
  if (!shared.status) shared.status = std::make_shared<StatusHeader>();
  return shared.status;
}

std::shared_ptr<TabStripHeader> TitleBarLayout::tabsHeader() {
  if (IsPhone()) return nullptr;
  SharedRows& shared = Shared();
  if (!shared.tabs) shared.tabs = std::make_shared<TabStripHeader>();
  return shared.tabs;
}

void TitleBarLayout::resetSharedRowsForTesting() { Shared() = SharedRows(); }

// --- TitleBarTransition ---

TitleBarTransition::TitleBarTransition(const std::shared_ptr<HeaderBar>& bar, HeaderList removedHeaders,
                                       HeaderList updatedHeaders, HeaderList addedHeaders)
    : bar_(bar),
      removed_(std::move(removedHeaders)),
      updated_(std::move(updatedHeaders)),
      added_(std::move(addedHeaders)) {}

std::shared_ptr<TitleBarTransition> MakeTitleBarTransition(const std::shared_ptr<HeaderBar>& bar, HeaderList removed,
                                                           HeaderList updated, HeaderList added) {
  return std::make_shared<TitleBarTransition>(bar, std::move(removed), std::move(updated), std::move(added));
}

void TitleBarTransition::setFrame(const sdk::CGRect& frame, const sdk::View* header) { frames_[header] = frame; }

sdk::CGRect TitleBarTransition::frameForHeader(const sdk::View* header) const {
  auto it = frames_.find(header);
  return it == frames_.end() ? sdk::CGRectZero : it->second;
}

sdk::CGFloat TitleBarTransition::barHeightDelta() const {
  std::shared_ptr<HeaderBar> bar = bar_.lock();
  // Depends on the bar's present frame, so the result becomes zero once apply() has set the target
  // height. Going from 68 to 48 gives -20; a growing bar gives a positive value.
  return barTargetHeight_ - (bar ? bar->frame().size.height : 0);
}

void TitleBarTransition::prepare() {
  for (const auto& row : added_) {
    row->setAlpha(0);
    // Zero width marks a row that was never laid out. A row with a width keeps the frame and
    // transform it was left with, so its return starts from there. The new row's starting place is
    // set without animation, so that an enclosing animation does not make it travel there from an
    // empty frame.
    if (row->frame().size.width != 0) continue;
    sdk::View::performWithoutAnimation([&] {
      row->setTransform(sdk::CGAffineTransformIdentity);
      row->setFrame(frameForHeader(row.get()));
      zarvo::layoutNow(*row);
      row->setTransform(sdk::CGAffineTransformMakeTranslation(0, -barHeightDelta()));
    });
  }
}

void TitleBarTransition::apply() {
  // Taken once, before the bar's height is changed on the last line; read after that it would be
  // zero and leaving rows would not move.
  const sdk::CGFloat delta = barHeightDelta();
  for (const auto& row : removed_) {
    row->setAlpha(0);
    row->setTransform(sdk::CGAffineTransformMakeTranslation(0, delta));
  }
  for (const auto& row : added_) {
    row->setAlpha(1.0);
    // Clears the offset left by prepare() or by an earlier departure before the final frame is
    // assigned.
    row->setTransform(sdk::CGAffineTransformIdentity);
    row->setFrame(frameForHeader(row.get()));
  }
  for (const auto& row : updated_) row->setFrame(frameForHeader(row.get()));
  if (std::shared_ptr<HeaderBar> bar = bar_.lock()) zarvo::setFrameHeight(*bar, barTargetHeight_);
}

// --- HeaderBar ---

HeaderBar::HeaderBar(const sdk::CGRect& frame, std::weak_ptr<TitleBarRoot> root)
    : sdk::View(frame), root_(std::move(root)) {
  // Glass goes lowest and the backdrop directly above it, both following the bar's size. Rows are
  // added later and so lie over them.
  const unsigned flexible = sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight;
  glass_ = zarvo::GlassView::create(bounds());
  glass_->setAutoresizingMask(flexible);
  insertSubviewAtIndex(glass_, 0);
  backdrop_ = std::make_shared<zarvo::BackdropView>(bounds());
  backdrop_->setAutoresizingMask(flexible);
  insertSubviewAboveSubview(backdrop_, glass_.get());
  gradient_ = std::make_shared<Gradient>(bounds());
  gradient_->setAutoresizingMask(flexible);
  gradient_->setAlpha(0.3);
  backdrop_->addSubview(gradient_);
}

void HeaderBar::setLayout(TitleBarLayout* layout, bool animated) {
  // Only a plain pointer is kept, and later flag changes use it again, so the layout must outlive
  // its use by this bar.
  layout_ = layout;
  // Every row the layout can show gets the bar's root now, not only once it enters the
  // bar: the root view asks the layout the heights of states the bar has not shown yet.
  if (layout)
    for (bool minimized : {false, true})
      for (bool landscape : {false, true})
        for (bool editMode : {false, true})
          for (const auto& row : layout->headersWhenMinimized(minimized, landscape, editMode))
            if (auto* view = dynamic_cast<HeaderView*>(row.get())) view->setRoot(root_);
  updateLayoutAnimated(animated);
}

void HeaderBar::setMinimized(bool minimized, bool animated) {
  if (minimized == minimized_) return;
  minimized_ = minimized;
  updateLayoutAnimated(animated);
}

void HeaderBar::setLandscape(bool landscape) {
  if (landscape == landscape_) return;
  landscape_ = landscape;
  updateLayoutAnimated(false);
}

void HeaderBar::setEditMode(bool editMode) {
  if (editMode == editMode_) return;
  editMode_ = editMode;
  updateLayoutAnimated(IsPhone());
}

void HeaderBar::setIncognito(bool incognito) {
  if (incognito == incognito_) return;
  incognito_ = incognito;
  glass_->setDark(incognito);
  for (const auto& row : currentHeaders_)
    if (auto* listener = dynamic_cast<zarvo::Incognito*>(row.get())) listener->setIncognito(incognito);
}

void HeaderBar::updateLayoutAnimated(bool animated, TransitionClass transition) {
  HeaderList newHeaders =
      layout_ ? Ordered(layout_->headersWhenMinimized(minimized_, landscape_, editMode_)) : HeaderList();
  HeaderList oldHeaders = Ordered(currentHeaders_);
  // changeHeaders() appends every row of the new stack to this list, so it must start empty or
  // staying rows would be listed twice. The old stack has been copied by now.
  currentHeaders_.clear();
  changeHeaders(oldHeaders, newHeaders, transition, animated);
  if (std::shared_ptr<TitleBarRoot> root = root_.lock()) root->setNeedsStatusBarAppearanceUpdate();
}

void HeaderBar::changeHeaders(const HeaderList& oldHeaders, const HeaderList& newHeaders, TransitionClass transition,
                              bool animated) {
  HeaderList removed, updated, added;
  for (const auto& row : oldHeaders) {
    SetAnimating(row, animated);
    if (Contains(newHeaders, row)) {
      updated.push_back(row);
      continue;
    }
    if (dynamic_cast<StatusHeader*>(row.get())) statusHeader_ = nullptr;
    willRemoveHeader(row);
    // The row stays a subview, merely transparent after apply(), so touches have to be switched
    // off here; they come back on when it arrives again.
    row->setUserInteractionEnabled(false);
    removed.push_back(row);
  }
  for (const auto& row : newHeaders) {
    if (Contains(updated, row)) continue;
    SetAnimating(row, animated);
    added.push_back(row);
  }

  auto self = std::static_pointer_cast<HeaderBar>(shared_from_this());
  std::shared_ptr<TitleBarTransition> change = transition(self, removed, updated, added);

  // Each row keeps its own height and gets the width left by its insets. In a bar 320 wide, a
  // 20-high row without insets gets (0, 0, 320, 20). A 44-high row with insets of 2 above and
  // below and 8 at each side then gets (8, 22, 304, 44), leaving y at 68; the phone's bottom inset
  // makes the target height 72.
  const sdk::CGFloat width = bounds().size.width;
  sdk::CGFloat y = 0;
  for (const auto& row : newHeaders) {
    if (!Contains(oldHeaders, row)) {
      if (dynamic_cast<StatusHeader*>(row.get())) statusHeader_ = row;
      row->setUserInteractionEnabled(true);
      willAddHeader(row);
    }
    const sdk::CGFloat h = row->frame().size.height;
    const sdk::EdgeInsets insets = InsetsOf(row);
    change->setFrame(sdk::CGRectMake(insets.left, y + insets.top, width - insets.left - insets.right, h), row.get());
    row->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth);
    addSubview(row);
    currentHeaders_.push_back(row);
    y += insets.top + h + insets.bottom;
  }
  change->setBarTargetHeight(y + (layout_ ? layout_->bottomInset() : 0));
  // Runs after all frames and the target height are recorded, since it reads both, and before the
  // animation, so that arriving rows have their starting state.
  change->prepare();

  // Laying out at once inside the body lets changes to nested views join the same animation.
  // Capturing self keeps the bar alive, as the transition holds it only weakly.
  auto body = [self, change] {
    change->apply();
    self->updateBottomBar();
    zarvo::layoutNow(*self);
  };
  if (!animated) {
    body();
    return;
  }
  sdk::View::animateWithDuration(
      kHeaderTransitionDuration, 0,
      sdk::ViewAnimationOptionBeginFromCurrentState | sdk::ViewAnimationOptionAllowAnimatedContent, body,
      [change](bool) {
        // Leaving rows are included because they are no longer in currentHeaders_ but had their
        // flag raised too.
        for (const HeaderList* list : {&change->removedHeaders(), &change->updatedHeaders(), &change->addedHeaders()})
          for (const auto& row : *list) SetAnimating(row, false);
      });
}

void HeaderBar::updateBottomBar() {
  std::shared_ptr<TitleBarRoot> root = root_.lock();
  // While the root has its bars hidden, the layout's wish is not applied, so a change of rows
  // cannot bring the bottom bar back.
  if (!root || !root->isPhoneRootView() || root->barsHidden() || !layout_) return;
  root->setBottomBarHidden(!layout_->bottomBarVisibleWhenMinimized(minimized_, root->isLandscape()));
}

void HeaderBar::willAddHeader(const std::shared_ptr<sdk::View>&) {}
void HeaderBar::willRemoveHeader(const std::shared_ptr<sdk::View>&) {}

void HeaderBar::didAddSubview(sdk::View* subview) {
  Header* header = AsHeader(subview);
  if (header && IsVisible(*subview)) {
    HeaderList masked = header->maskedViews();
    if (!masked.empty()) backdrop_->maskViews(masked);
  }
}

void HeaderBar::willRemoveSubview(sdk::View* subview) {
  Header* header = AsHeader(subview);
  if (header && IsVisible(*subview)) {
    HeaderList masked = header->maskedViews();
    if (!masked.empty()) backdrop_->unmaskViews(masked);
  }
}

bool HeaderBar::isAnimating() const {
  // Looks only at the present stack; rows on their way out do not count, even while they fade.
  return std::any_of(currentHeaders_.begin(), currentHeaders_.end(), [](const std::shared_ptr<sdk::View>& row) {
    Header* header = AsHeader(row.get());
    return header && header->isAnimating();
  });
}

bool HeaderBar::isStatusBarVisible() const { return !layout_ || statusHeader_ != nullptr; }
