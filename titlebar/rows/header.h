// The rows of the title bar: the protocol every row adopts (Header), the base class of
// most rows (HeaderView), and the protocol of the rows that show the page's URL, title or
// security state (BrowserMetadataListener).
//
// A row is made once and reused: a layout keeps its rows, and a row that leaves the bar
// stays in it, transparent and without touches, until it returns.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/view.h"
#include "tabs/content_host.h"

class HeaderBar;
class TitleBarRoot;

class Header {
 public:
  virtual ~Header() = default;
  // Set by the bar for the length of a change of rows; false at rest.
  virtual bool isAnimating() const = 0;
  virtual void setAnimating(bool animating) = 0;
  // Space kept above, left of, below and right of the row.
  virtual sdk::EdgeInsets headerInsets() const { return sdk::EdgeInsetsZero; }
  // Views the bar's backdrop must not cover while the row is visible; none here.
  virtual std::vector<std::shared_ptr<sdk::View>> maskedViews() const { return {}; }
};

// The row of a view, or null for a view that is no row.
Header* AsHeader(sdk::View* view);

// The root of the row the view lies in (the view may be the row itself): what the row's
// views ask of the root view and its controller. Null while the view lies in no row or the
// row has no root.
std::shared_ptr<TitleBarRoot> RootOfRowHolding(const sdk::View& view);

class HeaderView : public sdk::View, public Header {
 public:
  explicit HeaderView(const sdk::CGRect& frame = sdk::CGRectZero) : sdk::View(frame) {}

  const char* className() const override { return "HeaderView"; }

  // The bar that holds the row; null when it lies in none.
  std::shared_ptr<HeaderBar> headerBar() const { return headerBar_.lock(); }
  // The root of the bar that last took the row in or took a layout that can show it (the
  // root view asks a layout the heights of states its bar has not shown yet, and a row's
  // insets may follow the root's orientation); null before either, or when that bar was
  // made without a root. Held weakly.
  std::shared_ptr<TitleBarRoot> root() const { return root_.lock(); }
  // Called by the bar; rootDidChange follows when it is another root.
  void setRoot(std::weak_ptr<TitleBarRoot> root);
  bool isAnimating() const override { return animating_; }
  void setAnimating(bool animating) override { animating_ = animating; }

  // Into a bar: that bar, and its root; out of any superview: no bar (the root stays);
  // into another view: unchanged.
  void didMoveToSuperview() override;

 protected:
  // The row's root changed; nothing here.
  virtual void rootDidChange() {}

 private:
  std::weak_ptr<HeaderBar> headerBar_;
  std::weak_ptr<TitleBarRoot> root_;
  bool animating_ = false;
};

// A row that follows the foreground page's URL, title or security state; the title bar
// hands it the content host of the foreground tab (null while there is none).
class BrowserMetadataListener {
 public:
  virtual ~BrowserMetadataListener() = default;
  virtual void browserMetadataDidChange(const std::shared_ptr<TabContentHost>& browser) = 0;
};
