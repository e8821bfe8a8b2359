/*
 * Turns the events of a browser view and the requests of the content host into changes of one
 * tab's timeline. A load prepares a pending point in nextPoint_, which the delegate creates;
 * entries that are added, moved to or replaced then pass through setHistoryPresent(), which makes
 * a point present, announces the change and drops the pending one. Matching by internalIdx goes
 * together with a check of the point's kind, because different browsers use the same numbers. The
 * delegate is held weakly, and without it no point can be created or shown.
 */
#include "browser/model/content_browser_history.h"

#include <typeinfo>

#include "services/url/url_zarvo.h"

namespace zarvo {

ContentBrowserHistory::ContentBrowserHistory() : history_(std::make_shared<History>()) {}

// history_ is not null from here on, and the other methods use it without a check.
ContentBrowserHistory::ContentBrowserHistory(std::shared_ptr<History> history)
    : history_(history ? std::move(history) : std::make_shared<History>()) {}

bool ContentBrowserHistory::isBrowserEntry(const std::shared_ptr<HistoryPoint>& point, const HistoryPoint* like) const {
  if (like) {
    // Compares exact dynamic classes, so a point of a derived class does not match its base.
    if (typeid(*point) == typeid(*like)) return true;
    // The browser behind the start page or a news article keeps an entry of its own for
    // it and names it with a point of its own class and the page's address.
    const sdk::URL& url = like->url();
    // Both flags must agree with the address: for a start page address, an internal point whose
    // isStartPage() is false is turned down.
    return point->isInternal() && point->isStartPage() == isStartPage(url) && point->isNuvex() == isNuvex(url);
  }
  std::shared_ptr<HistoryPointViewer> viewer = viewer_.lock();
  // A viewer that has been destroyed counts as none, and then every point matches.
  return !viewer || viewer->nativeHistoryPoint(point);
}

uint32_t ContentBrowserHistory::indexOfBrowserEntry(uint32_t internalPos, const HistoryPoint* like) const {
  const History::Points& timeline = history_->timeline();
  for (uint32_t i = 0; i < timeline.size(); ++i)
    if (timeline[i]->internalIdx() == internalPos && isBrowserEntry(timeline[i], like)) return i;
  return kHistoryIndexNone;
}

bool ContentBrowserHistory::isListEntry(const std::shared_ptr<HistoryPoint>& point) const {
  if (isBrowserEntry(point, nullptr)) return true;
  // The browser behind the start page or a news article keeps an entry of its own for the
  // page: the page's point carries that entry's index.
  return point->isInternal() && point->internalIdx() != kHistoryIndexNone;
}

uint32_t ContentBrowserHistory::indexFromInternalPos(uint32_t internalPos) const {
  const History::Points& timeline = history_->timeline();
  for (uint32_t i = 0; i < timeline.size(); ++i)
    if (timeline[i]->internalIdx() == internalPos && isListEntry(timeline[i])) return i;
  return kHistoryIndexNone;
}

void ContentBrowserHistory::notify(HistoryNotificationType type, const std::optional<sdk::Error>& error) {
  if (auto delegate = delegate_.lock()) delegate->historyNotification(type, error);
}

void ContentBrowserHistory::willLoadURL(const sdk::URL& url, const std::string& title) {
  nextPointData(url, title, kHistoryIndexNone);
}

// With the present point pending, the coming start event updates that entry in place instead of
// creating another one.
void ContentBrowserHistory::willReload() { nextPoint_ = history_->present(); }

void ContentBrowserHistory::requestedToMove(int32_t step) {
  const History::Points& timeline = history_->timeline();
  std::shared_ptr<HistoryPoint> actual = actualPoint();
  // Used when the actual point is not on the timeline, as with a page still loading: from position
  // 2, a step of -1 leads to 1. A pending point that is on the timeline counts from its own place
  // instead.
  int64_t index = history_->position();
  for (size_t i = 0; i < timeline.size(); ++i)
    if (timeline[i] == actual) index = int64_t(i);
  if (index == kHistoryIndexNone) return;
  // Signed 64-bit arithmetic keeps index 0 with step -1 at -1, which the range check rejects,
  // instead of wrapping round.
  int64_t target = index + step;
  if (target >= 0 && target < int64_t(timeline.size())) loadPoint(timeline[size_t(target)]);
}

void ContentBrowserHistory::didStartLoading(const sdk::URL& url, PageLoadReason /*reason*/) {
  // The empty title leaves a title given earlier by willLoadURL() in place when the pending point
  // is updated.
  nextPointData(url, std::string(), kHistoryIndexNone);
  notify(kHistoryPageLoadStarted);
}

void ContentBrowserHistory::didFinishLoading(bool success, const std::optional<sdk::Error>& error) {
  std::optional<sdk::Error> reported;
  if (!success) {
    // The event always carries an error for a failure.
    reported = error ? *error : sdk::Error();
    // Dropped before the notification, so that a listener asking for actualPoint() already gets
    // the present point again.
    nextPoint_ = nullptr;
    notify(kHistoryActualPointModified);
  }
  saveCurrent(kHistorySaveUpdate);
  notify(kHistoryPageLoadFinished, reported);
}

void ContentBrowserHistory::didStartLoadingResource() { notify(kHistoryResourceLoadStarted); }

void ContentBrowserHistory::didFinishLoadingResource(const std::optional<sdk::Error>& error) {
  notify(kHistoryResourceLoadFinished, error);
}

void ContentBrowserHistory::didReceiveContent() { notify(kHistoryContentReceived); }

void ContentBrowserHistory::didAddToHistory(const sdk::URL& url, const std::string& title, uint32_t internalPos) {
  addEntry(url, title, internalPos);
}

void ContentBrowserHistory::didNavigateInHistory(const std::shared_ptr<HistoryPoint>& point) {
  if (!point) return;
  uint32_t index = indexOfBrowserEntry(point->internalIdx(), point.get());
  if (index == kHistoryIndexNone) {
    addEntry(point->url(), point->title(), point->internalIdx());
    return;
  }
  std::shared_ptr<HistoryPoint> entry = history_->timeline()[index];
  if (entry->url().scheme() == point->url().scheme() && typeid(*entry) == typeid(*point)) {
    // Makes the entry the actual point, so that modifyActualPoint() writes into it and not into
    // the entry being left.
    nextPoint_ = entry;
    if (!entry->isInternal()) modifyActualPoint(point->url(), point->title(), false);
    setHistoryPresent(entry, false);
    return;
  }
  // Replacing works on the present point, so the entry has to become present first. The next call
  // then swaps it for a point that suits the reported address and keeps the same internal index.
  setHistoryPresent(entry, false);
  setHistoryPresent(newPoint(point->url(), point->title(), point->internalIdx()), true);
}

void ContentBrowserHistory::willNavigateInHistory() { saveCurrent(kHistorySaveLeave); }

void ContentBrowserHistory::didReplace(const sdk::URL& url, const std::string& title) {
  updateHistory(url, title, kHistorySaveLeave);
}

void ContentBrowserHistory::didDeleteEntry(const sdk::URL& /*url*/, const std::string& /*title*/,
                                           uint32_t internalPos) {
  uint32_t index = indexFromInternalPos(internalPos);
  // Looked up and removed before the renumbering: after deleting 2, entry 3 becomes 2 and would
  // match the same number. The renumbering runs even when nothing was found, since the browser's
  // list has shrunk anyway.
  if (index != kHistoryIndexNone) history_->remove(index);
  // The browser's later entries moved down by one in its list, wherever they stand on
  // the timeline: its own pages' and the internal pages' it keeps entries for.
  for (const std::shared_ptr<HistoryPoint>& point : history_->timeline()) {
    uint32_t own = point->internalIdx();
    if (own != kHistoryIndexNone && own > internalPos && isListEntry(point)) point->setInternalIdx(own - 1);
  }
  notify(kHistoryChanged);
}

void ContentBrowserHistory::titleChanged(const std::string& title) {
  std::shared_ptr<HistoryPoint> actual = actualPoint();
  // The null URL keeps the address, and forcing lets an empty title clear the old one.
  if (actual && title != actual->title()) modifyActualPoint(sdk::URL(), title, true);
}

std::optional<sdk::URLRequest> ContentBrowserHistory::browserWillLoadRequest(WebBrowserBase* browser,
                                                                             const sdk::URLRequest& request) {
  std::shared_ptr<ContentBrowserHistoryDelegate> delegate = delegate_.lock();
  return delegate ? delegate->browserWillLoadRequest(browser, request) : std::nullopt;
}

void ContentBrowserHistory::saveCurrent(HistorySaveReason reason) {
  std::shared_ptr<HistoryPoint> present = history_->present();
  std::shared_ptr<ContentBrowserHistoryDelegate> delegate = delegate_.lock();
  if (present && delegate) delegate->historySavePoint(present, reason);
}

std::shared_ptr<HistoryPoint> ContentBrowserHistory::newPoint(const sdk::URL& url, const std::string& title,
                                                              uint32_t internalPos) {
  std::shared_ptr<ContentBrowserHistoryDelegate> delegate = delegate_.lock();
  std::shared_ptr<HistoryPoint> point = delegate ? delegate->historyCreatePoint(url, title) : nullptr;
  if (point) point->setInternalIdx(internalPos);
  return point;
}

// internalPos goes only into a newly made point; an update in place keeps the index the point
// already has.
void ContentBrowserHistory::nextPointData(const sdk::URL& url, const std::string& title, uint32_t internalPos) {
  if (nextPoint_ && nextPoint_->isStartPage() == isStartPage(url) && nextPoint_->isNuvex() == isNuvex(url)) {
    modifyActualPoint(url, title, false);
    return;
  }
  nextPoint_ = newPoint(url, title, internalPos);
  saveCurrent(kHistorySaveUpdate);
}

void ContentBrowserHistory::modifyActualPoint(const sdk::URL& url, const std::string& title, bool forceTitle) {
  std::shared_ptr<HistoryPoint> actual = actualPoint();
  if (!actual) return;
  if (!url.isNull()) actual->setUrl(url);
  if (forceTitle || !title.empty()) actual->setTitle(title);
  notify(kHistoryActualPointModified);
}

// The point is taken by value because callers pass nextPoint_ itself, which is reset below while
// the point is still in use.
void ContentBrowserHistory::setHistoryPresent(std::shared_ptr<HistoryPoint> point, bool doReplace) {
  if (!point) return;
  std::shared_ptr<HistoryPoint> present = history_->present();
  // Noted before the replacement. Only an internal page whose class differs from the one it
  // replaces has to be loaded; the same class is already on show.
  bool same = present && typeid(*present) == typeid(*point);
  if (doReplace && present) replacePoint(present, point);
  history_->setPresent(point);
  notify(kHistoryChanged);
  if (doReplace && !same && point->isInternal()) loadPointWithSavingCurrent(point, false);
  // Comes last, since both replacePoint() and the load above set nextPoint_ again.
  nextPoint_ = nullptr;
}

std::shared_ptr<HistoryPoint> ContentBrowserHistory::replacePoint(const std::shared_ptr<HistoryPoint>& oldPoint,
                                                                  const std::shared_ptr<HistoryPoint>& newPoint) {
  nextPoint_ = history_->replace(oldPoint, newPoint);
  return nextPoint_;
}

void ContentBrowserHistory::updateHistory(const sdk::URL& url, const std::string& title, HistorySaveReason reason) {
  bool replace = reason == kHistorySaveLeave;
  uint32_t index = kHistoryIndexNone;
  if (replace) {
    std::shared_ptr<HistoryPoint> actual = actualPoint();
    // Has to run before nextPoint_ is reset, while the actual point still gives the old address.
    if (actual && isEquivalent(actual->url(), url)) setOriginalURL(url, originalURL(actual->url()));
    // With no pending point, nextPointData() must create a new one, which takes over the present
    // entry's index: a present entry at 4 is replaced by one at 4.
    nextPoint_ = nullptr;
    if (history_->present()) index = history_->present()->internalIdx();
  }
  nextPointData(url, title, index);
  setHistoryPresent(nextPoint_, replace);
}

void ContentBrowserHistory::addEntry(const sdk::URL& url, const std::string& title, uint32_t internalPos) {
  nextPoint_ = newPoint(url, title, internalPos);
  setHistoryPresent(nextPoint_, false);
}

void ContentBrowserHistory::loadPointWithSavingCurrent(std::shared_ptr<HistoryPoint> point, bool save) {
  if (!point) return;
  if (save) saveCurrent(kHistorySaveLeave);
  std::shared_ptr<ContentBrowserHistoryDelegate> delegate = delegate_.lock();
  if (!delegate) return;
  bool loaded = false;
  nextPoint_ = delegate->historyLoadPoint(point, &loaded);
  // If the delegate leaves loaded false, the point stays pending until a later event makes it
  // present. Passing false for doReplace also keeps this call from loading the point again.
  if (loaded) setHistoryPresent(nextPoint_, false);
}

}  // namespace zarvo
