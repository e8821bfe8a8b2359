// What the web-view browser asks of its page through the page script, and what it does
// with the answers: the element under a point, text selection, find in page, saving the
// page as a web archive with its resources, printing. Every reply is text, empty when the
// script fails (so 0, false or an empty rectangle).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <set>

#include "browser/webview/page_replies.h"
#include "browser/webview/web_archive_writer.h"
#include "browser/webview/web_view_with_js.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/value.h"
#include "sdk/uikit/print_interaction_controller.h"
#include "sdk/uikit/web_archive_format.h"
#include "services/url/url_zarvo.h"

namespace zarvo {

struct PageSave {
  std::string path;
  std::string title;
  sdk::URL url;
  std::string html;
  std::function<void(const std::string& path, const std::optional<sdk::Error>& error)> completion;
  std::deque<sdk::URL> waiting;  // not started yet
  std::map<const ResourceDownloader*, std::shared_ptr<ResourceDownloader>> running;
  std::map<std::string, std::shared_ptr<ResourceDownloader>> resources;  // fetched, by URL text
  std::shared_ptr<int64_t> budget = std::make_shared<int64_t>(kPageSaveMaxBytes);
};

namespace {

// Truncated toward zero, as a C conversion of the coordinate; out of range reads as 0.
int Coordinate(double value) {
  if (!std::isfinite(value) || value <= INT32_MIN || value >= INT32_MAX) return 0;
  return static_cast<int>(value);
}

std::string PointArray(double x, double y) {
  return "[" + std::to_string(Coordinate(x)) + ", " + std::to_string(Coordinate(y)) + "]";
}

}  // namespace

// --- Element under a point ---

std::string WebViewWithJS::escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
      case '\b':
      case '\t':
      case '\n':
      case '\v':
      case '\f':
      case '\r':
      case '"':
      case '\'': {
        char code[8];
        std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
        out += code;
        break;
      }
      default: out += c;
    }
  }
  return out;
}

std::shared_ptr<FocusElement> WebViewWithJS::focusElementForPoint(sdk::CGPoint point) {
  sdk::ScrollView* scroll = scrollView();
  sdk::EdgeInsets inset = scroll ? scroll->contentInset() : sdk::EdgeInsetsZero;
  setFocusElement(nullptr);
  std::string reply =
      stringToEval("__zarvo.ElementQuery.find(" + PointArray(point.x, point.y - inset.top) + ").getType()");
  sdk::CGRect rect = focusElementRectangle();
  int32_t code = IntegerReply(reply);
  std::shared_ptr<FocusElement> element;
  switch (code & ~0xF) {
    case kFocusElementLink:
      element = FocusElement::initWithLink(getLinkFromJSElement(), point, getContentFromJSElement());
      break;
    case kFocusElementImage: element = FocusElement::initWithImage(getSrcFromJSElement(), point, std::string()); break;
    case kFocusElementLinkImage:
      element = FocusElement::initWithLinkImage(getSrcFromJSElement(), getLinkFromJSElement(), point, std::string());
      break;
    case kFocusElementInput64:
    case kFocusElementInput128:
    case kFocusElementInput256:
    case kFocusElementInput512:
      if (BoolReply(stringToEval("__zarvo.ElementQuery.hasFocus()"))) break;
      element = FocusElement::initWithInputType(code, sdk::URL(), std::string(), getContentFromJSElement(), point);
      break;
    case kFocusElementFormInput: {
      if (BoolReply(stringToEval("__zarvo.ElementQuery.hasFocus()"))) break;
      FormLink form = SplitFormLink(stringToEval("__zarvo.ElementQuery.getPropertyValue('form.method')"),
                                    stringToEval("__zarvo.ElementQuery.getLink()"));
      element = FocusElement::initWithInputType(code, URLWithUTF8String(form.link), form.query,
                                                getContentFromJSElement(), point);
      break;
    }
    default: break;
  }
  if (element) {
    element->setRect(rect);
    setFocusElement(element);
  }
  return element;
}

void WebViewWithJS::fillFocusElementWithValue(const std::string& value) {
  std::shared_ptr<FocusElement> element = focusElement();
  sdk::CGPoint position = element ? element->position() : sdk::CGPoint{0, 0};
  if (sdk::ScrollView* scroll = scrollView()) position.y += std::min(scroll->contentOffset().y, 0.0);
  evalInPage("__zarvo.ElementQuery.find(" + PointArray(position.x, position.y) + ").setValue(\"" + escape(value) +
             "\").reset()");
}

