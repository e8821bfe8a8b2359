// WebKitEngine: the web view's page engine over WebKitGTK (sdk/uikit/web_view.h).
//
// WebKit reaches nothing but the proxy bridge (sdk/uikit/webkit/proxy_bridge.h): every
// http and https request of every page goes through it, and so through the URL loading
// system; the schemes of the embedder's own pages (handed to install) go through the same
// entry by scheme handlers. Since the only peer WebKit ever talks TLS to is the bridge on the
// loopback, it ignores TLS errors; the real checks happen in the URL loading system.
// Pages see their own URLs; a web-process module tags each request with its page and
// main document for the bridge.
//
// Navigation decisions are deferred to the main run loop (common modes) and asked of the
// web view's delegate there; what it allows goes to the ledger for the bridge. A redirect
// is asked with the request the loading system made for it (with the properties its
// protocol copied), unless it leaves http and https: that load ends first. A navigation
// to a new window loads in the same view, as a link click. A main document WebKit cannot
// show is not shown, and the load fails with kWebKitErrorFrameLoadInterruptedByPolicyChange.
// A port WebKit refuses by itself (it shows an empty document instead, asking nothing)
// fails with kURLErrorCannotConnectToHost, the request still the one allowed.
// A load whose request never comes out of WebKit (never asked for, or never reaching the
// bridge) within six seconds is asked again once, then fails with
// kWebKitErrorLoadNotSentInTime: every load ends.
//
// A file URL with the extension "webarchive" shows the saved page in it (web_archive.h):
// the document under the URL it was saved from, every request of it answered from the
// archive by the bridge (nothing is fetched, what the archive lacks is not found), while
// the delegate and request() see the file. A file with no archive to show fails as a
// document the engine cannot show. A link followed out of the saved page loads as usual;
// going back or forward to the saved page shows it from its file again.
//
// Nothing waits for the page, and nothing runs the main loop inside a call: evaluations
// answer on later turns (with "" when the page has not answered in two seconds), and the
// picture is made after the page draws, loads, scrolls or is laid out, kept, and read at
// once.
//
// The page is drawn by WebKit in a window of its own (offscreen), the size of the page
// frame, unless the desktop window shows it live at its place (sdk/uikit/gtk/live_views.h).
// Every view's pages run in one shared web process: a new view is made related to the
// oldest live one, so that a hidden helper view or a second tab starts no process. When
// that process dies, every view's load fails with kWebKitErrorWebProcessTerminated, and a
// view's next load or reload starts a new process; views that come back at once can each
// start one, and the others join one of those. A death is told whenever it comes, also
// before the load that started the new process has begun.
// The browser's web content is bounded in memory (webProcessMemoryLimitMB), its web
// processes together and its network process: WebKit releases what it can as a process
// nears the bound and ends a web process past it; the engine's own watch ends what WebKit
// does not (a page whose script never gives its process back the time to measure itself,
// pages past the bound only together, a network process a page fills). The views of a
// process ended for its memory fail with kWebKitErrorWebProcessOverMemoryLimit.
// Main thread only; needs a display (Xvfb will do).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/uikit/web_view.h"

typedef struct _WebKitWebView WebKitWebView;

namespace sdk {

class WebKitEngine : public WebEngine {
 public:
  // Makes every new web view use WebKit, asking pages in the user's languages as of this
  // call (WebKit itself starts once, with the `ownSchemes` of that first call: the schemes
  // of the embedder's own pages, loaded through the URL loading system as the web is).
  // False, with `error` set, when WebKit cannot start (no display, no loopback socket).
  static bool install(const std::vector<std::string>& ownSchemes, std::string* error);
  // Starts WebKit's web process now (after install; else nothing), so that it starts up
  // while the application's own launch goes on rather than when the first page asks for
  // it. Every page shares that process. Idempotent. The blank view that starts it is let go
  // as soon as a page's view is made in the same process, or a page's view made before it
  // loads.
  static void startWebProcess();
  // Tests: the WebKit views held now, the one starting the process included.
  static size_t viewCountForTesting();
  // Tests: forgets that startWebProcess ran (its blank view, if still there, goes), so
  // that the next call starts the process again as at launch.
  static void resetWebProcessStartForTesting();
  // Tests: how long (whole seconds) a load WebKit never sent waits before it is asked
  // again (6 by default), and how long the second asking waits before the load fails as
  // not sent in time (30); 0 puts back the default. Loads started later use them.
  static void setStallSecondsForTesting(unsigned first, unsigned retry);
  // How long a script's answer is awaited.
  static constexpr double kWaitSeconds = 2;

