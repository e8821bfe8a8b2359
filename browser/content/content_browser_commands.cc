// The commands the interface gives a tab's page through its content host: saving for
// offline reading, printing, the page's icons, snapshots and captures, find in page, the
// element under a long press, text selection, scrolling and history queries. Most go to
// the browser view; a browser that does not offer one answers zero.
#include <algorithm>

#include "browser/content/content_browser_view.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_localization.h"
#include "runtime/natives/nvx_saved_pages.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/utf8.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/message_compose.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/window.h"
#include "services/shell/notification.h"
#include "services/shell/utility.h"
#include "services/url/url_zarvo.h"
#include "toolkit/popups/toast.h"

namespace zarvo {
namespace {

// Takes the key of a localized string, not the text itself. Both outcomes of saving a page are
// told to the user through it.
void ToastText(const char* key) { Toast::toast(NvxLocalization_getString(key, -1)); }

// A tweet's text keeps this many characters (UTF-16 units) of the title.
constexpr size_t kTweetTitleLength = 117;

// Null when there is no application, no key window or no root controller, so callers test it
// before presenting anything on it.
std::shared_ptr<sdk::ViewController> RootViewController() {
  sdk::Application* application = sdk::Application::shared();
  sdk::Window* window = application ? application->keyWindow() : nullptr;
  return window ? window->rootViewController() : nullptr;
}

}  // namespace

// The cast gives null both without a browser and for a browser that lacks the extension interface,
// so callers need a single test. The pointer is borrowed from browser_ and must not be kept past a
// change of browser.
WebBrowserExtensions* ContentBrowserView::extensions() const {
  return dynamic_cast<WebBrowserExtensions*>(browser_.get());
}

// Null without a browser. The scrolling methods below all go through it and fall back to zero,
// false or no action.
sdk::ScrollView* ContentBrowserView::browserScrollView() const { return browser_ ? browser_->scrollView() : nullptr; }

// --- Saving and exporting ---

std::string ContentBrowserView::savePageDirectoryPath() {
  // The runtime hands over an allocated string: it is copied first and then given back with the
  // runtime's own free. On failure the empty result stands for "no folder", which IsSavedPageFile
  // takes as "nothing is a saved page".
  char* path = nullptr;
  if (NvxSavedPages_folderPath(&path) != NVX_OK) return std::string();
  std::string folder(path);
  NvxMemory_free(path);
  return folder;
}

// Empty when the browser does not name a kind of saved page; suggestedSavePagePath then gives no
// path either.
std::string ContentBrowserView::savePageExtension() const {
  WebBrowserExtensions* browser = extensions();
  return browser ? browser->savePageExtension() : std::string();
}

// An empty path has two possible causes, no extension or no file name to be had in the folder.
// saveCurrentDocument tells them apart only for its log line.
std::string ContentBrowserView::suggestedSavePagePath() const {
  std::string extension = savePageExtension();
  if (extension.empty()) return std::string();
  return Utility::uniqueFileName(savePageDirectoryPath(), extension);
}

// Picks a name and a free file path, lets the browser write the file, and enters the page in the
// saved list only once the browser reports success. The user gets a toast for every outcome after
// the first test; a browser that cannot save ends the call silently.
void ContentBrowserView::saveCurrentDocument() {
  WebBrowserExtensions* browser = extensions();
  if (!browser || !browser->respondsToExport(WebBrowserExport::Method::saveDocument)) return;
  sdk::URL pageURL = url();
  // Address and name are taken now and copied into the callback, because the tab may show another
  // page by the time the file is written.
  std::string u = pageURL.absoluteString();
  // The page's own title: a point without one answers its URL for a title.
  std::shared_ptr<HistoryPoint> point = actualPoint();
  std::string name = point ? point->ptitle() : std::string();
  // A page without a title is listed under its host, for example "example.com"; an address without
  // a host leaves the name empty.
  if (name.empty()) name = pageURL.host().value_or(std::string());
  std::string path = suggestedSavePagePath();
  if (path.empty()) {
    sdk::Log::write("saving %s: %s", u.c_str(),
                    savePageExtension().empty() ? "the browser names no kind of saved page"
                                                : ("no file can be made in " + savePageDirectoryPath()).c_str());
    ToastText("IDS_SAVED_PAGE_FOR_OFFLINE_READING_ERROR");
    return;
  }
  // The callback holds the services rather than the host, so a tab closed during the save still
  // gets its page listed.
  browser->saveDocument(
      path, name, pageURL,
      [services = services_, name, u](const std::string& savedPath, const std::optional<sdk::Error>& error) {
        // The order of the tests matters: after an error addSavedPage is not called, so no entry
        // points at a file that was not written. A refusal by addSavedPage shows the same error
        // toast.
        if (error || !services || !services->addSavedPage(name, u, savedPath)) {
          ToastText("IDS_SAVED_PAGE_FOR_OFFLINE_READING_ERROR");
          return;
        }
        ToastText("IDS_SAVED_PAGE_FOR_OFFLINE_READING");
        // Posted last, when the entry already exists, so that a listener rereading the list finds
        // the new page.
        Notification::postNotification(ZARVO_kNotificationPageSaved, sdk::Value());
      });
}

// The outcome comes back through the host's delegate, and only if that delegate names
// didFinishPrint among its methods.
void ContentBrowserView::print() {
  WebBrowserExtensions* browser = extensions();
  if (!browser || !browser->respondsToExport(WebBrowserExport::Method::print)) return;
  // Held weakly so that an open print job does not keep a closed tab alive; the answer is dropped
  // if the host is gone.
  std::weak_ptr<ContentBrowserView> weak = self();
  browser->print([weak](bool completed, const std::optional<sdk::Error>& error) {
    auto host = weak.lock();
    if (!host) return;
    // browserDelegate() is asked when the job ends, not when it starts, so the owner of that
    // moment is told. It is also null while the host has muted its delegate or has no browser.
    if (auto delegate = host->browserDelegate();
        delegate && delegate->respondsTo(ContentBrowserDelegate::Method::didFinishPrint))
      delegate->browserDidFinishPrint(host.get(), completed, error);
  });
}

std::shared_ptr<void> ContentBrowserView::printingObject() {
  WebBrowserExtensions* browser = extensions();
  if (!browser || !browser->respondsToExport(WebBrowserExport::Method::printingObject)) return nullptr;
  return browser->printingObject();
}

void ContentBrowserView::exportToPDF() {
  WebBrowserExtensions* browser = extensions();
  if (browser && browser->respondsToExport(WebBrowserExport::Method::exportToPDF)) browser->exportToPDF();
}

// The script runs in the page and answers JSON text. Without a browser the answer is an empty
// string, which is not valid JSON, so a caller must test for it before parsing.
void ContentBrowserView::getStringifiedIconsList(PageTextAnswer completion) {
  if (browser_)
    browser_->stringToEval("JSON.stringify(__zarvo.getSiteIcons())", std::move(completion));
  else if (completion)
    completion(std::string());
}

// --- Sharing ---

void ContentBrowserView::mail() {
  std::shared_ptr<sdk::MailComposeViewController> composer = sdk::MailComposeViewController::create();
  if (!composer) return;
  std::shared_ptr<sdk::ViewController> root = RootViewController();
  // In UIKit it is the mail sheet's delegate that dismisses it. The cast gives null when the root
  // controller does not take that role.
  composer->setMailComposeDelegate(std::dynamic_pointer_cast<sdk::MailComposeViewControllerDelegate>(root));
  composer->setSubject(title());
  // The false marks the body as plain text, not HTML.
  composer->setMessageBody(originalURLOrSelf(url()).absoluteString(), false);
  if (root) root->presentViewController(composer, true, nullptr);
}

void ContentBrowserView::tweet() {
  std::shared_ptr<sdk::TweetComposeViewController> composer = sdk::TweetComposeViewController::create();
  if (!composer) return;
  composer->addURL(originalURLOrSelf(url()));
  // The limit counts UTF-16 units, so an emoji outside the basic plane uses two of them. A title
  // of 200 units is cut to its first 117; the link is added separately and takes nothing from that
  // count.
  composer->setInitialText(sdk::FirstUTF16Units(title(), kTweetTitleLength));
  if (std::shared_ptr<sdk::ViewController> root = RootViewController())
    root->presentViewController(composer, true, nullptr);
}

// --- Snapshots and captures ---

std::shared_ptr<sdk::Image> ContentBrowserView::createSnapshot() {
  // Draws the host itself over its whole bounds, unlike the member captureImage, which draws only
  // the content view. The zarvo:: prefix is needed because that member hides the free function of
  // the same name.
  return zarvo::captureImage(*this, bounds(), sdk::Color::whiteColor());
}

void ContentBrowserView::updateHistorySnapshot() {
  // The picture goes to the present point, the page the tab stands on, and not to a point still
  // being loaded.
  std::shared_ptr<HistoryPoint> point = present();
  if (point) point->setHistorySnapshot(std::make_shared<sdk::ImageView>(createSnapshot()));
}

// The pointer is borrowed: it stays good only while the content view remains a subview of the
// host.
sdk::View* ContentBrowserView::captureView() {
  std::shared_ptr<sdk::View> visible = visibleContent();
  return visible ? visible.get() : this;
}

// The part of the host that shows page content. For a web page, the strips uncovered by pulling
// past the top or the bottom are cut off; other views are measured by the free captureRect.
sdk::CGRect ContentBrowserView::captureRect() {
  if (viewType() != kContentViewWeb) {
    std::shared_ptr<sdk::View> visible = visibleContent();
    return visible ? zarvo::captureRect(*visible) : sdk::CGRectZero;
  }
  sdk::ScrollView* scroll = browserScrollView();
  double oy = scroll ? scroll->contentOffset().y : 0;
  // Pulled down by 60 the offset is -60, so top is 60: bounds of 320 by 480 give a rectangle
  // starting at y 60 and 420 high. At any positive offset top is 0.
  double top = oy <= 0 ? -oy : 0;
  double bottom = 0;
  // The strip below the end of the content. With an offset of 560, a view 480 high and content
  // 1000 high it is 560 + 480 - 1000 = 40, leaving 440 of 480. While content still reaches below
  // the view the sum is negative and max makes it 0.
  if (scroll) bottom = std::max(0.0, contentOffset().y + scroll->bounds().size.height - contentSize().height);
  sdk::CGRect b = bounds();
  return sdk::CGRectMake(b.origin.x, b.origin.y + top, b.size.width, b.size.height - (top + bottom));
}

std::shared_ptr<sdk::Image> ContentBrowserView::captureImage(const sdk::CGRect& rect, const sdk::CGRect& frame,
                                                             double scale,
                                                             const std::shared_ptr<sdk::Color>& backgroundColor,
                                                             bool forceRenderInContext) {
  std::shared_ptr<sdk::View> visible = visibleContent();
  if (!visible) return nullptr;
  // With the flag set, layoutSubviews returns at once, so a layout pass during the drawing cannot
  // put the host's frame and inset back on the view. The test for null comes before it, so no
  // early return leaves the flag set.
  blockLayout_ = true;
  sdk::EdgeInsets insets = zarvo::contentInset(*visible);
  std::shared_ptr<sdk::Image> image =
      zarvo::captureImage(*visible, rect, frame, scale, backgroundColor, forceRenderInContext);
  // Whatever inset the capture left on the view is replaced by the one read before it. This comes
  // before the flag is cleared, so the next layout meets the view as it was.
  zarvo::setContentInset(*visible, insets);
  blockLayout_ = false;
  return image;
}

// --- Find, element, selection ---

namespace {

// The browser's answer, or zero at once without a browser that offers the query.
template <typename Answer, typename Ask>
void AskExtensions(WebBrowserExtensions* browser, Answer completion, Ask ask) {
  // Just one branch uses the completion, so moving it is sound. Without the extensions it runs
  // before the call returns, and callers must allow for that; {} becomes 0, false or an empty
  // string by the answer's type.
  if (browser)
    ask(*browser, std::move(completion));
  else if (completion)
    completion({});
}

}  // namespace

void ContentBrowserView::findInPage(const std::string& text, int32_t minResults, PageNumberAnswer completion) {
  // Capturing by reference is enough here: AskExtensions runs this lambda before it returns, while
  // text and minResults still exist.
  AskExtensions(extensions(), std::move(completion), [&](WebBrowserExtensions& browser, PageNumberAnswer answer) {
    browser.findInPage(text, minResults, std::move(answer));
  });
}

void ContentBrowserView::findInPageCount(PageNumberAnswer completion) {
  AskExtensions(extensions(), std::move(completion),
                [](WebBrowserExtensions& browser, PageNumberAnswer answer) { browser.findInPageCount(std::move(answer)); });
}

void ContentBrowserView::findInPageNext(PageNumberAnswer completion) {
  AskExtensions(extensions(), std::move(completion),
                [](WebBrowserExtensions& browser, PageNumberAnswer answer) { browser.findInPageNext(std::move(answer)); });
}

void ContentBrowserView::findInPagePrevious(PageNumberAnswer completion) {
  AskExtensions(extensions(), std::move(completion), [](WebBrowserExtensions& browser, PageNumberAnswer answer) {
    browser.findInPagePrevious(std::move(answer));
  });
}

void ContentBrowserView::findInPageClear() {
  if (WebBrowserExtensions* browser = extensions()) browser->findInPageClear();
}

// Asked of the browser directly, since every browser has this method. The other element calls need
// the extension interface.
std::shared_ptr<FocusElement> ContentBrowserView::focusElement() const {
  return browser_ ? browser_->focusElement() : nullptr;
}

// A zero rectangle when the browser does not offer the query.
sdk::CGRect ContentBrowserView::focusElementRectangle() {
  WebBrowserExtensions* browser = extensions();
  return browser ? browser->focusElementRectangle() : sdk::CGRectZero;
}

void ContentBrowserView::fillFocusElementWithValue(const std::string& value) {
  if (WebBrowserExtensions* browser = extensions()) browser->fillFocusElementWithValue(value);
}

void ContentBrowserView::highlightFocusElement() {
  if (WebBrowserExtensions* browser = extensions()) browser->highlightFocusElement();
}

void ContentBrowserView::resetFocusElement() {
  if (WebBrowserExtensions* browser = extensions()) browser->resetFocusElement();
}

void ContentBrowserView::isSelectingText(PageFlagAnswer completion) {
  AskExtensions(extensions(), std::move(completion),
                [](WebBrowserExtensions& browser, PageFlagAnswer answer) { browser.isSelectingText(std::move(answer)); });
}

// The long-press and context menus wait for this answer before they open. The empty string given
// at once without the extensions keeps them working there.
void ContentBrowserView::selectedText(PageTextAnswer completion) {
  AskExtensions(extensions(), std::move(completion),
                [](WebBrowserExtensions& browser, PageTextAnswer answer) { browser.selectedText(std::move(answer)); });
}

void ContentBrowserView::cancelTextSelection() {
  if (WebBrowserExtensions* browser = extensions()) browser->cancelTextSelection();
}

// --- Scrolling ---

sdk::CGPoint ContentBrowserView::contentOffset() const {
  // Without a scroll view the answer is (0, 0), the same as for a page with that offset.
  sdk::ScrollView* scroll = browserScrollView();
  return scroll ? scroll->contentOffset() : sdk::CGPoint{0, 0};
}

void ContentBrowserView::setContentOffset(sdk::CGPoint offset, bool animated) {
  if (sdk::ScrollView* scroll = browserScrollView()) scroll->setContentOffset(offset, animated);
}

sdk::CGSize ContentBrowserView::contentSize() const {
  sdk::ScrollView* scroll = browserScrollView();
  return scroll ? scroll->contentSize() : sdk::CGSize{0, 0};
}

bool ContentBrowserView::scrollsToTop() const {
  sdk::ScrollView* scroll = browserScrollView();
  return scroll && scroll->scrollsToTop();
}

void ContentBrowserView::setScrollsToTop(bool scrollsToTop) {
  if (sdk::ScrollView* scroll = browserScrollView()) scroll->setScrollsToTop(scrollsToTop);
}

bool ContentBrowserView::isDecelerating() const {
  sdk::ScrollView* scroll = browserScrollView();
  return scroll && scroll->isDecelerating();
}

bool ContentBrowserView::isDragging() const {
  sdk::ScrollView* scroll = browserScrollView();
  return scroll && scroll->isDragging();
}

bool ContentBrowserView::isZooming() const {
  sdk::ScrollView* scroll = browserScrollView();
  return scroll && scroll->isZooming();
}

bool ContentBrowserView::isTracking() const {
  sdk::ScrollView* scroll = browserScrollView();
  return scroll && scroll->isTracking();
}

void ContentBrowserView::animateTo(sdk::CGPoint offset, double duration,
                                   std::function<void(bool finished)> completion) {
  if (browser_) browser_->animateTo(offset, duration, std::move(completion));
}

void ContentBrowserView::stopScrolling() {
  // Setting the offset the view already has, without animation, ends a running deceleration where
  // it stands.
  if (sdk::ScrollView* scroll = browserScrollView()) scroll->setContentOffset(scroll->contentOffset(), false);
}

sdk::CGRect ContentBrowserView::convertRectToScrollView(const sdk::CGRect& rect) const {
  sdk::ScrollView* scroll = browserScrollView();
  // Without a browser or a scroll view the rectangle comes back unconverted, still in the
  // coordinates it was given in.
  return scroll && browser_ ? browser_->convertRectToView(rect, scroll) : rect;
}

// --- History queries ---

std::vector<std::shared_ptr<HistoryPoint>> ContentBrowserView::historyPast() const { return history()->past(); }
// The history queries use history() untested: they rely on applySettings, which sets it before a
// create function hands the host out.
std::vector<std::shared_ptr<HistoryPoint>> ContentBrowserView::historyFuture() const { return history()->future(); }
std::shared_ptr<HistoryPoint> ContentBrowserView::historyBefore() const { return history()->before(); }
std::shared_ptr<HistoryPoint> ContentBrowserView::historyAfter() const { return history()->after(); }

}  // namespace zarvo
