// VarkBrowserListener: the native object through which the program's browser tells a Vark
// browser view what happens to its page (the listener natives of the program). It turns
// each event into calls on the browser view and its page view, and keeps a mirror of the
// program's navigation history, rebuilt at every change of the loading state, to tell a
// navigation to a new entry from a move to an existing one.
//
// The browser view is held weakly; once it is gone (or cleared at its shutdown) the
// events reach nothing, except that the loading state still moves the connections
// counter. The events run on the main thread, inside the program's time slice.
#pragma once

#include <memory>
#include <optional>

#include "bindings/vm_native_ui_browser_listener.h"
#include "sdk/foundation/error.h"
#include "sdk/foundation/run_loop.h"

class VarkView;

namespace zarvo {

class History;
class VarkBrowserView;

class VarkBrowserListener : public VMNativeUIBrowserListener {
 public:
  static std::shared_ptr<VarkBrowserListener> initWithBrowserView(std::weak_ptr<VarkBrowserView> browserView);

  std::shared_ptr<VarkBrowserView> varkBrowserView() const { return _varkBrowserView.lock(); }
  void setVarkBrowserView(std::weak_ptr<VarkBrowserView> browserView) { _varkBrowserView = std::move(browserView); }
  std::shared_ptr<::VarkView> varkView() const;
  bool isLoading() const { return _loading; }
  void setLoading(bool loading) { _loading = loading; }
  // A navigation was reported since the browser view last asked for a move or a load.
  bool navigated() const { return _navigated; }
  void setNavigated(bool navigated) { _navigated = navigated; }
  const std::shared_ptr<History>& dovraHistory() const { return _dovraHistory; }
  // The failure of the page server met by the load under way, reported when it ends.
  const std::optional<sdk::Error>& connectionError() const { return _connectionError; }

  // Where the progress of a load stands from its start until the page reports more: a
  // load waiting for the page server shows at once that it is under way.
  static constexpr float kStartProgress = 0.1f;
  // While a load waits with little or nothing to show (its page server slow to answer, or
  // a failed attempt waiting to be tried again), its progress creeps on from
  // kStartProgress toward kWaitingProgressLimit, by kCreepShare of the distance left every
  // kCreepInterval seconds, so that the line keeps showing the load under way. What the
  // page reports is shown as it is once it passes the creeping value; the creep stops at
  // the end of the load, or once the page's own progress reaches the limit.
  static constexpr float kWaitingProgressLimit = 0.3f;
  // A step in a second and a half: each step is seen to move, and the line rests between.
  static constexpr float kCreepShare = 0.2f;
  static constexpr double kCreepInterval = 1.5;
  // The errors of loads that failed at the page server: code the status of the failure,
  // description the server ("host:port") and the reason.
  static constexpr char kPageServerErrorDomain[] = "VeskPageServerErrorDomain";
  void clearDovraHistory();

  // The program's events.
  void addToNavigationHistory(int32_t id, const VMString& title, const VMString& url, const VMByteArray&) override;
  void visibleUrlChanged(const VMString& url, const VMString&) override;
  void navigated(int32_t id, int32_t index, const VMString& url, const VMString&, const VMString&,
                 const VMString& title) override;
  void loadingProgressChanged(int32_t done, int32_t total) override;
  void loadingStateChanged(bool loading) override;
  void securityLevelChanged(int32_t level) override;
  void selectWindowRequest(const VMStringArray& options, bool multiple, const VMIntArray& selection) override;
  void showFileChooserDialog() override;
  // Kinds: 0 an alert, 1 a confirmation, 2 a prompt; any other shows nothing.
  void showJSDialog(int32_t kind, const VMString& title, const VMString& message, const VMString&,
                    const VMString& defaultText) override;
  void showSavePasswordDialog(bool) override;
  void showKeyExpiredMessage() override;
  void showUrlBlockedMessage() override;
  void showUrlBlockedContinueConfirmation() override;
  void showUnknownDataContinueConfirmation() override;
  void showProblemReadingFromServerRetryConfirmation() override;
  void showConnectionFailedRetryConfirmation() override;
  void showAuthenticationDialog(const VMString& server, const VMString&, const VMString& username) override;
  // Whether the program must drop the navigation: a special link (opened by its
  // handler), a request the tab refuses, or no browser view.
  bool shouldIgnoreNavigation(const VMString& url, int32_t) override;
  void scrollTo(int32_t x, int32_t y, bool animated) override;
  void zoomTo(int32_t zoom, int32_t x, int32_t y, bool animated) override;
  void setZoomRange(int32_t smallest, int32_t largest) override;
  void repaintOverlay() override;
  // The element under the point the program was asked about (kind 1: none) becomes the
  // browser view's focus element, its rectangle and point in page units.
  void browserContextMenuInfo(int32_t kind, const VMString& uri, const VMString& source, int32_t extras, int32_t x,
                              int32_t y, int32_t width, int32_t height) override;
  // A text box over the form field (x, y, width, height in document units) with the
  // program's flags (multi-line, read-only, password, submits by itself) and the font of
  // the handle.
  void openTextBox(const VMString& text, bool multiline, bool readonly, bool password, bool autosubmit, int32_t x,
                   int32_t y, int32_t width, int32_t height, NvxObjectWrapper* font) override;
  void cancelSelectingText() override;
  void repaint() override;
  void newDocument() override;
  void contentResized() override;

  ~VarkBrowserListener() override;

 private:
  VarkBrowserListener() = default;
  void creep();
  void stopCreeping();
  // A confirmation with the page view as the alert's delegate.
  void showDialogConfirm(const std::string& title, const std::string& message, const std::string& positiveLabel,
                         const std::string& negativeLabel);
  // The next dialog answered negatively cancels the page's load.
  void cancelLoadOnDialogCancel();
  // A connection confirmation: localized texts, a negative answer cancels the load.
  void showConnectionConfirmation(const char* message, const char* positiveLabel, const char* negativeLabel);

  bool _loading = false;
  bool _navigated = false;
  // The load's creeping progress and the last progress the page reported (see
  // kWaitingProgressLimit); the timer runs while the creep does.
  float _creepingProgress = 0;
  float _reportedProgress = 0;
  std::shared_ptr<sdk::Timer> _creepTimer;
  std::optional<sdk::Error> _connectionError;
  std::weak_ptr<VarkBrowserView> _varkBrowserView;
  std::shared_ptr<History> _dovraHistory;
};

}  // namespace zarvo
