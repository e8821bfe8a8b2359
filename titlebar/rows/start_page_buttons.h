// The phone's start-page section row: one small label per page of the start page (history,
// Speed Dial, news) just below the address field. The label of the page nearest the start
// page's scroll position is bold, the others semibold, and the two cross-fade as the
// position passes the middle between two pages. The row picks no page: a tap anywhere on it
// posts ZARVO_kNotificationDidTapStartPageButtons, on which the title bar starts editing
// the address field. In private browsing the labels turn white.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/uikit/control.h"
#include "sdk/uikit/label.h"
#include "titlebar/rows/header.h"
#include "toolkit/categories/incognito.h"

// StartPageButtons: the bar of the start page's page buttons, one per page, that shows which
// page is on screen. The start page asks it for a button per page (addButtonWithTitle, then
// sets each button's tag to its page and becomes its target) and feeds it the fractional page
// position while the pages scroll, kept within 0 ... pages - 1. This base makes no buttons
// and only stores the position; the phone's row below and the tablet's bar
// (startpage/pager/start_page_buttons_ipad.h) derive from it.
class StartPageButtons : public sdk::Control {
 public:
  explicit StartPageButtons(const sdk::CGRect& frame) : sdk::Control(frame), baseHeight_(frame.size.height) {}

  const char* className() const override { return "StartPageButtons"; }

  // The frame height the bar was made with.
  sdk::CGFloat baseHeight() const { return baseHeight_; }
  // A new button already added to the bar; null here.
  virtual std::shared_ptr<sdk::Control> addButtonWithTitle(const std::string& /*title*/,
                                                           std::shared_ptr<sdk::Image> /*image*/,
                                                           std::shared_ptr<sdk::Image> /*selectedImage*/) {
    return nullptr;
  }
  float position() const { return position_; }
  virtual void setPosition(float position) { position_ = position; }
  // Reads the skin again after a skin change; nothing here.
  virtual void updateStyle() {}
  // The bar and every button of the base's list.
  void setEnabled(bool enabled) override;
  bool headerHidden() const { return headerHidden_; }
  void setHeaderHidden(bool hidden) { headerHidden_ = hidden; }
  virtual bool isAnimating() const { return animations_ > 0; }

 protected:
  float position_ = 0;
  // The buttons setEnabled reaches.
  std::vector<std::shared_ptr<sdk::Control>> baseButtons_;

 private:
  sdk::CGFloat baseHeight_;
  int animations_ = 0;
  bool headerHidden_ = false;
};

class StartPageButton_iPhone : public sdk::Control, public zarvo::Incognito {
 public:
  explicit StartPageButton_iPhone(const std::string& title);

  const char* className() const override { return "StartPageButton_iPhone"; }

  // The bold title's size: the wider of the two looks.
  sdk::CGSize sizeThatFits(sdk::CGSize size) const override;
  void layoutSubviews() override;
  // On a change the new look's label fades in over the control while the old one fades out
  // and leaves, each in 0.2 seconds.
  void setSelected(bool selected) override;
  // Alpha 1 when enabled, 0.5 when not.
  void setEnabled(bool enabled) override;
  bool isIncognito() const override { return incognito_; }
  void setIncognito(bool incognito) override;
  // A touch that would land on the control itself goes to the row behind it.
  sdk::View* hitTest(sdk::CGPoint point, sdk::Event* event) override;

  const std::shared_ptr<sdk::Label>& normalLabel() const { return normalLabel_; }
  const std::shared_ptr<sdk::Label>& selectedLabel() const { return selectedLabel_; }

 private:
  void applyColors();

  std::shared_ptr<sdk::Label> normalLabel_;
  std::shared_ptr<sdk::Label> selectedLabel_;
  bool incognito_ = false;
};

class StartPageButtons_iPhone : public StartPageButtons, public Header, public zarvo::Incognito {
 public:
  static constexpr sdk::CGFloat kHeight = 18;
  // Between the outer labels and the row's edges.
  static constexpr sdk::CGFloat kEdgeMargin = 10;

  // The one row, made on first use.
  static std::shared_ptr<StartPageButtons_iPhone> instance();
  // Forgets the row, so that the next instance() makes one anew. For tests.
  static void resetForTesting();

  explicit StartPageButtons_iPhone(const sdk::CGRect& frame);
  ~StartPageButtons_iPhone() override;

  const char* className() const override { return "StartPageButtons_iPhone"; }

  // Posts ZARVO_kNotificationDidTapStartPageButtons with no object.
  static void sendTapNotification();

  // A new label with the title, appended and added to the row (the pictures are not shown).
  std::shared_ptr<sdk::Control> addButtonWithTitle(const std::string& title, std::shared_ptr<sdk::Image> image,
                                                   std::shared_ptr<sdk::Image> selectedImage) override;
  const std::vector<std::shared_ptr<StartPageButton_iPhone>>& buttons() const { return buttons_; }

  // The position in pages (the caller keeps it within 0 ... labels - 1): the selection
  // moves to the nearest page's label when that differs from the last position's, and the
  // row is laid out at once.
  void setPosition(float position) override;
  // The first label's left edge kEdgeMargin from the left, the middle one centred, the last
  // one's right edge kEdgeMargin from the right; each as wide as its bold title and as high
  // as the row.
  void layoutSubviews() override;

  bool isIncognito() const override { return incognito_; }
  void setIncognito(bool incognito) override;
  bool isAnimating() const override { return animating_; }
  void setAnimating(bool animating) override { animating_ = animating; }
  sdk::EdgeInsets headerInsets() const override { return {1, 0, 1, 0}; }

 private:
  std::vector<std::shared_ptr<StartPageButton_iPhone>> buttons_;
  bool incognito_ = false;
  bool animating_ = false;
};
