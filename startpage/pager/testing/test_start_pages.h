// Test pages for the start page, where a test of the pager or the shell needs pages without
// what the real ones bring (the history store, the favorites, the news engine): each an
// empty vertical scroll view with the page's title and button icons. Tests only.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "sdk/uikit/scroll_view.h"
#include "startpage/page/start_page.h"

// An empty page: a scroll view that always bounces vertically, with the title under the
// key and the pictures "<image>" and "<image>-selected".
class TestStartPage : public sdk::ScrollView, public zarvo::StartPage {
 public:
  TestStartPage(const sdk::CGRect& frame, const char* titleKey, std::string image);

  std::string title() const override;
  std::shared_ptr<sdk::Image> image() const override;
  std::shared_ptr<sdk::Image> selectedImage() const override;
  sdk::ScrollView* pageScrollView() const override { return const_cast<TestStartPage*>(this); }
  sdk::CGFloat topDistanceToContent() const override { return 0; }

 private:
  const char* titleKey_;
  std::string image_;
};

class TestHistoryPage : public TestStartPage {
 public:
  explicit TestHistoryPage(const sdk::CGRect& frame)
      : TestStartPage(frame, "IDS_HISTORY_HEADING", "skin/startpage/history") {}
  const char* className() const override { return "TestHistoryPage"; }
};
