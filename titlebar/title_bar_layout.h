// The title bar's layouts: for each kind of page the foreground tab shows (web page,
// start page, news overview, news article, find in page) the rows of the bar in each
// minimized, landscape and edit-mode state, the bar's height in that state, whether the
// phone's bottom bar shows, and whether the progress bar does.
//
// Each layout class has one instance in the process (TitleBar::webPageLayout() and its
// siblings), made on first use, and each makes its rows once, so a layout returns the same
// row objects every time: the address field's (OmniFieldHeader::instance()) and find in
// page's rows among them. The status row and the tablet's tab-strip row are shared by all
// layouts (TitleBarLayout::statusHeader(), titlebar/rows/header_bar.h), as is the
// address-field row by the web-page family: on a change of layout the header bar keeps
// them in place and moves only the rows that differ.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "sdk/graphics/geometry.h"
#include "titlebar/rows/header_bar.h"

class FindInPageHeader;
class OmniFieldHeader;
class WebpageTitleHeader;

// Forgets the layouts and every row they made, the shared rows and the address field's
// row too, so that the next request makes them anew for the device configured then. For
// tests.
void ResetTitleBarLayoutsForTesting();

class TitleBarLayoutFindInPage : public TitleBarLayout {
 public:
  // The one instance, made on first use.
  static TitleBarLayoutFindInPage* instance();
  TitleBarLayoutFindInPage();
  HeaderList headersWhenMinimized(bool minimized, bool landscape, bool editMode) override;

  const std::shared_ptr<FindInPageHeader>& findInPageHeader() const { return findInPageHeader_; }

 private:
  std::shared_ptr<FindInPageHeader> findInPageHeader_;
};

class TitleBarLayoutWebPage : public TitleBarLayout {
 public:
  // The one instance, made on first use.
  static TitleBarLayoutWebPage* instance();
  TitleBarLayoutWebPage();
  HeaderList headersWhenMinimized(bool minimized, bool landscape, bool editMode) override;
  bool bottomBarVisibleWhenMinimized(bool minimized, bool landscape) override;
  bool isProgressBarVisible() const override { return true; }

  // The address-field row, shared by the web-page family.
  const std::shared_ptr<OmniFieldHeader>& omniFieldHeader() const { return omniFieldHeader_; }
  const std::shared_ptr<WebpageTitleHeader>& webpageTitleHeader() const { return webpageTitleHeader_; }

 protected:
  // The tablet's rows of the web-page family: the address field alone while editing.
  HeaderList tabletHeaders(bool editMode);

 private:
  std::shared_ptr<WebpageTitleHeader> webpageTitleHeader_;
  std::shared_ptr<OmniFieldHeader> omniFieldHeader_;
};

class TitleBarLayoutStartPage : public TitleBarLayoutWebPage {
 public:
  // The one instance, made on first use.
  static TitleBarLayoutStartPage* instance();
  HeaderList headersWhenMinimized(bool minimized, bool landscape, bool editMode) override;
  bool bottomBarVisibleWhenMinimized(bool, bool) override { return true; }
  bool isProgressBarVisible() const override { return false; }

  // The phone's start-page section buttons.
  std::shared_ptr<sdk::View> startPageButtonsHeader() const;
};

class TitleBarLayoutNuvexOverview : public TitleBarLayoutStartPage {
 public:
  // The one instance, made on first use.
  static TitleBarLayoutNuvexOverview* instance();
  TitleBarLayoutNuvexOverview();
  HeaderList headersWhenMinimized(bool minimized, bool landscape, bool editMode) override;
  bool bottomBarVisibleWhenMinimized(bool minimized, bool landscape) override;

 private:
  std::shared_ptr<sdk::View> newsHeader_;
};

class TitleBarLayoutNuvexArticle : public TitleBarLayout {
 public:
  // The one instance, made on first use.
  static TitleBarLayoutNuvexArticle* instance();
  TitleBarLayoutNuvexArticle();
  HeaderList headersWhenMinimized(bool minimized, bool landscape, bool editMode) override;
  bool bottomBarVisibleWhenMinimized(bool, bool) override { return false; }

 private:
  std::shared_ptr<sdk::View> newsHeader_;
};