void WebViewWithJS::resetFocusElement() {
  evalInPage("__zarvo.ElementQuery.reset()");
  setFocusElement(nullptr);
}

void WebViewWithJS::highlightFocusElement() { evalInPage("__zarvo.ElementQuery.highlight()"); }

sdk::CGRect WebViewWithJS::focusElementRectangle() {
  sdk::CGRect rect = sdk::CGRectFromString(stringToEval("__zarvo.ElementQuery.getBoundingRect()"));
  if (sdk::ScrollView* scroll = scrollView()) rect.origin.y += scroll->contentInset().top;
  return rect;
}

sdk::URL WebViewWithJS::getLinkFromJSElement() {
  return URLWithNeededEscapes(stringToEval("__zarvo.ElementQuery.getLink()"));
}

sdk::URL WebViewWithJS::getSrcFromJSElement() {
  return URLWithNeededEscapes(stringToEval("__zarvo.ElementQuery.getSrc()"));
}

std::string WebViewWithJS::getContentFromJSElement() { return stringToEval("__zarvo.ElementQuery.getContent()"); }

// --- Text selection ---

std::string WebViewWithJS::selectedText() { return stringToEval("window.getSelection().toString()"); }

bool WebViewWithJS::isSelectingText() {
  if (stringToEval("document.querySelector(':focus') == null") == "false") return false;
  return !selectedText().empty();
}

void WebViewWithJS::cancelTextSelection() {
  if (webView_) webView_->endEditing(true);
}

// --- Find in page ---

int32_t WebViewWithJS::findInPage(const std::string& text, int32_t /*minResults*/) {
  int32_t count = IntegerReply(stringToEval("__zarvo.FindInPage.find('" + escape(text) + "').getMatchCount()"));
  if (count != 0) scrollToCurrentHighlight();
  return count;
}

int32_t WebViewWithJS::findInPageCount() { return IntegerReply(stringToEval("__zarvo.FindInPage.getMatchCount()")); }

int32_t WebViewWithJS::findInPageNext() {
  int32_t index = IntegerReply(stringToEval("__zarvo.FindInPage.focusNext()"));
  if (index >= 0) scrollToCurrentHighlight();
  return index;
}

int32_t WebViewWithJS::findInPagePrevious() {
  int32_t index = IntegerReply(stringToEval("__zarvo.FindInPage.focusPrev()"));
  if (index >= 0) scrollToCurrentHighlight();
  return index;
}

void WebViewWithJS::findInPageClear() { evalInPage("__zarvo.FindInPage.reset()"); }

void WebViewWithJS::scrollToCurrentHighlight() {
  if (IntegerReply(stringToEval("__zarvo.FindInPage.getFocusIndex()")) < 0) return;
  sdk::CGRect rect = sdk::CGRectFromString(stringToEval("__zarvo.FindInPage.getScaledFocusRect().toCGRectString()"));
  if (sdk::ScrollView* scroll = scrollView()) scroll->scrollRectToVisible(rect, true);
}

// --- Saving ---

void WebViewWithJS::saveDocument(
    const std::string& path, const std::string& title, const sdk::URL& url,
    std::function<void(const std::string& path, const std::optional<sdk::Error>& error)> completion) {
  if (resourceDownloads_ >= 1) {
    if (completion) completion(path, sdk::Error(kPOSIXErrorDomain, kPageSaveBusyCode));
    return;
  }
  auto save = std::make_shared<PageSave>();
  save->path = path;
  save->title = title;
  save->url = url;
  save->completion = std::move(completion);
  save->html = stringToEval("__zarvo.SavedPages.getHTML()");
  std::set<std::string> seen;
  for (const std::string& text : ResourceTexts(stringToEval("JSON.stringify(__zarvo.SavedPages.getResourceList())"))) {
    if (!seen.insert(text).second) continue;
    sdk::URL resource = sdk::URL::URLWithString(text);
    if (!ResourceDownloader::canFetch(resource)) continue;
    if (save->waiting.size() == kPageSaveMaxResources) {
      sdk::Log::write("saving %s: only the first %zu resources are kept", url.absoluteString().c_str(),
                      kPageSaveMaxResources);
      break;
    }
    save->waiting.push_back(resource);
  }
  resourceDownloads_ = static_cast<int32_t>(save->waiting.size());
  save_ = save;
  startSaveFetches();
}

