// NewsViewArea: the news view (news/view/news_view.h) as the application delegate brings
// it up and down. Started with the root controller, it makes the news view as the start
// page's news page (news_start_page_view.h), which makes the news engine and reads its cache
// back; the application's going to the background and coming back reach the view this
// area made (nothing before start()). start() also makes that view's user agent the one
// the program's raw requests send (net/raw/raw_requests.h).
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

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

  void enterBackground() override;
  void enterForeground() override;
  void saveState() override;

 private:
  std::shared_ptr<NewsStartPageView> view_;
};
