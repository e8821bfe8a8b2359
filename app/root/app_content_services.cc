/*
 * Serves the content hosts from the root area and process-wide singletons. A host asks for a
 * browser by content type, and later hands a view back to learn which type it shows, so
 * createBrowser and contentType must agree on the types. The start page and article view come in
 * through setters; until those run, contentType matches no view to them. The other calls are
 * passed on to the window, the tab model, the history store, the favorites and the search engines.
 */
#include "app/root/app_content_services.h"

#include "browser/vark/vark_browser_view.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/log.h"
#include "sdk/uikit/view_controller.h"
#include "sdk/url/gurl.h"
#include "services/shell/event_window.h"
#include "stores/history_db/history_db.h"
#include "stores/mobile_favorites/mobile_favorites.h"
#include "tabs/tabs.h"
#include "titlebar/addressfield/search_engine.h"

std::shared_ptr<zarvo::CommonWebBrowser> AppContentServices::createBrowser(zarvo::ContentViewType type,
                                                                           const sdk::CGRect& frame, bool incognito) {
  if (type == zarvo::kContentViewVark) {
    std::shared_ptr<zarvo::VarkBrowserView> browser = zarvo::VarkBrowserView::initWithFrame(frame, incognito);
    if (!browser) sdk::Log::write("content host: the Vark browser could not be made: Vesk pages are not shown");
    return browser;
  }
  // The start page and news types get null without a log line, because those views are shared and
  // not made per tab.
  if (type != zarvo::kContentViewWeb) return nullptr;
  if (!tabBrowsers_) {
    sdk::Log::write("content host: no tab browser was given: web pages are not shown");
    return nullptr;
  }
  return tabBrowsers_(frame, incognito);
}

// The shared views are known by identity, browsers by class. The Vark test must stay before the
// CommonWebBrowser one: createBrowser returns a VarkBrowserView as a CommonWebBrowser, so the
// later test would match it too and answer web.
zarvo::ContentViewType AppContentServices::contentType(const sdk::View* view) {
  if (!view) return zarvo::kContentViewNone;
  if (startPage_ && view == startPage_.get()) return zarvo::kContentViewStartPage;
  if (newsArticle_ && view == newsArticle_.get()) return zarvo::kContentViewNews;
  if (dynamic_cast<const zarvo::VarkBrowserView*>(view)) return zarvo::kContentViewVark;
  if (dynamic_cast<const zarvo::CommonWebBrowser*>(view)) return zarvo::kContentViewWeb;
  return zarvo::kContentViewNone;
}

sdk::CGRect AppContentServices::browserContainerBounds() {
  EventWindow* window = EventWindow::instance();
  if (!window || !window->rootViewController()) return sdk::CGRectZero;
  return window->rootViewController()->view()->bounds();
}

void AppContentServices::closeForegroundTab() { Tabs::instance()->closeForegroundTab(); }

void AppContentServices::addVisit(const std::string& url, const std::string& title) {
  scoped_refptr<zarvo::HistoryCollection> collection = HistoryDB::collection();
  if (collection) collection->AddVisit(std::string(), GURL(url), title);
}

bool AppContentServices::addSavedPage(const std::string& name, const std::string& url, const std::string& path) {
  mobile::Favorites* favorites = mobile::Favorites::GetInstance();
  // Checked before adding so that the log tells favorites that are not loaded from a page the
  // folder refused; the caller gets false for both.
  if (!favorites->IsLoaded()) {
    sdk::Log::write("saving a page: the favorites are not loaded: %s is not listed", path.c_str());
    return false;
  }
  if (!favorites->AddSavedPage(base::UTF8ToUTF16(name), GURL(url), path)) {
    sdk::Log::write("saving a page: the saved pages folder refused %s", path.c_str());
    return false;
  }
  return true;
}

void AppContentServices::addSearchEngine(const std::string& name, const std::string& urlTemplate,
                                         const std::string& queryTemplate) {
  SearchEngineProvider::instance()->addEngineWithName(name, urlTemplate, queryTemplate);
}
