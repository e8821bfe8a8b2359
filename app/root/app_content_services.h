// What the shell gives every tab's content host (ContentHostServices): the browser views
// of both kinds, the shared start page and news article views, the root view's bounds,
// the tab model's foreground tab, the browsing history store, the Speed Dial's saved
// pages and the search-engine provider. One for the process, made at launch; the start
// page is the root controller's and the news article view the news view's, from the time
// the root area makes them.
//
// Web pages are shown by the tab browser the services are made with (the launch gives the
// one that makes ZarvoWebView, browser/webview/, with its long press, logins and search),
// Vesk pages by VarkBrowserView (browser/vark/); the start page is StartPageView
// (startpage/pager/), and the news article view a NewsArticleContainerView (news/article/).
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "browser/content/content_host_services.h"
#include "browser/model/browser_manager.h"
#include "news/article/news_article_container_view.h"
#include "startpage/pager/start_page_view.h"

class AppContentServices : public zarvo::ContentHostServices {
 public:
  // `tabBrowsers` makes a tab's web-view browser with the host's frame and private flag;
  // without one the hosts get no web-view browser (services for Vesk pages alone).
  explicit AppContentServices(zarvo::BrowserManager::WebViewBrowserFactory tabBrowsers)
      : tabBrowsers_(std::move(tabBrowsers)) {}

  // The start page the hosts show; none until the root controller is made.
  void setStartPage(std::shared_ptr<StartPageView> startPage) { startPage_ = std::move(startPage); }
  // The news article view the hosts show; none until the news view is made.
  void setNewsArticle(std::shared_ptr<NewsArticleContainerView> newsArticle) { newsArticle_ = std::move(newsArticle); }

  std::shared_ptr<zarvo::CommonWebBrowser> createBrowser(zarvo::ContentViewType type, const sdk::CGRect& frame,
                                                         bool incognito) override;
  zarvo::ContentViewType contentType(const sdk::View* view) override;
  zarvo::InternalPageViewer* startPage() override { return startPage_.get(); }
  zarvo::InternalPageViewer* newsArticle() override { return newsArticle_.get(); }
  // The key window's root view.
  sdk::CGRect browserContainerBounds() override;
  void closeForegroundTab() override;
  void addVisit(const std::string& url, const std::string& title) override;
  // Into the Speed Dial's saved pages folder; false (logged) while the favorites are not
  // loaded or when the tree refuses the page.
  bool addSavedPage(const std::string& name, const std::string& url, const std::string& path) override;
  // Through the search-engine provider, which asks the program for the engine.
  void addSearchEngine(const std::string& name, const std::string& urlTemplate,
                       const std::string& queryTemplate) override;

 private:
  const zarvo::BrowserManager::WebViewBrowserFactory tabBrowsers_;
  std::shared_ptr<StartPageView> startPage_;
  std::shared_ptr<NewsArticleContainerView> newsArticle_;
};
