// NewsStartPageView: the news view (news/view/news_view.h) as the start page's third page.
// It answers the pager as the other pages do: the news heading, the page buttons' news
// pictures, the feed's table as the page's scroll view, and a paint pass when the page comes
// back on screen. The news view sits below the start page's layer, so the shell makes this
// view in its place. The shell makes it before its root view, so the feed's insets under the
// title bar's news layout are read again each time the page comes into a window.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "news/view/news_view.h"
#include "startpage/page/start_page.h"

class NewsStartPageView : public NewsView, public zarvo::StartPage {
 public:
  const char* className() const override { return "NewsStartPageView"; }

  std::string title() const override;
  std::shared_ptr<sdk::Image> image() const override;
  std::shared_ptr<sdk::Image> selectedImage() const override;
  sdk::ScrollView* pageScrollView() const override { return scrollView(); }
  sdk::CGFloat topDistanceToContent() const override { return kNewsTopDistanceToContent; }
  // A tab's entry keeps the feed's position from the top of its content area, so that a
  // new entry's (0, 0) shows the feed's top under the title bar.
  sdk::CGPoint entryOffset() const override { return contentOffset(); }
  void setEntryOffset(sdk::CGPoint offset) override { setContentOffset(offset); }
  void didBecomeActive() override { NewsView::didBecomeActive(); }
  void didMoveToWindow() override;
};
