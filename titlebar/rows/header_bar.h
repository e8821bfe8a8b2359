// HeaderBar: a vertical stack of header rows over a frosted-glass background. Which rows
// it shows comes from its layout (a TitleBarLayout, declared here: the title bar's layouts
// derive from it) and three flags (minimized, landscape, edit mode).
// Whenever the layout or a flag changes, the bar works out which rows leave, stay and
// arrive, lays the new stack out top to bottom and moves to it through a
// TitleBarTransition, in one 0.3-second animation or at once; the bar's height follows
// the stack (the rows, their insets and the layout's bottom inset).
//
// Rows are never taken out of the bar: a leaving row is made transparent, moved out of
// the way and cut off from touches, and a returning row animates from where it was left.
//
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/view.h"
#include "titlebar/rows/header.h"
#include "toolkit/categories/gradient.h"
#include "toolkit/categories/incognito.h"
#include "toolkit/glass/backdrop_view.h"
#include "toolkit/glass/glass_view.h"

class HeaderBar;
class StatusHeader;
class TabStripHeader;
class TitleBarRoot;

using HeaderList = std::vector<std::shared_ptr<sdk::View>>;

// How long a change of rows takes when animated.
inline constexpr double kHeaderTransitionDuration = 0.3;

// One move of a bar from one stack of rows to another: the rows that leave, stay and
// arrive, the frame each row of the new stack gets and the bar's height after the move.
class TitleBarTransition {
 public:
  TitleBarTransition(const std::shared_ptr<HeaderBar>& bar, HeaderList removedHeaders, HeaderList updatedHeaders,
                     HeaderList addedHeaders);
  virtual ~TitleBarTransition() = default;

  void setFrame(const sdk::CGRect& frame, const sdk::View* header);
  // The recorded frame; the zero rectangle for a row not laid out in this move.
  sdk::CGRect frameForHeader(const sdk::View* header) const;
  // The bar's height after the move minus its height now.
  sdk::CGFloat barHeightDelta() const;

  // Arriving rows become transparent; a row never laid out before (zero width) takes its
  // frame at once, lays itself out and is moved up by the height change, so that it
  // slides down into place while the bar grows.
  virtual void prepare();
  // Every row and the bar to their end state: leaving rows transparent and moved down by
  // the height change, arriving rows opaque in place, staying rows in their new frames.
  virtual void apply();

  const HeaderList& removedHeaders() const { return removed_; }
  const HeaderList& updatedHeaders() const { return updated_; }
  const HeaderList& addedHeaders() const { return added_; }
  sdk::CGFloat barTargetHeight() const { return barTargetHeight_; }
  void setBarTargetHeight(sdk::CGFloat height) { barTargetHeight_ = height; }

 private:
  std::map<const sdk::View*, sdk::CGRect> frames_;
  std::weak_ptr<HeaderBar> bar_;
  HeaderList removed_;
  HeaderList updated_;
  HeaderList added_;
  sdk::CGFloat barTargetHeight_ = 0;
};

// What a bar asks of its layout: the rows of each state, the height they take, whether the
// phone's bottom bar and the progress bar show. The title bar's layouts (one per kind of
// page, titlebar/title_bar_layout.h) derive from it.
class TitleBarLayout {
 public:
  virtual ~TitleBarLayout() = default;

  // The rows of that state, top to bottom; none here.
  virtual HeaderList headersWhenMinimized(bool minimized, bool landscape, bool editMode);
  // The rows' present frame heights with the top and bottom of their insets, plus the
  // bottom inset.
  sdk::CGFloat heightWhenMinimized(bool minimized, bool landscape, bool editMode);
  // Full minus minimized height, edit mode off.
  sdk::CGFloat heightDeltaWhenLandscape(bool landscape);
  virtual bool bottomBarVisibleWhenMinimized(bool minimized, bool landscape);
  virtual bool isProgressBarVisible() const { return false; }
  // Below the last row: 4 points on the phone, none on a tablet.
  sdk::CGFloat bottomInset() const;

  // The rows every layout shares, made on first request; the tab-strip row is null on
  // the phone.
  static std::shared_ptr<StatusHeader> statusHeader();
  static std::shared_ptr<TabStripHeader> tabsHeader();
  // Forgets the shared rows, so that the next request makes them anew for the device
  // configured then. For tests: ResetTitleBarLayoutsForTesting (titlebar/title_bar_layout.h)
  // forgets them with the layouts.
  static void resetSharedRowsForTesting();

