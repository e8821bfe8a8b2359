/*
 * Passes the events of the program's browser on to the browser view and its page view, looking
 * both up anew for each event. A load is the path with state: loadingStateChanged(true) starts a
 * timer whose creep moves the progress line, loadingProgressChanged merges in what the page
 * reports, and loadingStateChanged(false) stops the timer and reports the outcome. That outcome
 * rests on _navigated and _connectionError, set by other events in between. Each change of the
 * loading state also empties the history mirror and asks for its entries again, which navigated()
 * then compares with.
 */
#include "browser/vark/vark_browser_listener.h"

#include <algorithm>

#include "browser/model/history.h"
#include "browser/model/history_point.h"
#include "browser/select/pellix_select_view.h"
#include "browser/vark/vark_browser_view.h"
#include "browser/vark/vark_view.h"
#include "net/loading/zv_connections_monitor.h"
#include "net/request/url_request_zarvo.h"
#include "runtime/device/nvx_localization.h"
#include "runtime/graphics/text/nvx_font.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "services/url/url_zarvo.h"
#include "vesk/connection/quor_connection.h"

namespace zarvo {
namespace {

// The browser's security states besides kSecurityStateNotSecure.
constexpr int32_t kSecure = 1;
constexpr int32_t kCertificateProblem = 2;

constexpr char kConnectionTitle[] = "IDS_DIALOG_TITLE_CONNECTION_FAILED";
// The select window stands at the bottom of the browser view, the wheel's height.
constexpr double kSelectWindowWidth = 320;
constexpr double kSelectWindowHeight = 216;

}  // namespace

std::shared_ptr<VarkBrowserListener> VarkBrowserListener::initWithBrowserView(
    std::weak_ptr<VarkBrowserView> browserView) {
  std::shared_ptr<VarkBrowserListener> listener(new VarkBrowserListener);
  listener->_varkBrowserView = std::move(browserView);
  // Creates the first History, so the events can use _dovraHistory without a null check.
  listener->clearDovraHistory();
  return listener;
}

// Looked up through the browser view at each call, so the result is null once that view is gone,
// and callers must test it.
std::shared_ptr<VarkView> VarkBrowserListener::varkView() const {
  auto bv = varkBrowserView();
  return bv ? bv->varkView() : nullptr;
}

VarkBrowserListener::~VarkBrowserListener() { stopCreeping(); }

// Puts a new History in place instead of emptying the old one, so whoever still holds the old
// pointer keeps its entries.
void VarkBrowserListener::clearDovraHistory() { _dovraHistory = std::make_shared<History>(); }

void VarkBrowserListener::creep() {
  auto bv = varkBrowserView();
  // Once the page itself reports 0.3 or more, the creeping value, which does not pass that limit,
  // has nothing left to show.
  if (!_loading || !bv || _reportedProgress >= kWaitingProgressLimit) {
    stopCreeping();
    return;
  }
  // Each step covers a fifth of what is left to 0.3: from 0.1 the first gives 0.1 + 0.2 * 0.2 =
  // 0.14, the second 0.14 + 0.16 * 0.2 = 0.172. The steps shrink, so the line slows down and does
  // not overshoot.
  _creepingProgress += (kWaitingProgressLimit - _creepingProgress) * kCreepShare;
  if (_creepingProgress > _reportedProgress) bv->progressChanged(_creepingProgress);
}

void VarkBrowserListener::stopCreeping() {
  if (_creepTimer) _creepTimer->invalidate();
  _creepTimer.reset();
}

void VarkBrowserListener::addToNavigationHistory(int32_t id, const VMString& title, const VMString& url,
                                                 const VMByteArray&) {
  auto point = std::make_shared<HistoryPoint>();
  point->initWithTitle(title.value_or(""), URLWithNeededEscapes(url.value_or("")));
  // The program's id is stored as the entry's internal index, the value navigated() looks up to
  // recognize the entry.
  _dovraHistory->setPresent(point);
  if (const auto& present = _dovraHistory->present()) present->setInternalIdx(uint32_t(id));
}

void VarkBrowserListener::visibleUrlChanged(const VMString& url, const VMString&) {
  if (auto bv = varkBrowserView()) bv->urlChanged(url.value_or(""));
}

void VarkBrowserListener::navigated(int32_t id, int32_t index, const VMString& url, const VMString&, const VMString&,
                                    const VMString& title) {
  bool wasLoading = _loading;
  // Set before the check for a browser view; at the end of the load it makes
  // loadingStateChanged(false) report success, unless a connection error was recorded.
  _navigated = true;
  // Without an entry at the index its id counts as 0.
  uint32_t known = 0;
  if (index >= 0 && uint32_t(index) < _dovraHistory->length())
    known = _dovraHistory->timeline()[size_t(index)]->internalIdx();
  // With ids 5 and 9 in the mirror, navigated(9, 1) finds 9 and is a move to an existing entry,
  // while navigated(12, 2) finds nothing at index 2, compares 12 with 0 and is a new one.
  bool newEntry = known != uint32_t(id);
  auto bv = varkBrowserView();
  if (!bv) return;
  bv->navigatedInHistoryToIndex(index, url.value_or(""), title.value_or(""), newEntry);
  // With no load under way, no loadingStateChanged(false) is due to report the end, so it is
  // reported here; during a load that event does it.
  if (!wasLoading) bv->delegateDidFinishLoading(true, std::nullopt);
}

void VarkBrowserListener::loadingProgressChanged(int32_t done, int32_t total) {
  auto bv = varkBrowserView();
  if (_loading && bv) {
    // A total below 1 counts as complete, which also avoids a division by zero. Otherwise the
    // start value is the floor: 1 of 20 would be 0.05 and becomes 0.1, 5 of 20 gives 0.25.
    _reportedProgress = total < 1 ? 1.0f : std::max(kStartProgress, float(done) / float(total));
    // The larger value is shown, so a report behind the creep does not pull the line back.
    bv->progressChanged(_reportedProgress >= _creepingProgress ? _reportedProgress : _creepingProgress);
  }
  if (auto vv = varkView()) vv->setNeedsUpdateDocumentSize();
  if (bv) bv->setNeedsLayout();
}

void VarkBrowserListener::loadingStateChanged(bool loading) {
  // Set before any call to the browser view, whose loading() reads this flag.
  _loading = loading;
  auto bv = varkBrowserView();
  if (loading) {
    // Forgets the failure of the previous load, which would otherwise be reported again when this
    // one ends.
    _connectionError.reset();
    // Counted without asking for a browser view, like the decrease below, so a view that goes in
    // the middle of a load does not leave the counter too high.
    ZVConnectionsMonitor::shared().increaseConnectionsCounter();
    // A load replaces the page under a field being edited (the field's own form sent, for
    // one): the box and its keyboard go with that page.
    if (bv) bv->closeTextBox();
    if (bv) {
      bv->delegateDidStartLoading(bv->url(), kPageLoadReasonLink);
      bv->progressChanged(kStartProgress);
    }
    // Both values restart together; a high report left from the last load would stop the creep at
    // its first tick.
    _creepingProgress = _reportedProgress = kStartProgress;
    stopCreeping();
    // The timer's block reaches the listener itself: the listener invalidates it when it goes.
    _creepTimer = sdk::Timer::scheduled(kCreepInterval, true, [this](sdk::Timer&) { creep(); });
  } else {
    stopCreeping();
    ZVConnectionsMonitor::shared().decreaseConnectionsCounter();
    // A recorded connection error takes precedence over _navigated. Without one, a load that ended
    // with no navigation reported counts as unsuccessful.
    if (bv) {
      bv->progressChanged(1.0f);
      // A load the page server failed is a failed load, with the server and the reason.
      if (_connectionError)
        bv->delegateDidFinishLoading(false, _connectionError);
      else
        bv->delegateDidFinishLoading(_navigated, std::nullopt);
    }
  }
  // Must come before the request for the entries: they arrive through addToNavigationHistory, and
  // clearing afterwards would discard them.
  clearDovraHistory();
  if (bv) bv->collectDovraHistoryEntries();
  if (auto vv = varkView()) vv->setNeedsUpdateDocumentSize();
  if (bv) bv->setNeedsLayout();
}

void VarkBrowserListener::scrollTo(int32_t x, int32_t y, bool animated) {
  if (auto vv = varkView()) vv->scrollToPixel({double(x), double(y)}, animated);
}

void VarkBrowserListener::zoomTo(int32_t zoom, int32_t x, int32_t y, bool animated) {
  if (auto vv = varkView()) vv->zoomTo(uint32_t(zoom), {double(x), double(y)}, animated);
}

void VarkBrowserListener::setZoomRange(int32_t smallest, int32_t largest) {
  if (auto vv = varkView()) vv->setMinZoom(uint32_t(smallest), uint32_t(largest));
}

void VarkBrowserListener::repaintOverlay() {
  if (auto vv = varkView()) vv->repaintOverlay();
}

void VarkBrowserListener::browserContextMenuInfo(int32_t kind, const VMString& uri, const VMString& source,
                                                 int32_t extras, int32_t x, int32_t y, int32_t width, int32_t height) {
  auto bv = varkBrowserView();
  if (!bv) return;
  // Stays null for kVarkElementNone, and that null is passed on too, in place of the element of an
  // earlier answer.
  std::shared_ptr<FocusElement> element;
  if (kind != kVarkElementNone)
    element = FocusElement::initFromVark(kind, uri, source, extras,
                                         sdk::CGRectMake(float(x), float(y), float(width), float(height)),
                                         sdk::CGPoint{float(x), float(y)});
  bv->setFocusElement(std::move(element));
}

void VarkBrowserListener::openTextBox(const VMString& text, bool multiline, bool readonly, bool password,
                                      bool autosubmit, int32_t x, int32_t y, int32_t width, int32_t height,
                                      NvxObjectWrapper* font) {
  auto bv = varkBrowserView();
  if (!bv) return;
  uint8_t options = (multiline ? kTextBoxMultiline : 0) | (readonly ? kTextBoxReadonly : 0) |
                    (password ? kTextBoxPassword : 0) | (autosubmit ? kTextBoxAutosubmit : 0);
  // The cast is unchecked: the handle must wrap an NvxFont. A null handle gives a null font.
  auto* nvxFont = font ? static_cast<NvxFont*>(NvxObjectWrapper_getObject(font)) : nullptr;
  bv->openTextBoxWithString(text.value_or(""), options,
                            sdk::CGRectMake(float(x), float(y), float(width), float(height)), nvxFont);
}

void VarkBrowserListener::cancelSelectingText() {
  if (auto bv = varkBrowserView()) bv->cancelTextSelection();
}

// Draws nothing itself: it marks the document size as outdated and asks for a layout, which is
// also all that contentResized needs.
void VarkBrowserListener::repaint() {
  if (auto vv = varkView()) vv->setNeedsUpdateDocumentSize();
  if (auto bv = varkBrowserView()) bv->setNeedsLayout();
}

void VarkBrowserListener::newDocument() {
  if (auto vv = varkView()) vv->newPage();
  if (auto bv = varkBrowserView()) bv->delegateDidReceiveContent();
}

void VarkBrowserListener::contentResized() { repaint(); }

// The program's levels: 0 a certificate problem, 1 not secure, 2 a certificate problem,
// 3 secure; others leave the state as it is.
void VarkBrowserListener::securityLevelChanged(int32_t level) {
  // Indexed by the level itself, so the order of the entries is the mapping, and the range check
  // below must match the table's length.
  static constexpr int32_t kStates[] = {kCertificateProblem, kSecurityStateNotSecure, kCertificateProblem, kSecure};
  if (level < 0 || level > 3) return;
  if (auto bv = varkBrowserView()) bv->setSecurityState(kStates[level]);
}

void VarkBrowserListener::selectWindowRequest(const VMStringArray& options, bool multiple,
                                              const VMIntArray& selection) {
  auto bv = varkBrowserView();
  // In a view 480 high the picker starts at y = 480 - 216 = 264. Without a browser view the
  // rectangle is zero and the picker made from it is dropped below.
  sdk::CGRect f = bv ? bv->frame() : sdk::CGRectZero;
  std::vector<int64_t> chosen;
  if (selection) chosen.assign(selection->begin(), selection->end());
  std::shared_ptr<PellixSelectView> picker = PellixSelectView::selectViewWithFrame(
      {{0, f.size.height - kSelectWindowHeight}, {kSelectWindowWidth, kSelectWindowHeight}},
      options.value_or(std::vector<std::string>()), multiple, std::move(chosen), varkView());
  if (!bv || !picker) return;
  bv->addSubview(picker);
  picker->becomeFirstResponder();
}

void VarkBrowserListener::showFileChooserDialog() {
  if (auto vv = varkView()) vv->showFileChooserDialog();
}

void VarkBrowserListener::showJSDialog(int32_t kind, const VMString& title, const VMString& message, const VMString&,
                                       const VMString& defaultText) {
  auto vv = varkView();
  if (!vv) return;
  switch (kind) {
    case 0: vv->showDialogAlertWithTitle(title.value_or(""), message.value_or(""), true); break;
    case 1:
      // Sets no dialog hook, unlike the connection confirmations: Cancel here answers the page's
      // question and does not give up the load.
      showDialogConfirm(title.value_or(""), message.value_or(""), Localized("IDS_OK_BUTTON"),
                        Localized("IDS_CANCEL_BUTTON"));
      break;
    case 2: vv->showDialogPromptWithTitle(title.value_or(""), message.value_or(""), defaultText.value_or("")); break;
    default: break;
  }
}

void VarkBrowserListener::showSavePasswordDialog(bool) {
  if (auto bv = varkBrowserView())
    bv->showSavePasswordDialog([](sdk::AlertView* alert) { alert->setTag(::VarkView::kAlertTagSavePassword); });
}

void VarkBrowserListener::showKeyExpiredMessage() {
  if (auto vv = varkView())
    vv->showDialogAlertWithTitle(Localized(kConnectionTitle), Localized("IDS_DIALOG_MESSAGE_CERT_FAILED"), false);
}

void VarkBrowserListener::showUrlBlockedMessage() {
  if (auto vv = varkView())
    vv->showDialogAlertWithTitle(Localized(kConnectionTitle),
                                 Localized("IDS_DIALOG_MESSAGE_CONTENT_BLOCKED_BY_OPERATOR"), false);
}

// Asks with the text that showUrlBlockedMessage only announces; a negative answer gives up the
// load.
void VarkBrowserListener::showUrlBlockedContinueConfirmation() {
  showConnectionConfirmation("IDS_DIALOG_MESSAGE_CONTENT_BLOCKED_BY_OPERATOR", "IDS_CONTINUE_BUTTON",
                             "IDS_CANCEL_BUTTON");
}

void VarkBrowserListener::showUnknownDataContinueConfirmation() {
  showConnectionConfirmation("IDS_DIALOG_MESSAGE_UNKNOWN_DATA", "IDS_YES_BUTTON", "IDS_NO_BUTTON");
}

void VarkBrowserListener::showProblemReadingFromServerRetryConfirmation() {
  showConnectionConfirmation("IDS_DIALOG_MESSAGE_CANNOT_READ_FROM_SERVER", "IDS_RETRY_BUTTON", "IDS_CANCEL_BUTTON");
}

void VarkBrowserListener::showConnectionFailedRetryConfirmation() {
  std::string message = Localized("IDS_DIALOG_MESSAGE_CONNECTION_FAILED");
  char server[QUOR_FAILURE_TEXT], reason[QUOR_FAILURE_TEXT];
  // A status of 0 means no failure is on record; the two buffers are read only for other values.
  int32_t status = QuorConnection_lastFailure(QuorConnection_getShared(), server, sizeof server, reason, sizeof reason);
  if (status != 0) {
    // The person is told which page server failed and how.
    std::string named = std::string(server[0] ? server : "the page server") + ": " + reason;
    // The same text goes into the dialog and the error's description. With the reason "timed out"
    // and an empty server name it reads "the page server: timed out".
    message += "\n" + named;
    sdk::Value info = sdk::Value::emptyDictionary();
    info.set(sdk::kLocalizedDescriptionKey, sdk::Value(named));
    _connectionError = sdk::Error(kPageServerErrorDomain, status, std::move(info));
  } else {
    // Even without details an error is recorded, so the load still ends as a failed one.
    _connectionError = sdk::Error(kPageServerErrorDomain, 0);
  }
  // Follows the recording of the error, because cancelLoad reports _connectionError when the
  // person declines.
  cancelLoadOnDialogCancel();
  showDialogConfirm(Localized(kConnectionTitle), message, Localized("IDS_RETRY_BUTTON"),
                    Localized("IDS_CANCEL_BUTTON"));
}

void VarkBrowserListener::showAuthenticationDialog(const VMString& server, const VMString&, const VMString& username) {
  // The browser view takes the user name first and the server second, the reverse of the event's
  // order.
  if (auto bv = varkBrowserView())
    bv->showAuthenticationDialogWithUsername(username.value_or(""), server.value_or(""), nullptr);
}

bool VarkBrowserListener::shouldIgnoreNavigation(const VMString& url, int32_t) {
  auto bv = varkBrowserView();
  if (!bv) return true;
  // Only whether a request comes back matters here; its contents are not returned to the program.
  std::optional<sdk::URLRequest> request =
      bv->willLoadRequest(documentRequestWithURL(URLWithNeededEscapes(url.value_or(""))));
  if (!request) return true;
  // Cleared only for a navigation that goes ahead, so a refused one leaves the current page's flag
  // alone. Until navigated() sets it again, the browser view's urlChanged reports the start of a
  // load.
  _navigated = false;
  return false;
}

void VarkBrowserListener::showDialogConfirm(const std::string& title, const std::string& message,
                                            const std::string& positiveLabel, const std::string& negativeLabel) {
  auto bv = varkBrowserView();
  auto vv = varkView();
  if (bv && vv) bv->showDialogWithTitle(title, message, positiveLabel, negativeLabel, vv, nullptr);
}

void VarkBrowserListener::cancelLoadOnDialogCancel() {
  auto vv = varkView();
  if (!vv) return;
  // The hook is stored in the page view, which the browser view owns; a strong pointer here would
  // keep both alive in a cycle.
  std::weak_ptr<VarkBrowserView> weak = _varkBrowserView;
  vv->setDialogHook([weak](bool result) {
    if (!result)
      if (auto bv = weak.lock()) bv->cancelLoad();
    // The answer is handed back unchanged: the hook adds the cancelling and does not alter the
    // result.
    return result;
  });
}

void VarkBrowserListener::showConnectionConfirmation(const char* message, const char* positiveLabel,
                                                     const char* negativeLabel) {
  // The hook is in place before the dialog appears, so it is there for the answer. The three texts
  // arrive as localization keys, not as finished strings.
  cancelLoadOnDialogCancel();
  showDialogConfirm(Localized(kConnectionTitle), Localized(message), Localized(positiveLabel),
                    Localized(negativeLabel));
}

}  // namespace zarvo
