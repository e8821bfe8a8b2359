/*
 * Answers the add-bookmark sheet's questions by looking up the root controller's foreground
 * browser afresh on each call, so the answers follow tab changes. Once the controller or its
 * browser is gone, each query falls back to an empty value, false, nullopt or null.
 */
#include "app/root/foreground_bookmark_page.h"

#include <utility>

#include "app/root/main_view.h"
#include "app/root/main_view_controller.h"
#include "browser/content/content_browser_view.h"
#include "toolkit/categories/view_zarvo.h"

// The pointer is borrowed: the lock on the controller ends on return, so callers use it at once
// and do not keep it.
zarvo::ContentBrowserView* ForegroundBookmarkPage::browser() const {
  std::shared_ptr<MainViewController> controller = controller_.lock();
  return controller ? controller->browser().get() : nullptr;
}

std::string ForegroundBookmarkPage::pageTitle() const {
  zarvo::ContentBrowserView* browser = this->browser();
  return browser ? browser->title() : std::string();
}

sdk::URL ForegroundBookmarkPage::pageURL() const {
  zarvo::ContentBrowserView* browser = this->browser();
  return browser ? browser->url() : sdk::URL();
}

bool ForegroundBookmarkPage::isVarkMode() const {
  zarvo::ContentBrowserView* browser = this->browser();
  return browser && browser->isVarkMode();
}

void ForegroundBookmarkPage::getStringifiedIconsList(std::function<void(std::optional<std::string>)> completion) {
  if (!completion) return;
  zarvo::ContentBrowserView* browser = this->browser();
  if (!browser) {
    completion(std::nullopt);
    return;
  }
  // An empty text from the browser still arrives as a value; nullopt is kept for having no
  // browser.
  browser->getStringifiedIconsList([completion = std::move(completion)](const std::string& text) { completion(text); });
}

std::shared_ptr<sdk::Image> ForegroundBookmarkPage::captureVisibleRect() {
  std::shared_ptr<MainViewController> controller = controller_.lock();
  zarvo::ContentBrowserView* browser = controller ? controller->browser().get() : nullptr;
  if (!browser || !controller->mainView()) return nullptr;
  return zarvo::captureImage(*browser, controller->mainView()->browserVisibleRect());
}
