// What the web-view browser asks of its page through the page script, and what it does
// with the answers: the element under a point, text selection, find in page, saving the
// page as a web archive with its resources, printing. Every reply is text, empty when the
// script fails (so 0, false or an empty rectangle), and comes on a later turn: the work
// that needs it goes on in the reply's completion.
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

// Sends scripts to the page and turns the text replies into elements, counts, flags and a web
// archive. Replies come late, so the completions that use the browser hold it weakly, and those of
// element queries and saves also check that theirs is still the current one. An element query asks
// for the type code first and then for what that type needs. A save runs from saveDocument()
// through readPageForSave() and startSaveFetches() to storeToDisk(), and PageSave carries its
// texts, the waiting URLs, the running fetchers and the fetched resources between those steps.
struct PageSave {
  std::string path;
  std::string title;
  sdk::URL url;
  std::string html;
  std::string resourceList;  // the page's list, as JSON text
  // While the page has not answered yet: the web view asked.
  bool reading = false;
  // Weak, so that a save still waiting for its page can tell that the web view has gone and stops
  // blocking a new save.
  std::weak_ptr<sdk::WebView> page;
  std::function<void(const std::string& path, const std::optional<sdk::Error>& error)> completion;
  std::deque<sdk::URL> waiting;  // not started yet
  // Keyed by the bare pointer, which is what a fetcher's end callback hands over. The value keeps
  // the fetcher alive while it runs.
  std::map<const ResourceDownloader*, std::shared_ptr<ResourceDownloader>> running;
  std::map<std::string, std::shared_ptr<ResourceDownloader>> resources;  // fetched, by URL text
  // One count handed to each fetcher of the save, so the limit covers the page as a whole and not
  // a single resource.
  std::shared_ptr<int64_t> budget = std::make_shared<int64_t>(kPageSaveMaxBytes);
};

