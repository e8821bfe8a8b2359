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

// The start page's base of its button row, as far as the phone's row needs it: the base
// height the row is made with, the stored position and header-hidden flag, and an
// animation counter. A stand-in until the start page's own row base exists.
class StartPageButtonsStandIn : public sdk::Control {
 public:
  explicit StartPageButtonsStandIn(const sdk::CGRect& frame) : sdk::Control(frame), baseHeight_(frame.size.height) {}

  const char* className() const override { return "StartPageButtonsStandIn"; }

  sdk::CGFloat baseHeight() const { return baseHeight_; }
  // The base makes no buttons.
  virtual std::shared_ptr<sdk::Control> addButtonWithTitle(const std::string& /*title*/,
                                                           std::shared_ptr<sdk::Image> /*image*/,
                                                           std::shared_ptr<sdk::Image> /*selectedImage*/) {
    return nullptr;
  }
  float position() const { return position_; }
  virtual void setPosition(float position) { position_ = position; }
  bool headerHidden() const { return headerHidden_; }
  void setHeaderHidden(bool hidden) { headerHidden_ = hidden; }

 protected:
  float position_ = 0;

 private:
  sdk::CGFloat baseHeight_;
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

class StartPageButtons_iPhone : public StartPageButtonsStandIn, public Header, public zarvo::Incognito {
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