// Starts fetches while fewer than kPageSaveParallelFetches run; writes the archive once
// none is left.
void WebViewWithJS::startSaveFetches() {
  std::shared_ptr<PageSave> save = save_;
  if (!save) return;
  std::weak_ptr<WebViewWithJS> weak = self();
  while (save->running.size() < kPageSaveParallelFetches && !save->waiting.empty()) {
    sdk::URL url = save->waiting.front();
    save->waiting.pop_front();
    std::shared_ptr<ResourceDownloader> fetcher =
        ResourceDownloader::initWithURL(url, [weak](ResourceDownloader* ended, const std::optional<sdk::Error>& error) {
          if (auto browser = weak.lock()) browser->saveFetchEnded(ended, error);
        });
    if (!fetcher) {
      resourceDownloads_--;
      continue;
    }
    fetcher->setByteBudget(save->budget);
    save->running[fetcher.get()] = fetcher;
  }
  if (resourceDownloads_ > 0) return;
  save_.reset();
  storeToDisk(save->path, save->title, save->url, save->html, save->resources, save->completion);
}

void WebViewWithJS::saveFetchEnded(ResourceDownloader* fetcher, const std::optional<sdk::Error>& error) {
  std::shared_ptr<PageSave> save = save_;
  if (!save) return;
  auto found = save->running.find(fetcher);
  if (found == save->running.end()) return;
  std::shared_ptr<ResourceDownloader> ended = found->second;
  save->running.erase(found);
  resourceDownloads_--;
  if (!error) save->resources[ended->url().absoluteString()] = ended;
  startSaveFetches();
}

std::string WebViewWithJS::savePageExtension() const { return web_archive_format::kExtension; }

void WebViewWithJS::storeToDisk(
    const std::string& path, const std::string& title, const sdk::URL& url, const std::string& html,
    const std::map<std::string, std::shared_ptr<ResourceDownloader>>& resources,
    const std::function<void(const std::string& path, const std::optional<sdk::Error>& error)>& completion) {
  std::vector<WebArchiveResource> entries;
  entries.reserve(resources.size());
  for (const auto& [text, fetcher] : resources) {
    if (!fetcher) continue;
    entries.push_back({fetcher->url().absoluteString(), fetcher->mimeType(), fetcher->takeData()});
  }
  std::optional<sdk::Error> error = WriteWebArchive(path, {url.absoluteString(), title, html}, entries);
  if (error)
    sdk::Log::write("saving %s into %s failed: %s", url.absoluteString().c_str(), path.c_str(),
                    error->localizedDescription().c_str());
  if (completion) completion(path, error);
}

// --- Printing ---

void WebViewWithJS::print(std::function<void(bool completed, const std::optional<sdk::Error>& error)> completion) {
  std::shared_ptr<sdk::PrintInteractionController> controller =
      sdk::PrintInteractionController::sharedPrintController();
  if (!controller) {
    if (completion) completion(false, sdk::Error(sdk::kPrintErrorDomain, sdk::kPrintingNotAvailableError));
    return;
  }
  sdk::PrintInfo info;
  info.jobName = webView_ ? webView_->request().url().absoluteString() : std::string();
  info.duplex = sdk::PrintInfoDuplexLongEdge;
  controller->setPrintInfo(info);
  controller->setShowsPageRange(true);
  std::shared_ptr<sdk::ViewPrintFormatter> formatter = webView_ ? webView_->viewPrintFormatter() : nullptr;
  if (formatter) formatter->setStartPage(0);
  controller->setPrintFormatter(formatter);
  bool presented = controller->presentAnimated(
      true, [completion](sdk::PrintInteractionController*, bool completed, const std::optional<sdk::Error>& error) {
        if (completion) completion(completed, error);
      });
  if (!presented && completion) completion(false, std::nullopt);
}

std::shared_ptr<void> WebViewWithJS::printingObject() {
  return webView_ ? std::static_pointer_cast<void>(webView_->viewPrintFormatter()) : nullptr;
}

}  // namespace zarvo