 protected:
  TitleBarLayout() = default;
};

// Makes the transition of a change; TitleBarTransition's own by default.
using TransitionClass = std::shared_ptr<TitleBarTransition> (*)(const std::shared_ptr<HeaderBar>& bar,
                                                                HeaderList removed, HeaderList updated,
                                                                HeaderList added);
std::shared_ptr<TitleBarTransition> MakeTitleBarTransition(const std::shared_ptr<HeaderBar>& bar, HeaderList removed,
                                                           HeaderList updated, HeaderList added);

class HeaderBar : public sdk::View, public zarvo::Incognito {
 public:
  // The glass behind everything, the backdrop over it holding a gradient at alpha 0.3;
  // no layout and no rows. The root is held weakly: it owns the view that holds the bar.
  // Without one (or once it is gone) every question to it answers the platform's zero and
  // every request to it does nothing.
  explicit HeaderBar(const sdk::CGRect& frame = sdk::CGRectZero, std::weak_ptr<TitleBarRoot> root = {});

  // The root the bar was made with; null without one. The bar hands it to its rows
  // (HeaderView::root()).
  std::shared_ptr<TitleBarRoot> root() const { return root_.lock(); }

  const char* className() const override { return "HeaderBar"; }

  TitleBarLayout* layout() const { return layout_; }
  // Stores the layout (the same one too), hands the bar's root to every row the layout can
  // show and recomputes the stack.
  void setLayout(TitleBarLayout* layout) { setLayout(layout, false); }
  virtual void setLayout(TitleBarLayout* layout, bool animated);

  bool isMinimized() const { return minimized_; }
  void setMinimized(bool minimized) { setMinimized(minimized, false); }
  // Each flag setter does nothing for the present value.
  void setMinimized(bool minimized, bool animated);
  bool isLandscape() const { return landscape_; }
  // Without animation.
  void setLandscape(bool landscape);
  bool isEditMode() const { return editMode_; }
  // Animated on the phone, at once on a tablet.
  void setEditMode(bool editMode);
  bool isIncognito() const override { return incognito_; }
  // The glass turns dark, and every row of the stack that has a private look follows.
  void setIncognito(bool incognito) override;

  // The new stack from the layout and the flags (none without a layout), then the move to
  // it, then the status bar's appearance.
  void updateLayoutAnimated(bool animated, TransitionClass transition = MakeTitleBarTransition);
  void changeHeaders(const HeaderList& oldHeaders, const HeaderList& newHeaders, TransitionClass transition,
                     bool animated);
  // On the phone's root view with its bars shown: the bottom bar shows as the layout says
  // for the bar's minimized flag and the root view's orientation.
  void updateBottomBar();

  // Hooks for each row that enters or leaves the stack; nothing here.
  virtual void willAddHeader(const std::shared_ptr<sdk::View>& header);
  virtual void willRemoveHeader(const std::shared_ptr<sdk::View>& header);

  // A visible row's masked views are masked off the backdrop while it lies in the bar.
  void didAddSubview(sdk::View* subview) override;
  void willRemoveSubview(sdk::View* subview) override;

  // Any row of the stack is animating.
  bool isAnimating() const;
  // No layout yet, or the stack holds the status row.
  bool isStatusBarVisible() const;

  const HeaderList& currentHeaders() const { return currentHeaders_; }
  const std::shared_ptr<zarvo::BackdropView>& backdrop() const { return backdrop_; }
  const std::shared_ptr<zarvo::GlassView>& glass() const { return glass_; }
  const std::shared_ptr<Gradient>& gradient() const { return gradient_; }

 private:
  HeaderList currentHeaders_;
  std::shared_ptr<sdk::View> statusHeader_;
  bool incognito_ = false;
  bool minimized_ = false;
  bool editMode_ = false;
  bool landscape_ = false;
  std::shared_ptr<zarvo::BackdropView> backdrop_;
  std::shared_ptr<zarvo::GlassView> glass_;
  std::shared_ptr<Gradient> gradient_;
  TitleBarLayout* layout_ = nullptr;
  std::weak_ptr<TitleBarRoot> root_;
};
