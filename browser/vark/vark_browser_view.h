// VarkBrowserView: the browser view of a tab in Vesk mode. The content host drives it
// through the WebBrowser protocol like any browser; behind it the page lives in the
// program, whose browser object loads and lays out the page, keeps the real navigation
// history and reports every change through the listener. The view keeps mirrors of that
// state (URL, title, progress, the index of the program's entry on screen) and turns the
// program's events into the delegate calls of CommonWebBrowser.
//
// It owns the page view, the scroll view that scrolls and zooms it (the page view lies
// under it, the gesture surface is its zoomed content) and the listener. Messages it does
// not answer itself are the page view's: callers reach them through varkView().
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "browser/model/common_web_browser.h"
#include "browser/vark/ios_native_text_box.h"
#include "browser/vark/vark_scrolling_surface.h"
#include "browser/vark/vark_text_selection_view.h"
#include "browser/vark/vark_view.h"
#include "sdk/uikit/gesture_recognizer.h"
#include "services/shell/browsing_modes.h"
#include "toolkit/categories/view_zarvo.h"

struct NvxFont;
struct _NvxTextSelection;

namespace sdk {
class Label;
class Notification;
class PanGestureRecognizer;
}  // namespace sdk

namespace zarvo {

class History;
class VarkBrowserListener;
class VarkHistoryPoint;

class VarkBrowserView : public CommonWebBrowser,
                        public WebBrowserExtensions,
                        public ViewHooks,
                        public VarkViewHost,
                        public VarkScrollingSurfaceHost,
                        public IOSNativeTextBoxDelegate,
                        public sdk::GestureRecognizerDelegate {
 public:
  // The view, registered with the browser manager; null when the page view (the runtime,
  // its drawing context or the program's browser) cannot be made.
  static std::shared_ptr<VarkBrowserView> initWithFrame(const sdk::CGRect& frame, bool incognito);
  VarkBrowserView(const sdk::CGRect& frame, bool incognito);
  ~VarkBrowserView() override;

  const char* className() const override { return "VarkBrowserView"; }
  bool respondsTo(WebBrowserBase::Method) const override { return true; }

  std::shared_ptr<VarkView> varkView() const override { return _varkView; }
  const std::shared_ptr<sdk::ScrollView>& varkScrollView() const { return _varkScrollView; }
  const std::shared_ptr<VarkScrollingSurface>& scrollingSurface() const { return _scrollingSurface; }
  const std::shared_ptr<VarkBrowserListener>& browserListener() const { return _browserListener; }
  const std::shared_ptr<VarkTextSelectionView>& textSelectionView() const { return _textSelectionView; }
  const std::shared_ptr<IOSNativeTextBox>& textBox() const { return _textBox; }
  void setTextBox(std::shared_ptr<IOSNativeTextBox> box) { _textBox = std::move(box); }
  int32_t currentHistoryIndex() const { return _currentHistoryIndex; }
  void setCurrentHistoryIndex(int32_t index) { _currentHistoryIndex = index; }
  int32_t initHistoryIndex() const { return _initHistoryIndex; }
  void setInitHistoryIndex(int32_t index) { _initHistoryIndex = index; }

  // ---- Creation, teardown, foreground ----

  void shutdown() override;
  void setForeground(bool foreground) override;
  void didMoveToSuperview() override;
  void didMoveToWindow() override;
  void layoutSubviews() override;

  // ---- Loading ----

  // "zarvo:varkhttp" typed by the user toggles the page server's forced HTTP instead of
  // loading; any other URL goes to the program with its reason's origin.
  void loadURL(const sdk::URL& url, PageLoadReason reason) override;
  void stop() override;
  // One step back in the program's history, and a failed finish.
  void cancelLoad();
  bool loading() override;
  // The page is still on its way until the page view has shown a document, while the
  // program loads, while the page view has painting left and while its last paint showed
  // part of the page without the tiles still being rendered (a launch screenshot waits).
  bool isContentPending() override;
  float progress() override { return _progress; }
  std::string title() override { return _title; }
  // The current URL; an internal URL that travelled wrapped comes back as itself.
  sdk::URL url() override;
  // The reason of the page being loaded, from its request origin; 0 before any document.
  int32_t loadReason();
  static int32_t loadReasonForOrigin(int32_t origin);
  // The program's own schemes (exact, case-sensitive).
  bool internalURL(const sdk::URL& url) override;
  bool isAllowedInHistory() override;
  sdk::ScrollView* scrollView() override { return _varkScrollView.get(); }

  // ---- The program's events ----

  void urlChanged(const std::string& url);
  void setURLFromString(const std::string& url);
  void titleChanged(const std::string& title);
  void progressChanged(float progress);
  // False (nothing changes) for the index already on screen.
  bool navigatedInHistoryToIndex(int32_t index, const std::string& url, const std::string& title, bool newEntry);
  void collectDovraHistoryEntries();

  // ---- History (vark_browser_view_history.cc) ----
  //
  // The tab's history keeps VarkHistoryPoints; the program keeps the real one. A point
  // that the program knows (`external` clear, its index the program's) is shown by a move
  // in the program's history; any other is loaded by its URL.

  std::shared_ptr<HistoryPoint> allocHistoryPoint() override;
  // Exactly a VarkHistoryPoint (a subclass is another browser's).
  bool nativeHistoryPoint(const std::shared_ptr<HistoryPoint>& point) override;
  // A point of another browser becomes a VarkHistoryPoint that the program knows.
  std::shared_ptr<HistoryPoint> convertHistoryPoint(const std::shared_ptr<HistoryPoint>& point) override;
  // The entry on screen: its scroll offset and zoom, the program's index; its page bytes go.
  void savePoint(const std::shared_ptr<HistoryPoint>& point, HistorySaveReason reason) override;
  // Always false: the program reports what it shows.
  bool loadPoint(const std::shared_ptr<HistoryPoint>& point) override;
  // Moves the program by delta entries to the point; false when it cannot (the point is
  // in no program history, the program refuses, or its page bytes could not be written),
  // true also when there is no program browser.
  bool moveByDelta(int32_t delta, const std::shared_ptr<HistoryPoint>& point);
  // Restores a whole history into the program: titles and URLs in timeline order (a
  // point with page bytes as a file URL, an internal page wrapped), the present point's
  // place, scroll offset and zoom.
  void setNavigationHistory(const std::shared_ptr<History>& history) override;
  // The present point, when a VarkHistoryPoint, takes the bytes of the page on screen.
  void encodeState(const std::shared_ptr<History>& history);
  // An external point of the URL with an empty title, for tabs imported from elsewhere.
  static std::shared_ptr<VarkHistoryPoint> createHistoryPointFromURL(const sdk::URL& url);
  std::shared_ptr<SpecialLinkDispatcher> specialLinkDispatcher() override { return sharedSpecialLinkDispatcher(); }
  static std::shared_ptr<SpecialLinkDispatcher> sharedSpecialLinkDispatcher();

  // ---- Page tools (vark_browser_view_tools.cc) ----

  // Find in page, over the page's own find index. The number of matches; the first is
  // shown (the page zoomed out to its normal zoom first when it is below it). An empty
  // text searches nothing and keeps the matches.
  // The page is drawn here, so the answers are at hand: the browser protocol's completions
  // run before the calls return.
  int32_t findInPage(const std::string& text, int32_t minResults);
  int32_t findInPageCount();
  // The index of the match now current, scrolled into the middle of the view as far as
  // the content allows; past the last match the search starts over once. -1 (nothing
  // moves) when there is no match.
  int32_t findInPageWithDirection(int32_t direction);
  int32_t findInPageNext() { return findInPageWithDirection(kFindNext); }
  int32_t findInPagePrevious() { return findInPageWithDirection(kFindPrevious); }
  void findInPage(const std::string& text, int32_t minResults, PageNumberAnswer completion) override {
    GiveAnswer(completion, findInPage(text, minResults));
  }
  void findInPageCount(PageNumberAnswer completion) override { GiveAnswer(completion, findInPageCount()); }
  void findInPageNext(PageNumberAnswer completion) override { GiveAnswer(completion, findInPageNext()); }
  void findInPagePrevious(PageNumberAnswer completion) override { GiveAnswer(completion, findInPagePrevious()); }
  // Drops the matches, their highlight and the page's text index.
  void findInPageClear() override;
  static constexpr int32_t kFindNext = 1;
  static constexpr int32_t kFindPrevious = 2;

  // Text selection, shown by the selection overlay: starting tells the program that
  // selection is on, selects the word under the point (the view's coordinates) and puts
  // the overlay over the scroll view; cancelling takes it away and tells the program that
  // selection is off.
  void startSelectingTextAtPoint(sdk::CGPoint point);
  void cancelTextSelection() override;
  // "" without a selection.
  std::string selectedText();
  bool isSelectingText() { return !selectedText().empty(); }
  void selectedText(PageTextAnswer completion) override { GiveAnswer(completion, selectedText()); }
  void isSelectingText(PageFlagAnswer completion) override { GiveAnswer(completion, isSelectingText()); }
  // Runs the block with the page's selection and the page view's fold state (offsets
  // with their header words, and the block count; null for none) when the document has a
  // selection; false otherwise.
  bool withTextSelection(
      const std::function<void(_NvxTextSelection* selection, const uint32_t* offsets, int32_t count)>& block);

  // The focus element is the one the program reported (listener), in page units: its
  // rectangle in the view's coordinates (zero without one); text for the form field at
  // its position; its highlight on and off.
  sdk::CGRect focusElementRectangle() override;
  void fillFocusElementWithValue(const std::string& value) override;
  void focusElementForPoint(sdk::CGPoint, FocusElementAnswer completion) override { GiveAnswer(completion, nullptr); }
  void resetFocusElement() override;
  void highlightFocusElement() override;

  // The program saves the page into a file of its own in the folder of `path`; the
  // completion gets that file, or an error when the program wrote none. Without a program
  // browser nothing is saved and the completion is not called.
  bool respondsToExport(WebBrowserExport::Method method) const override {
    return method == WebBrowserExport::Method::saveDocument;
  }
  void saveDocument(
      const std::string& path, const std::string& title, const sdk::URL& url,
      std::function<void(const std::string& path, const std::optional<sdk::Error>& error)> completion) override;
  std::string savePageExtension() const override { return "vark"; }

  // The scroll indicators follow the content inset.
  void setContentInset(const sdk::EdgeInsets& inset) override;
  sdk::EdgeInsets contentInset() override { return CommonWebBrowser::contentInset(); }
  sdk::EdgeInsets contentInset() const override;
  void animateTo(sdk::CGPoint offset, double duration, std::function<void(bool finished)> completion) override;
  // Snapshots and the swipe navigation's recognizers take the page view.
  sdk::View* captureView() override { return _varkView.get(); }
  std::vector<sdk::View*> viewsForVisualNavigation() override { return {_varkView.get()}; }

  // The message shown in place of a page whose document was dropped (for lack of
  // memory), centred in the visible part of the scroll view; null before the first.
  void layoutDocumentClearedMessage();
  const std::shared_ptr<sdk::Label>& documentClearedMessage() const { return _documentClearedMessage; }

  // A pan that moves back or forward in the history: back only from the page's left
  // edge, forward only from its right edge, never when the pan is at least as vertical as
  // it is horizontal. Null removes it.
  void setVisualHistoryNavigationGesture(std::shared_ptr<sdk::PanGestureRecognizer> gesture);
  const std::shared_ptr<sdk::PanGestureRecognizer>& visualHistoryNavigationGesture() const { return _visnavGesture; }
  bool gestureRecognizerShouldBegin(sdk::GestureRecognizer* recognizer) override;
  bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(sdk::GestureRecognizer* recognizer,
                                                                           sdk::GestureRecognizer* other) override;

  // ---- The native text box ----

  // The box the program asks for over a form field (text, the options byte, the field's
  // rectangle in document units, the page's font): made now, shown and given the keyboard
  // on the next turn of the main queue, after the program's call has returned. False when
  // the box cannot be made.
  bool openTextBoxWithString(const std::string& text, uint8_t options, const sdk::CGRect& position, NvxFont* font);
  // The open box closed itself: it is dropped (another box is ignored).
  void nativeTextBoxDidClose(IOSNativeTextBox* box) override;
  // Closes the open box, which then tells nothing back.
  void closeTextBox();
  // Places the box over its field at the page's zoom; with scroll the page first moves
  // (and with zoom zooms to its normal zoom) so that the field and a margin are in view.
  void layoutTextBox(bool scroll, bool zoom);
  void layoutTextBox(bool scroll, sdk::CGSize viewportSize, bool zoom);
  // The field goes above the keyboard that comes up.
  void keyboardWillShow(const sdk::Notification& notification);
  bool canBecomeFirstResponder() const override { return !_textBox; }

  // Requests pass the base's filter; one that is loaded closes the open box first.
  std::optional<sdk::URLRequest> willLoadRequest(const std::optional<sdk::URLRequest>& request) override;

  // ---- VarkViewHost, VarkScrollingSurfaceHost ----

  bool incognito() const override { return CommonWebBrowser::incognito(); }
  void setNeedsLayout() override { sdk::View::setNeedsLayout(); }
  // A drag, zoom or animation of the page begins or ends: the selection's menu goes away
  // meanwhile and an open box keeps the keyboard.
  void willAnimateContent() override;
  void didAnimateContent() override;
  void browserScrollViewDidScroll(sdk::ScrollView* scrollView) override;
  // The open box takes the keyboard again; without one the view becomes first responder.
  void focus() override;
  sdk::View* hostView() override { return this; }
  // What a long press found (the program's report): plain text starts a selection at the
  // point (the view's coordinates), any other element goes to the delegate's context
  // menu; nothing when the delegate takes no long presses.
  void longPressedAtPoint(sdk::CGPoint point) override;

  // The dialogs this view shows for the page (logins, saving passwords) answer the page
  // view, which reports to the program.
  void alertViewClickedButtonAtIndex(sdk::AlertView* alert, int64_t index) override {
    if (_varkView) _varkView->alertViewClickedButtonAtIndex(alert, index);
  }

  // ---- Class services ----

  // The page server is reached over HTTP only: "VeskServer"/"EnableSockets" is false.
  static bool isHttpForced();
  // Stores the switch and has the shared page-server connection test the network again;
  // false when the runtime or the settings fail.
  static bool forceHttp(bool flag);
  static void clearCookiesAndSensitiveData();
  static void getTotalCompressedBytes(int64_t* compressed, int64_t* uncompressed);
  static void clearDataUsage();

 private:
  bool makeParts();

  sdk::CGPoint _newPageScrollPosition = {0, 0};
  uint32_t _newPageZoom = 0;
  sdk::URL _url;
  std::string _title;
  float _progress = 0;
  std::shared_ptr<VarkView> _varkView;
  int32_t _currentHistoryIndex = -1;
  int32_t _initHistoryIndex = -1;
  // The present entry of a restored history that keeps its page, until it is first shown:
  // its bytes reach their file just before the program loads it.
  std::shared_ptr<VarkHistoryPoint> _restoredPresent;
  std::shared_ptr<VarkScrollingSurface> _scrollingSurface;
  std::shared_ptr<sdk::ScrollView> _varkScrollView;
  std::shared_ptr<VarkBrowserListener> _browserListener;
  std::shared_ptr<sdk::Label> _documentClearedMessage;
  std::shared_ptr<sdk::PanGestureRecognizer> _visnavGesture;
  std::shared_ptr<VarkTextSelectionView> _textSelectionView;
  std::shared_ptr<IOSNativeTextBox> _textBox;
};

// Clears the Vesk mode's cookies and cached data when the user clears the browsers' data;
// one for the process, observing the browser manager's browsing modes from launch on (a
// second install does nothing).
class VarkBrowserViewBrowserManagerHandler : public BrowsingModesObserver {
 public:
  static void install();
  void browserManagerRequestsToClearAllData(BrowsingModes& modes) override;
};

}  // namespace zarvo
