// TabGallery: the phone's tab container. Every tab is a card (GalleryTab) on one
// horizontal scroll axis in a black full-screen view, tilted in perspective, with a title
// label naming the current card. One card step is 40 points of content offset; card i
// rests under the screen's centre at offset 40·i, and the scroll position in cards
// (offset / 40) places every card through one formula (setTransformToTabByIndex).
//
// Built so far: the view tree, the card formula, the scroll model, the title label and
// the tap that picks a card. The open, close and switch transitions are still to come:
// switchToTab stands in for them (the card becomes current and foreground at once), and
// the bottom bar is a plain view standing in for the gallery's bottom bar.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/motion_effect.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/tap_gesture_recognizer.h"
#include "tabs/gallery/gallery_tab.h"
#include "tabs/tab_container.h"

class TabGallery : public TabContainer, public sdk::ScrollViewDelegate, public GalleryTabOwner {
 public:
  // Points of content offset per card.
  static constexpr double kCardStep = 40;
  // The spread of the cards while the gallery is open, and beside a closed one.
  static constexpr double kOpenSpread = 40;
  static constexpr double kClosedSpread = 160;

  static std::shared_ptr<TabGallery> initWithIncognito(bool incognito);
  TabGallery();

  const char* className() const override { return "TabGallery"; }
  // "tab_gallery_private" for the private gallery, "tab_gallery" otherwise, set when made.

  // A card of the host, in no list.
  std::shared_ptr<Tab> newTabWithBrowser(std::shared_ptr<TabContentHost> browser) override;
  // 0 when empty, else one past the current card.
  size_t newTabIndex() const override;
  bool isOpen() const override { return open_; }
  // Until the transitions exist, the flag alone: the tap is taken while open.
  void setOpen(bool open);

  void layoutSubviews() override;

  const std::shared_ptr<GalleryTab>& currentTab() const { return currentTab_; }
  void setCurrentTab(std::shared_ptr<GalleryTab> tab);
  // The current card's position; the last position without one.
  size_t currentTabIndex() const;

  // Places card `tab` (at `index` of the tabs) for the scroll position `position` (in
  // cards) with the spread; `scale` makes it a thumbnail first.
  void setTransformToTabByIndex(size_t index, double spread, GalleryTab& tab, double position, bool scale);
  void setTransformToTabByIndex(size_t index, double step, double spread);
  void setTabCenter(GalleryTab& tab);
  void updateTabs();
  void updateContentSize();
  void scrollToCurrentTabAnimated(bool animated);
  // The parallax shared by every card of both galleries.
  static const std::shared_ptr<sdk::MotionEffect>& parallaxEffect();

  bool isTitleLabelHidden() const { return titleLabel_->alpha() == 0; }
  void setTitleLabelHidden(bool hidden) override { setTitleLabelHidden(hidden, animationsEnabled()); }
  void setTitleLabelHidden(bool hidden, bool animated);

  void onTap(sdk::GestureRecognizer* recognizer);
  // Visits the cards from `start` down to 0, then from start + 1 up, until `block` says
  // yes.
  void executeBlockOnAllTabsFromIndex(const std::function<bool(GalleryTab&)>& block, size_t start);
  bool tryTapTabAtIndex(size_t index, sdk::GestureRecognizer* recognizer);
  // Stands in for the switching transition: the card becomes current and foreground.
  virtual void switchToTab(const std::shared_ptr<GalleryTab>& tab);

  void beginClosingTab(GalleryTab*) override {}
  void cancelClosingTab(GalleryTab*) override {}
  void endClosing(GalleryTab*) override {}

  void scrollViewWillBeginDragging(sdk::ScrollView* scrollView) override;
  void scrollViewDidScroll(sdk::ScrollView* scrollView) override;
  void scrollViewWillEndDragging(sdk::ScrollView* scrollView, sdk::CGPoint velocity,
                                 sdk::CGPoint* targetContentOffset) override;
  void scrollViewDidEndDragging(sdk::ScrollView* scrollView, bool willDecelerate) override;
  void scrollViewDidEndDecelerating(sdk::ScrollView* scrollView) override;

  const std::shared_ptr<sdk::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<sdk::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<sdk::View>& bottomBar() const { return bottomBar_; }
  const std::shared_ptr<sdk::TapGestureRecognizer>& tapRecognizer() const { return tapRecognizer_; }

 private:
  void init();
  std::shared_ptr<GalleryTab> cardAt(size_t index) const;
  // The card index nearest to an offset, within the cards.
  size_t clampedIndex(double offsetX) const;
  std::string titleOf(const GalleryTab* tab) const;

  std::shared_ptr<sdk::View> bottomBar_;
  std::shared_ptr<sdk::ScrollView> scrollView_;
  std::shared_ptr<sdk::Label> titleLabel_;
  bool ignoreScrollEvents_ = false;
  bool open_ = false;
  std::shared_ptr<sdk::TapGestureRecognizer> tapRecognizer_;
  bool ignoreTitleUpdate_ = false;
  std::shared_ptr<GalleryTab> currentTab_;
};
