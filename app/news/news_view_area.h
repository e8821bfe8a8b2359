// NewsViewArea: the news view (news/view/news_view.h) as the application delegate brings
// it up and down. Started with the root controller, it makes the news view as the start
// page's news page (news_start_page_view.h), which makes the news engine and reads its cache
// back; the application's going to the background and coming back reach the view this
// area made (nothing before start()). The program's raw requests (net/raw/raw_requests.h)
// send the agent this area's view copied from the browser: the launch gives them
// userAgentSource().
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/delegate/app_areas.h"

class NewsFeed;
class NewsStartPageView;
class NewsView;
class NewsViewHost;

class NewsViewArea : public NewsArea {
 public:
  NewsViewArea();
  ~NewsViewArea() override;

  // Makes the news view with the shell as its host (held weakly), and hands installFeed the
  // view as the title bar's news feed; nothing when this area made one already.
  void start(std::weak_ptr<NewsViewHost> host = {},
             const std::function<void(std::shared_ptr<NewsFeed>)>& installFeed = nullptr);
  std::shared_ptr<NewsView> view() const;
  // The view as the start page's page; null before start().
  const std::shared_ptr<NewsStartPageView>& page() const { return view_; }
  // The view's copy of the browser's user agent: none before start(), while the view has
  // not asked the browser yet, or once the view is gone.
  std::string userAgent() const;
  // What asks the area's userAgent() while the area lives, and answers none after.
  static std::function<std::string()> userAgentSource(std::weak_ptr<const NewsViewArea> area);

  void enterBackground() override;
  void enterForeground() override;
  void saveState() override;

 private:
  std::shared_ptr<NewsStartPageView> view_;
};
