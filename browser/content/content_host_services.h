// What a tab's content host needs of the layers above it, which it cannot include: the
// browser views of each kind, the start page and news article views all tabs share, the
// root view's browser container, the tab model, the browsing history store and the
// search-engine provider. The shell implements ContentHostServices and gives it to every
// content host it makes (the tab model's host factory, the link handlers' new tabs);
// tests give doubles (browser/content/testing/).
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "browser/content/content_view_type.h"
#include "browser/model/common_web_browser.h"
#include "browser/model/history_point.h"
#include "sdk/foundation/url.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/view.h"

namespace zarvo {

// A view all tabs share that shows internal pages (the start page, a news article): one
// host at a time lends it.
class InternalPageViewer : public HistoryPointViewer {
 public:
  virtual std::shared_ptr<sdk::View> view() = 0;
  // The start page's page on screen (0 history, 1 Speed Dial, 2 news); 0 for others.
  virtual int activePage() const { return 0; }
  virtual void setActivePage(int /*page*/, bool /*animated*/) {}
};

class ContentHostServices {
 public:
  virtual ~ContentHostServices() = default;

  // A new browser view of the type (1 web page, 2 Vark page), registered with the browser
  // registry; null for another type.
  virtual std::shared_ptr<CommonWebBrowser> createBrowser(ContentViewType type, const sdk::CGRect& frame,
                                                          bool incognito) = 0;
  // The kind of a view: 1 or 2 for browser views of those kinds, 3 for the start page, 4
  // for the news article view, 0 for anything else.
  virtual ContentViewType contentType(const sdk::View* view) = 0;
  // The shared views of the internal pages; null while there is none.
  virtual InternalPageViewer* startPage() = 0;
  virtual InternalPageViewer* newsArticle() = 0;
  // The bounds of the root view's browser container; empty without a root view.
  virtual sdk::CGRect browserContainerBounds() = 0;
  // Closes the tab in the foreground (a tab opened by another application goes back).
  virtual void closeForegroundTab() = 0;
  // Adds a visit to the browsing history store (the URL's UTF-8 text and the title).
  virtual void addVisit(const std::string& url, const std::string& title) = 0;
  // Adds a saved page's file to the saved pages list under the name and the page's URL
  // text; false when it could not be added (no list here).
  virtual bool addSavedPage(const std::string& /*name*/, const std::string& /*url*/, const std::string& /*path*/) {
    return false;
  }

  // Asks the search-engine provider to add an engine of the name with a form's URL and
  // query templates (the page-element menu's "add search engine").
  virtual void addSearchEngine(const std::string& name, const std::string& urlTemplate,
                               const std::string& queryTemplate) = 0;
};

}  // namespace zarvo