namespace {

// Truncated toward zero, as a C conversion of the coordinate; out of range reads as 0.
int Coordinate(double value) {
  // The check comes before the cast, because converting a NaN or a number outside the range of int
  // is undefined in C++. 10.9 gives 10 and -3.7 gives -3; the two limits themselves also read as
  // 0.
  if (!std::isfinite(value) || value <= INT32_MIN || value >= INT32_MAX) return 0;
  return static_cast<int>(value);
}

// The text of a JavaScript array of whole numbers: 10.9 and 60.7 become [10, 60].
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
        // A code is six characters and the ending zero, so 7 of the 8 bytes are used.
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

// The first of two rounds with the page: this one asks for the type code and the rectangle,
// readFocusElement() for the rest. The old element is dropped at once, so focusElement() is null
// until the new one is built.
void WebViewWithJS::focusElementForPoint(sdk::CGPoint point, FocusElementAnswer completion) {
  sdk::ScrollView* scroll = scrollView();
  // The page's content begins below the top inset, so the inset is taken off the point: with 40, a
  // y of 100.7 is asked for as 60.7, which is sent as 60.
  sdk::EdgeInsets inset = scroll ? scroll->contentInset() : sdk::EdgeInsetsZero;
  setFocusElement(nullptr);
  // Numbers the query. A reply that finds a higher number here belongs to a find that a later one
  // has replaced.
  const uint64_t query = ++elementQuery_;
  std::weak_ptr<WebViewWithJS> weak = self();
  // The find chooses the page's current element; its rectangle is read before anything
  // else of it.
  askPage({"__zarvo.ElementQuery.find(" + PointArray(point.x, point.y - inset.top) + ").getType()",
           "__zarvo.ElementQuery.getBoundingRect()"},
          [weak, query, point, completion](const std::vector<std::string>& answers) {
            auto browser = weak.lock();
            // With the browser gone the completion is not called; a query that was only replaced
            // still answers, with null.
            if (!browser) return;
            if (browser->elementQuery_ != query) return GiveAnswer(completion, nullptr);
            // Stored as the page gave it, without the inset, which focusElementRectangle() adds on
            // reading.
            browser->focusRect_ = sdk::CGRectFromString(answers[1]);
            browser->readFocusElement(IntegerReply(answers[0]), point, query, completion);
          });
}

// Reads what the element of the type code needs of the current element, then builds it.
void WebViewWithJS::readFocusElement(int32_t code, sdk::CGPoint point, uint64_t query, FocusElementAnswer completion) {
  using Build = std::function<std::shared_ptr<FocusElement>(const std::vector<std::string>& answers)>;
  // The two are a pair: a[i] in build is the reply to scripts[i], so a script that is added or
  // moved needs the indexes changed with it.
  std::vector<std::string> scripts;
  Build build;
  // The low four bits are cleared for the choice only: 65 is handled as 64, while build still gets
  // 65 as the element's type. 2064 keeps its value here and matches no case.
  switch (code & ~0xF) {
    case kFocusElementLink:
      scripts = {"__zarvo.ElementQuery.getLink()", "__zarvo.ElementQuery.getContent()"};
      build = [point](const std::vector<std::string>& a) {
        return FocusElement::initWithLink(URLWithNeededEscapes(a[0]), point, a[1]);
      };
      break;
    case kFocusElementImage:
      scripts = {"__zarvo.ElementQuery.getSrc()"};
      build = [point](const std::vector<std::string>& a) {
        return FocusElement::initWithImage(URLWithNeededEscapes(a[0]), point, std::string());
      };
      break;
    case kFocusElementLinkImage:
      scripts = {"__zarvo.ElementQuery.getSrc()", "__zarvo.ElementQuery.getLink()"};
      build = [point](const std::vector<std::string>& a) {
        return FocusElement::initWithLinkImage(URLWithNeededEscapes(a[0]), URLWithNeededEscapes(a[1]), point,
                                               std::string());
      };
      break;
    case kFocusElementInput64:
    case kFocusElementInput128:
    case kFocusElementInput256:
    case kFocusElementInput512:
      // A field the user is typing in is left to the page.
      scripts = {"__zarvo.ElementQuery.hasFocus()", "__zarvo.ElementQuery.getContent()"};
      build = [point, code](const std::vector<std::string>& a) -> std::shared_ptr<FocusElement> {
        if (BoolReply(a[0])) return nullptr;
        return FocusElement::initWithInputType(code, sdk::URL(), std::string(), a[1], point);
      };
      break;
    case kFocusElementFormInput:
      scripts = {"__zarvo.ElementQuery.hasFocus()", "__zarvo.ElementQuery.getPropertyValue('form.method')",
                 "__zarvo.ElementQuery.getLink()", "__zarvo.ElementQuery.getContent()"};
      build = [point, code](const std::vector<std::string>& a) -> std::shared_ptr<FocusElement> {
        if (BoolReply(a[0])) return nullptr;
        // Depends on the method as the page spells it: with "post", a?b?c gives the link a and the
        // query b; with "POST" the link stays whole and the query is empty.
        FormLink form = SplitFormLink(a[1], a[2]);
        return FocusElement::initWithInputType(code, URLWithUTF8String(form.link), form.query, a[3], point);
      };
      break;
    default: return GiveAnswer(completion, nullptr);
  }
  std::weak_ptr<WebViewWithJS> weak = self();
  askPage(std::move(scripts), [weak, query, build, completion](const std::vector<std::string>& answers) {
    auto browser = weak.lock();
    if (!browser) return;
    // Checked again, since another find may have come between the two rounds. The page has one
    // current element, so these replies would then describe the newer one.
    if (browser->elementQuery_ != query) return GiveAnswer(completion, nullptr);
    std::shared_ptr<FocusElement> element = build(answers);
    // Null for a field that has the focus. The browser's element then stays null, as
    // focusElementForPoint() left it.
    if (element) {
      element->setRect(browser->focusElementRectangle());
      browser->setFocusElement(element);
    }
    GiveAnswer(completion, element);
  });
}

// Finds the element again by its stored point, then sets the value and resets the query in the
// same script. Without an element the point is 0, 0.
void WebViewWithJS::fillFocusElementWithValue(const std::string& value) {
  std::shared_ptr<FocusElement> element = focusElement();
  sdk::CGPoint position = element ? element->position() : sdk::CGPoint{0, 0};
  // Only an offset above the top of the page counts: at -25 a y of 30.2 becomes 5.2 and is sent as
  // 5. When the page is scrolled down, the smaller of offset and 0 is 0 and the point stays.
  if (sdk::ScrollView* scroll = scrollView()) position.y += std::min(scroll->contentOffset().y, 0.0);
  evalInPage("__zarvo.ElementQuery.find(" + PointArray(position.x, position.y) + ").setValue(\"" + escape(value) +
             "\").reset()");
}

// Clears the page's current element and the browser's together, so that neither is left without
// the other.
void WebViewWithJS::resetFocusElement() {
  evalInPage("__zarvo.ElementQuery.reset()");
  setFocusElement(nullptr);
}

void WebViewWithJS::highlightFocusElement() { evalInPage("__zarvo.ElementQuery.highlight()"); }

sdk::CGRect WebViewWithJS::focusElementRectangle() {
  // Works on a copy, so that repeated calls do not add the inset twice. A stored y of 6 with an
  // inset of 40 gives 46.
  sdk::CGRect rect = focusRect_;
  if (sdk::ScrollView* scroll = scrollView()) rect.origin.y += scroll->contentInset().top;
  return rect;
}

// --- Text selection ---

void WebViewWithJS::selectedText(PageTextAnswer completion) {
  stringToEval("window.getSelection().toString()", std::move(completion));
}

// True when text is selected and no element has the focus. If the first script fails, its reply is
// empty and not "false", so the selected text alone decides.
void WebViewWithJS::isSelectingText(PageFlagAnswer completion) {
  askPage({"document.querySelector(':focus') == null", "window.getSelection().toString()"},
          [completion](const std::vector<std::string>& answers) {
            // "false": some element has the focus, and what is selected is its own.
            GiveAnswer(completion, answers[0] != "false" && !answers[1].empty());
          });
}

void WebViewWithJS::cancelTextSelection() {
  if (webView_) webView_->endEditing(true);
}

// --- Find in page ---

void WebViewWithJS::findInPage(const std::string& text, int32_t /*minResults*/, PageNumberAnswer completion) {
  std::weak_ptr<WebViewWithJS> weak = self();
  // The text goes between single quotes here and between double quotes in
  // fillFocusElementWithValue(), which is why escape() handles both.
  stringToEval("__zarvo.FindInPage.find('" + escape(text) + "').getMatchCount()",
               [weak, completion](const std::string& reply) {
                 int32_t count = IntegerReply(reply);
                 auto browser = weak.lock();
                 // Only 0 means no match, so a negative count scrolls too. The completion below
                 // runs even if the browser has gone.
                 if (browser && count != 0) browser->scrollToCurrentHighlight();
                 GiveAnswer(completion, count);
               });
}

void WebViewWithJS::findInPageCount(PageNumberAnswer completion) {
  stringToEval("__zarvo.FindInPage.getMatchCount()",
               [completion](const std::string& reply) { GiveAnswer(completion, IntegerReply(reply)); });
}

void WebViewWithJS::findInPageNext(PageNumberAnswer completion) {
  findStep("__zarvo.FindInPage.focusNext()", std::move(completion));
}

void WebViewWithJS::findInPagePrevious(PageNumberAnswer completion) {
  findStep("__zarvo.FindInPage.focusPrev()", std::move(completion));
}

// A step to another match: the page answers the index it focused, which is scrolled to.
void WebViewWithJS::findStep(const std::string& script, PageNumberAnswer completion) {
  std::weak_ptr<WebViewWithJS> weak = self();
  stringToEval(script, [weak, completion](const std::string& reply) {
    int32_t index = IntegerReply(reply);
    auto browser = weak.lock();
    // Indexes start at 0, so here 0 scrolls, unlike a count of 0 in findInPage(). A negative index
    // means that nothing is focused.
    if (browser && index >= 0) browser->scrollToCurrentHighlight();
    GiveAnswer(completion, index);
  });
}

void WebViewWithJS::findInPageClear() { evalInPage("__zarvo.FindInPage.reset()"); }

// Asks for the index along with the rectangle, because a page with no focused match has nowhere to
// scroll to; below 0 the view stays where it is.
void WebViewWithJS::scrollToCurrentHighlight() {
  std::weak_ptr<WebViewWithJS> weak = self();
  askPage({"__zarvo.FindInPage.getFocusIndex()", "__zarvo.FindInPage.getScaledFocusRect().toCGRectString()"},
          [weak](const std::vector<std::string>& answers) {
            auto browser = weak.lock();
            if (!browser || IntegerReply(answers[0]) < 0) return;
            if (sdk::ScrollView* scroll = browser->scrollView())
              scroll->scrollRectToVisible(sdk::CGRectFromString(answers[1]), true);
          });
}

// --- Saving ---

void WebViewWithJS::saveDocument(
    const std::string& path, const std::string& title, const sdk::URL& url,
    std::function<void(const std::string& path, const std::optional<sdk::Error>& error)> completion) {
  // A save whose page went away before it answered no longer counts.
  bool reading = save_ && save_->reading && !save_->page.expired();
  // A save is busy in two phases: while the page has not answered, which reading tells, and while
  // fetches are left, which resourceDownloads_ counts. The refused caller gets its own path and
  // the busy code before this call returns.
  if (resourceDownloads_ >= 1 || reading) {
    if (completion) completion(path, sdk::Error(kPOSIXErrorDomain, kPageSaveBusyCode));
    return;
  }
  auto save = std::make_shared<PageSave>();
  save->path = path;
  save->title = title;
  save->url = url;
  save->completion = std::move(completion);
  save->reading = true;
  save->page = webView_;
  // Set before the page is asked, because the reply is only taken while save_ is still this save.
  save_ = save;
  std::weak_ptr<WebViewWithJS> weak = self();
  askPage({"__zarvo.SavedPages.getHTML()", "JSON.stringify(__zarvo.SavedPages.getResourceList())"},
          [weak, save](const std::vector<std::string>& answers) {
            auto browser = weak.lock();
            // Another save may have taken the place of this one after its web view went away; the
            // late reply must not start fetches for it.
            if (!browser || browser->save_ != save) return;
            // From here on the count of downloads alone marks the save as busy.
            save->reading = false;
            save->html = answers[0];
            save->resourceList = answers[1];
            browser->readPageForSave(save);
          });
}

// Queues the fetches of the page's resources, then starts them.
void WebViewWithJS::readPageForSave(const std::shared_ptr<PageSave>& save) {
  const sdk::URL& url = save->url;
  std::set<std::string> seen;
  for (const std::string& text : ResourceTexts(save->resourceList)) {
    // insert() reports false for a text already in the set, so a URL the page lists twice is
    // queued once.
    if (!seen.insert(text).second) continue;
    sdk::URL resource = sdk::URL::URLWithString(text);
    // Drops addresses that cannot be fetched, such as file: and data: ones. They do not use up the
    // limit, which looks at the queue only.
    if (!ResourceDownloader::canFetch(resource)) continue;
    if (save->waiting.size() == kPageSaveMaxResources) {
      sdk::Log::write("saving %s: only the first %zu resources are kept", url.absoluteString().c_str(),
                      kPageSaveMaxResources);
      break;
    }
    save->waiting.push_back(resource);
  }
  // Counts the whole queue before the first fetch starts. With nothing queued it is 0, and
  // startSaveFetches() goes straight on to write the archive.
  resourceDownloads_ = static_cast<int32_t>(save->waiting.size());
  startSaveFetches();
}

// Starts fetches while fewer than kPageSaveParallelFetches run; writes the archive once
// none is left.
void WebViewWithJS::startSaveFetches() {
  // This reference keeps the save alive after save_ is reset below, while its parts are being
  // written.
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
    // Without a fetcher no end callback will come, so the count is lowered here; otherwise it
    // would not reach 0 and the archive would not be written.
    if (!fetcher) {
      resourceDownloads_--;
      continue;
    }
    fetcher->setByteBudget(save->budget);
    save->running[fetcher.get()] = fetcher;
  }
  // Fetches are still running. Each one that ends comes back here through saveFetchEnded(), and
  // the last of them gets past this line.
  if (resourceDownloads_ > 0) return;
  // Released before the write, so that the completion called by storeToDisk() can already start
  // another save.
  save_.reset();
  storeToDisk(save->path, save->title, save->url, save->html, save->resources, save->completion);
}