  // The memory the web content may take (megabytes), its web processes together and its
  // network process: past it a process ends, and the loads of the views it ran fail as its
  // death. The user default kWebProcessMemoryLimitKey (megabytes, when above 0) sets it,
  // within kLeastMemoryLimitMB and kMostMemoryLimitMB; else it is a quarter of the
  // machine's memory, within the default's bounds. Read when WebKit starts (the first
  // install): processes started with a limit keep it.
  static constexpr char kWebProcessMemoryLimitKey[] = "WebKitWebProcessMemoryLimitMB";
  static constexpr unsigned kLeastMemoryLimitMB = 128;
  static constexpr unsigned kMostMemoryLimitMB = 64 * 1024;
  static constexpr unsigned kLeastDefaultMemoryLimitMB = 1024;
  static constexpr unsigned kMostDefaultMemoryLimitMB = 4096;
  // The limit for a machine of `machineMB` megabytes and a setting (0: none).
  static unsigned webProcessMemoryLimitMB(uint64_t machineMB, int64_t setting);
  // The limit on this machine with the setting in the standard user defaults.
  static unsigned webProcessMemoryLimitMB();
  // The limit (megabytes) in the memory settings WebKit was given for its web processes,
  // or for its network process; 0 before WebKit starts.
  static unsigned memoryLimitGivenToWebKitMB(bool network);
  // Tests: whether the engine's own watch ends what goes past the limit (on by default),
  // so that a test sees WebKit's own bound at work.
  static void setMemoryWatchForTesting(bool on);

  explicit WebKitEngine(WebView* view);
  ~WebKitEngine() override;

  // The WebKit view (tests, the desktop window).
  WebKitWebView* webKitView() const;
  // Tests: WebKit's number for the view's page, never given again (a view made anew for a
  // stalled load has a new one; its address can be an old view's).
  uint64_t pageNumberForTesting() const;
  // Tests: whether a load asked of WebKit is watched for a stall (it may be asked again).
  bool watchesForStallForTesting() const;
  // Tests: the web process that runs the page, once the page has shown it runs there (0
  // before, and once it died).
  pid_t webProcessForTesting() const;
  // The bridge's port, for tests that check who connects.
  static uint16_t bridgePort();

  void loadRequest(const URLRequest& request) override;
  void reload() override;
  void stopLoading() override;
  void goBackForward(int steps) override;
  bool canGoBackForward(int steps) const override;
  bool isLoading() const override;
  URLRequest request() const override;
  void evaluate(const std::string& script, std::function<void(const std::string&)> answer) override;
  // One evaluation in the page for all the scripts.
  void evaluateAll(const std::vector<std::string>& scripts,
                   std::function<void(const std::vector<std::string>&)> answers) override;
  Value backForwardState() const override;
  void setBackForwardState(const Value& state) override;
  void layOutPage(const CGRect& frame) override;
  void scrollPageTo(CGPoint pageOffset) override;
  void setPageZoom(double scale) override;
  std::shared_ptr<Image> snapshot() override;
  bool isPictureOnItsWay() override;
  void setNeedsNewPicture() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The mobile agent the engine sends, from the device facts.
std::string WebViewUserAgent();

}  // namespace sdk
