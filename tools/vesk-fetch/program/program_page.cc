/*
 * Drives one page load through the program's own browser object and reads the result back. A
 * listener shared with that browser latches what the program reports into flags and a title, and
 * the waiting and title calls read only those. The browser sits in a VM handle that is registered
 * on the first open and unregistered on destruction. Calls go in the order open, wait, then
 * document, and the page object must outlive any use of the document.
 */
#include "tools/vesk-fetch/program/program_page.h"

#include <cstdio>

#include "bindings/dovra_exception.h"
#include "bindings/vm_entry.h"
#include "bindings/vm_native_ui_browser_listener.h"
#include "runtime/host/pellix_runtime.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"

namespace {

// The request origin of an address given from outside the browser, typed as the user's.
constexpr int32_t kExternalOrigin = 'e';
// The collector's strongest level.
constexpr int32_t kFullCollection = 99;

}  // namespace

// What the program tells the view about its page, kept for the tool and printed.
class ProgramPage::Listener : public VMNativeUIBrowserListener {
 public:
  // An end counts only after a start: a false that arrives first leaves ended_ unset, so the wait
  // goes on, while true then false sets it.
  void loadingStateChanged(bool loading) override {
    if (loading) {
      started_ = true;
    } else if (started_) {
      ended_ = true;
    }
    printf("listener: loading %s\n", loading ? "started" : "ended");
    fflush(stdout);
  }

  void navigated(int32_t, int32_t, const VMString& url, const VMString&, const VMString&,
                 const VMString& title) override {
    navigated_ = true;
    title_ = title.value_or("");
    printf("listener: navigated to %s, title \"%s\"\n", url.value_or("(none)").c_str(), title_.c_str());
    fflush(stdout);
  }

  void showConnectionFailedRetryConfirmation() override {
    // Only recorded here; the wait still runs until the load ends and then lets this flag decide
    // the result.
    connectionFailed_ = true;
    printf("listener: the connection failed\n");
    fflush(stdout);
  }

  bool ended() const { return ended_; }
  bool navigatedToPage() const { return navigated_; }
  bool connectionFailed() const { return connectionFailed_; }
  const std::string& title() const { return title_; }

 private:
  bool started_ = false;
  bool ended_ = false;
  bool navigated_ = false;
  bool connectionFailed_ = false;
  std::string title_;
};

ProgramPage::ProgramPage() : listener_(std::make_shared<Listener>()) {}

ProgramPage::~ProgramPage() {
  // With vm_ null, open never got as far as registering the handle, so there is nothing to undo.
  if (!vm_) return;
  if (browser_.ptr) {
    try {
      VMEntry::nativeui_api_NativeUIBrowser_dispose(browser_.ptr);
    } catch (const DovraException& e) {
      fprintf(stderr, "vesk-fetch: the program's browser could not be disposed of: %s\n", e.what());
    }
  }
  // This has to precede the collection: while registered, the handle is a root and would keep the
  // disposed browser alive.
  dovra_handle_unregister(vm_, &browser_);
  // The page's engine draws into the runtime's tiles container, which its owner may free
  // before the VM goes: the collector frees the disposed page (and its engine) now.
  if (dovra_exception_t* e = dovra_gc(vm_, kFullCollection)) {
    fprintf(stderr, "vesk-fetch: the collection after the page failed: %s\n", dovra_exception_message(e));
  }
}

bool ProgramPage::open(const std::string& url, uint16_t width, uint16_t height) {
  std::shared_ptr<PellixRuntime> runtime = PellixRuntime::get();
  if (!runtime || !runtime->dovra()) {
    fprintf(stderr, "vesk-fetch: the program is not running\n");
    return false;
  }
  if (!vm_) {
    // The handle is a root before the browser exists, so that the collector never sees
    // the new browser unheld.
    vm_ = runtime->dovra();
    dovra_handle_init(&browser_);
    dovra_handle_register(vm_, &browser_);
  }
  try {
    // A later open reuses the browser already held, with the same listener.
    if (!browser_.ptr) browser_.ptr = VMEntry::nativeui_api_createBrowser(listener_, false);
    if (!browser_.ptr) {
      fprintf(stderr, "vesk-fetch: the program made no browser\n");
      return false;
    }
    VMEntry::nativeui_api_NativeUIBrowser_setViewportSize(width, height, height, browser_.ptr);
    VMEntry::nativeui_api_NativeUIBrowser_openURL(url, true, 0, kExternalOrigin, browser_.ptr);
  } catch (const DovraException& e) {
    fprintf(stderr, "vesk-fetch: the program did not open %s: %s\n", url.c_str(), e.what());
    return false;
  }
  return true;
}

// Runs the loop in slices of at most about 0.05 s, checking the flag and the deadline between
// them. *why is written only on failure, and its limit is cut to whole seconds: 2.5 reads as "2
// s".
bool ProgramPage::waitUntilLoaded(double seconds, std::string* why) {
  sdk::RunLoop& loop = sdk::RunLoop::main();
  double limit = sdk::Clock::now() + seconds;
  while (!listener_->ended() && sdk::Clock::now() < limit) loop.runUntil(sdk::Clock::now() + 0.05);
  // Tests the flag, not the clock, so a load that ends during the last slice still counts.
  if (!listener_->ended()) {
    *why = "the program did not report the end of the load within " + std::to_string(int(seconds)) + " s";
    return false;
  }
  // A failed connection outweighs a navigation, even when both were reported.
  if (listener_->connectionFailed() || !listener_->navigatedToPage()) {
    *why = listener_->connectionFailed() ? "the connection failed" : "the load ended without the page";
    return false;
  }
  return true;
}

// The result is borrowed from the browser's current page, so callers must not free it. An
// exception from the program also gives null, with its message on standard error.
NvxDocumentLite* ProgramPage::document() const {
  if (!vm_ || !browser_.ptr) return nullptr;
  try {
    NvxObjectWrapper* page = VMEntry::nativeui_api_NativeUIBrowser_getCurrentDocument(browser_.ptr);
    return page ? static_cast<NvxDocumentLite*>(NvxObjectWrapper_getObject(page)) : nullptr;
  } catch (const DovraException& e) {
    fprintf(stderr, "vesk-fetch: the program did not give its page: %s\n", e.what());
    return nullptr;
  }
}

const std::string& ProgramPage::title() const { return listener_->title(); }