void WebViewWithJS::saveFetchEnded(ResourceDownloader* fetcher, const std::optional<sdk::Error>& error) {
  std::shared_ptr<PageSave> save = save_;
  if (!save) return;
  auto found = save->running.find(fetcher);
  // A fetcher that is not among the running ones of the present save is ignored and does not touch
  // the count.
  if (found == save->running.end()) return;
  // Keeps the fetcher alive after the erase: it is the one calling, and its data is still needed.
  std::shared_ptr<ResourceDownloader> ended = found->second;
  save->running.erase(found);
  resourceDownloads_--;
  // A failed fetch is left out and the save goes on, so one missing resource does not fail the
  // archive.
  if (!error) save->resources[ended->url().absoluteString()] = ended;
  // Fills the place that became free, or writes the archive if this was the last fetch.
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
  // The path is passed on success and failure alike; only the error tells them apart.
  if (completion) completion(path, error);
}

// --- Printing ---

void WebViewWithJS::print(std::function<void(bool completed, const std::optional<sdk::Error>& error)> completion) {
  std::shared_ptr<sdk::PrintInteractionController> controller =
      sdk::PrintInteractionController::sharedPrintController();
  if (!controller) {
    // There are no options to show, so the completion is called before print() returns.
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
  // Set even when null: the controller is shared, and a formatter from an earlier print would
  // otherwise stay in it.
  controller->setPrintFormatter(formatter);
  bool presented = controller->presentAnimated(
      true, [completion](sdk::PrintInteractionController*, bool completed, const std::optional<sdk::Error>& error) {
        if (completion) completion(completed, error);
      });
  // When the options could not be shown, the caller is told here: not completed, and no error.
  if (!presented && completion) completion(false, std::nullopt);
}

std::shared_ptr<void> WebViewWithJS::printingObject() {
  return webView_ ? std::static_pointer_cast<void>(webView_->viewPrintFormatter()) : nullptr;
}

}  // namespace zarvo
