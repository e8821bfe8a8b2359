#include "sdk/uikit/webkit/webkit_engine.h"

#include <cairo.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/locale.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/thread.h"
#include "sdk/foundation/url_loader.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/graphics/cg_cairo.h"
#include "sdk/network/http_url_protocol.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/gtk/glib_pump.h"
#include "sdk/uikit/gtk/live_views.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/web_archive.h"
#include "sdk/uikit/web_ledger.h"
#include "sdk/uikit/webkit/engine_load.h"
#include "sdk/uikit/webkit/proxy_bridge.h"
#include "sdk/uikit/webkit/web_process_memory.h"

namespace sdk {
namespace {

constexpr char kScriptWorld[] = "zarvo-sdk";
constexpr char kScrollHandler[] = "zarvoScroll";
// Reports the page's scroll position and size (CSS pixels) once per frame in which they
// may have changed; it runs in a world of its own, out of the page's reach.
constexpr char kScrollReporter[] = R"JS((function() {
  var queued = false;
  function report() {
    queued = false;
    var d = document.documentElement, b = document.body;
    if (!d) return;
    var w = Math.max(d.scrollWidth, b ? b.scrollWidth : 0), h = Math.max(d.scrollHeight, b ? b.scrollHeight : 0);
    window.webkit.messageHandlers.zarvoScroll.postMessage(window.scrollX + ' ' + window.scrollY + ' ' + w + ' ' + h);
  }
  function soon() { if (!queued) { queued = true; requestAnimationFrame(report); } }
  addEventListener('scroll', soon, {passive: true});
  addEventListener('resize', soon);
  addEventListener('load', soon);
  document.addEventListener('DOMContentLoaded', soon);
})();)JS";

// The engine's own scroll bars are a desktop's: its overlay bar shows whenever the pointer
// crosses or moves over the page (an overlay leaving the window is such a crossing) and
// fades out in frames the web process paints, so the window's picture keeps changing for
// a second or more after the step that caused it, longer on a busy machine. A phone's
// page shows no such bar; scrolling stays the page's.
constexpr char kNoEngineScrollbars[] = "::-webkit-scrollbar { display: none !important; }";

// The URL as WebKit writes it: it asks for and loads every address in its canonical form
// (the dot segments of a path resolved, the scheme and host in lower case), so a load asked
// of it is known again by that form.
std::string WebKitForm(const URL& url) {
  WebKitURIRequest* request = webkit_uri_request_new(url.absoluteString().c_str());
  std::string form = webkit_uri_request_get_uri(request);
  g_object_unref(request);
  return form;
}

// Whether the two URLs are one address to WebKit.
bool SameForWebKit(const URL& a, const URL& b) {
  const std::string& first = a.absoluteString();
  const std::string& second = b.absoluteString();
  return first == second || WebKitForm(a) == WebKitForm(b);
}

// The schemes the embedder's own pages answer to, as the first install was given them.
std::vector<std::string>& OwnSchemes() {
  static std::vector<std::string> schemes;
  return schemes;
}

bool IsOurScheme(const std::string& scheme) {
  const std::vector<std::string>& own = OwnSchemes();
  return scheme == "http" || scheme == "https" || std::find(own.begin(), own.end(), scheme) != own.end();
}

// What every engine shares: the loop's GLib, the ledger, the bridge and WebKit's context.
struct Shared {
  std::shared_ptr<gtk::GLibPump> pump;
  std::shared_ptr<WebLedger> ledger;
  std::shared_ptr<ProxyBridge> bridge;
  WebKitWebContext* context = nullptr;
  // The engines' views, oldest first: a new view is made related to the oldest, so that
  // all pages share one web process instead of starting one each (a process costs a
  // second of start-up work and tens of megabytes).
  std::vector<WebKitWebView*> views;
  // A view of our own that is never shown and holds an empty page, made by
  // startWebProcess: it starts the web process early and, being the oldest, is the view the
  // first page's view relates to; then it goes.
  WebKitWebView* starter = nullptr;
  bool processStarted = false;  // startWebProcess has run
  unsigned memoryLimitMB = 0;   // what the web content may take
  // The memory settings given to WebKit for its web processes and its network process.
  WebKitMemoryPressureSettings* webMemory = nullptr;
  WebKitMemoryPressureSettings* networkMemory = nullptr;
  bool memoryWatch = true;  // the engine's own watch ends what goes past the limit
  // The web processes the watch ended for their memory, with when: their pages' deaths are
  // told as such.
  std::map<pid_t, double> endedForMemory;
  // The web processes a page has shown to run in (its module told its view): WebKit is
  // through starting them, so the watch may end them.
  std::set<pid_t> runningPages;
};
Shared* g_shared = nullptr;  // made once, kept for the process

// A new view (owned by the caller) whose pages run in the process every view shares: it is
// related to the oldest view, or, made before any other, takes our context (which a related
// view takes from the view it relates to). `content`: its user content, none for WebKit's own.
WebKitWebView* NewViewInSharedProcess(WebKitUserContentManager* content) {
  WebKitWebView* related = g_shared->views.empty() ? nullptr : g_shared->views.front();
  const char* relation = related ? "related-view" : "web-context";
  gpointer to = related ? gpointer(related) : gpointer(g_shared->context);
  return WEBKIT_WEB_VIEW(g_object_ref_sink(
      content ? g_object_new(WEBKIT_TYPE_WEB_VIEW, relation, to, "user-content-manager", content, nullptr)
              : g_object_new(WEBKIT_TYPE_WEB_VIEW, relation, to, nullptr)));
}

// Lets the view that started the web process go.
void DropStarter() {
  if (!g_shared || !g_shared->starter) return;
  std::erase(g_shared->views, g_shared->starter);
  gtk_widget_destroy(GTK_WIDGET(g_shared->starter));
  g_object_unref(g_shared->starter);
  g_shared->starter = nullptr;
}

WebViewNavigationType TypeOf(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return WebViewNavigationTypeLinkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return WebViewNavigationTypeFormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return WebViewNavigationTypeBackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return WebViewNavigationTypeReload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return WebViewNavigationTypeFormResubmitted;
    default: return WebViewNavigationTypeOther;
  }
}

// A load of one of our schemes, through the URL loading entry, answered to WebKit when it
// ends (on the main thread, where WebKit wants its answer).
class SchemeLoad : public URLLoaderDelegate {
 public:
  SchemeLoad(WebKitURISchemeRequest* request, uint64_t page, URL url)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), page_(page), url_(std::move(url)) {}
  ~SchemeLoad() override { g_object_unref(request_); }

  void didReceiveResponse(URLLoader&, const std::shared_ptr<const URLResponse>& response) override {
    response_ = response;
  }
  void didReceiveData(URLLoader&, const std::string& data) override { body_ += data; }
  void didFinishLoading(URLLoader&) override {
    GBytes* bytes = g_bytes_new(body_.data(), body_.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, gint64(body_.size()));
    g_object_unref(stream);
    const HTTPURLResponse* http = response_ ? response_->asHTTP() : nullptr;
    if (http) webkit_uri_scheme_response_set_status(answer, guint(http->statusCode()), nullptr);
    std::string type = response_ && !response_->MIMEType().empty() ? response_->MIMEType() : "text/html";
    if (response_ && !response_->textEncodingName().empty()) type += "; charset=" + response_->textEncodingName();
    webkit_uri_scheme_response_set_content_type(answer, type.c_str());
    webkit_uri_scheme_request_finish_with_response(request_, answer);
    g_object_unref(answer);
  }
  void didFailWithError(URLLoader&, const Error& error) override {
    g_shared->ledger->recordFailure(page_, url_, error);
    GError* e =
        g_error_new(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, "%s", error.localizedDescription().c_str());
    webkit_uri_scheme_request_finish_error(request_, e);
    g_error_free(e);
  }

 private:
  WebKitURISchemeRequest* request_;
  uint64_t page_;
  URL url_;
  std::shared_ptr<const URLResponse> response_;
  std::string body_;
};

// A whole document read through the URL loading entry, for `done` on the main thread: its
// body, or the error it failed with.
class DocumentRead : public URLLoaderDelegate {
 public:
  using Done = std::function<void(const std::string& body, const std::optional<Error>& error)>;
  explicit DocumentRead(Done done) : done_(std::move(done)) {}
  void didReceiveData(URLLoader&, const std::string& data) override { body_ += data; }
  void didFinishLoading(URLLoader&) override { done_(body_, std::nullopt); }
  void didFailWithError(URLLoader&, const Error& error) override { done_(std::string(), error); }

 private:
  Done done_;
  std::string body_;
};

void SchemeRequested(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  uint64_t page = view ? webkit_web_view_get_page_id(view) : 0;
  URL url = URL::URLWithString(webkit_uri_scheme_request_get_uri(request));
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  std::optional<URLRequest> base = g_shared->ledger->takeNavigation(page, url, method ? method : "GET");
  URLRequest load = base ? *base : URLRequest(url);
  if (!base && view && webkit_web_view_get_uri(view))
    load.setMainDocumentURL(URL::URLWithString(webkit_web_view_get_uri(view)));
  URLLoader::Options options;
  options.deliver = URLLoader::deliverOn(Thread::mainThread(), {kCommonRunLoopModes});
  URLLoader::start(load, std::make_shared<SchemeLoad>(request, page, url), options);
}

// WebKit asks for pages in the user's languages, the list the rest of the system reads
// (the application's own in its defaults, else the user's), never in the machine's locale,
// which may be none at all ("C"). The list set.
std::vector<std::string> SetPreferredLanguages(WebKitWebContext* context) {
  std::vector<std::string> languages;
  for (const Value& language : UserDefaults::standard()->arrayForKey(kAppleLanguagesKey))
    if (language.isString() && !language.string().empty()) languages.push_back(language.string());
  if (languages.empty()) languages = Locale::preferredLanguages();
  std::vector<const gchar*> list;
  for (const std::string& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
  return languages;
}

// How often WebKit's processes measure their memory against their limit (seconds).
constexpr double kMemoryPollSeconds = 0.5;
// Where WebKit ends the network process itself, as a share of the limit: only should the
// engine's watch not run, since the pages whose requests a network process WebKit ended
// held go on as if nothing happened.
constexpr double kNetworkKillFraction = 1.5;
// How often the engine looks at its processes' memory itself (milliseconds): a page can
// take a gigabyte a second.
constexpr guint kMemoryWatchMilliseconds = 50;
// How long a process the watch ended is remembered (seconds): its pages hear of its death
// well within that.
constexpr double kEndedForMemorySeconds = 10;
// The name of the message in which the web-process module tells a view which process runs
// its page (the process's id, a 64-bit integer).
constexpr char kProcessMessage[] = "zarvo-process";

// The memory the processes hold of their own; one whose memory cannot be read (gone, or a
// process not yet reaped) holds none.
std::vector<ProcessMemory> Measure(const std::vector<pid_t>& pids) {
  std::vector<ProcessMemory> measured;
  for (pid_t pid : pids)
    if (std::optional<uint64_t> kb = PrivateMemoryKB(pid)) measured.push_back({pid, *kb});
  return measured;
}

// The engine's own watch on the memory of the browser's web content. WebKit measures each
// process by itself, and a web process's check runs on its main thread, which a script that
// allocates in one long run never gives back: such a page would take the machine's memory,
// as would pages whose processes each stay under the limit together, or a page whose
// requests fill the network process (Blobs live there). What goes past the limit is ended
// here, at once: WebKit releases what it can long before a process reaches it.
gboolean WatchWebProcessMemory(gpointer) {
  if (!g_shared) return G_SOURCE_REMOVE;
  const double now = Clock::monotonic();
  std::erase_if(g_shared->endedForMemory,
                [&](const auto& ended) { return now - ended.second > kEndedForMemorySeconds; });
  if (!g_shared->memoryWatch) return G_SOURCE_CONTINUE;
  const WebKitProcesses processes = WebKitProcessesOf(getpid());
  std::vector<pid_t> web = processes.web;
  std::erase_if(g_shared->runningPages, [&](pid_t pid) { return std::find(web.begin(), web.end(), pid) == web.end(); });
  // A process ended already is on its way out: what it still holds is no page's.
  std::erase_if(web, [](pid_t pid) { return g_shared->endedForMemory.count(pid) > 0; });
  std::vector<ProcessMemory> webMemory = Measure(web);
  for (ProcessMemory& process : webMemory) process.mayEnd = g_shared->runningPages.count(process.pid) > 0;
  const std::vector<ProcessMemory> networkMemory = Measure(processes.network);
  const ProcessesToEnd end = ProcessesPastBound(webMemory, networkMemory, uint64_t(g_shared->memoryLimitMB) * 1024);
  if (end.empty()) return G_SOURCE_CONTINUE;
  uint64_t webKB = 0, networkKB = 0;
  for (const ProcessMemory& process : webMemory) webKB += process.kb;
  for (const ProcessMemory& process : networkMemory) networkKB = std::max(networkKB, process.kb);
  if (end.network.empty())
    Log::write("WebKitEngine: the web processes hold %llu MB, past the limit of %u MB: the one holding most is ended",
               static_cast<unsigned long long>(webKB / 1024), g_shared->memoryLimitMB);
  else
    Log::write(
        "WebKitEngine: the network process holds %llu MB, past the limit of %u MB: it is ended with the "
        "pages' processes",
        static_cast<unsigned long long>(networkKB / 1024), g_shared->memoryLimitMB);
  // The pages first, so that nothing of theirs is asked of the network process again.
  for (pid_t pid : end.web) {
    g_shared->endedForMemory[pid] = now;
    kill(pid, SIGKILL);
  }
  for (pid_t pid : end.network) kill(pid, SIGKILL);
  return G_SOURCE_CONTINUE;
}

// WebKit's memory settings for its processes: `limitMB`, measured every kMemoryPollSeconds,
// the process ended at `killFraction` of it (0: never by WebKit). Owned by the caller.
WebKitMemoryPressureSettings* MemorySettings(unsigned limitMB, double killFraction) {
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, limitMB);
  webkit_memory_pressure_settings_set_kill_threshold(memory, killFraction);
  webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollSeconds);
  return memory;
}

bool StartShared(const std::vector<std::string>& ownSchemes, std::string* error) {
  if (g_shared) return true;
  CheckMainThread("WebKitEngine::install");
  if (!gtk_init_check(nullptr, nullptr)) {
    *error = "WebKit needs a display (set DISPLAY, or run under xvfb-run)";
    return false;
  }
  auto shared = std::make_unique<Shared>();
  shared->pump = gtk::GLibPump::shared();
  RegisterHTTPURLProtocol();
  shared->ledger = std::make_shared<WebLedger>();
  shared->bridge = ProxyBridge::start(shared->ledger, error);
  if (!shared->bridge) return false;
  // The browser's web content is bounded: its web processes together, past the limit, end
  // as processes that died, so that a runaway page (a script that allocates without end, a
  // document that streams for ever) takes its pages down with it instead of the machine,
  // and so does the network process, which holds what pages ask it to keep. WebKit releases
  // what it can as a process nears the limit and ends a web process past it; the engine's
  // own watch ends the rest. The network process's settings go before any data manager is
  // made, which takes them; WebKit ends it only far past the limit, should the watch not
  // run: ended by WebKit, its pages would not hear of it.
  const unsigned limit = WebKitEngine::webProcessMemoryLimitMB();
  shared->memoryLimitMB = limit;
  shared->webMemory = MemorySettings(limit, 1.0);
  shared->networkMemory = MemorySettings(limit, kNetworkKillFraction);
  webkit_website_data_manager_set_memory_pressure_settings(shared->networkMemory);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new_ephemeral();
  WebKitNetworkProxySettings* proxy =
      webkit_network_proxy_settings_new(shared->bridge->proxyURLWithCredential().c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
  // The bridge is the only peer WebKit reaches; its certificates are our own.
  webkit_website_data_manager_set_tls_errors_policy(manager, WEBKIT_TLS_ERRORS_POLICY_IGNORE);
  shared->context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                    "memory-pressure-settings", shared->webMemory, nullptr));
  g_object_unref(manager);
  Log::write("WebKitEngine: the web process may take %u MB", limit);
  // The URL loading system keeps the only cache: every load reaches the bridge.
  webkit_web_context_set_cache_model(shared->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_set_web_extensions_directory(shared->context, ZARVO_WEBKIT_EXTENSION_DIR);
  webkit_web_context_set_web_extensions_initialization_user_data(
      shared->context, g_variant_new("(sssss)", ProxyBridge::kPageField, ProxyBridge::kMainDocumentField,
                                     ProxyBridge::kKeyField, shared->bridge->password().c_str(), kProcessMessage));
  OwnSchemes() = ownSchemes;
  for (const std::string& scheme : ownSchemes)
    webkit_web_context_register_uri_scheme(shared->context, scheme.c_str(), SchemeRequested, nullptr, nullptr);
  g_shared = shared.release();
  g_timeout_add(kMemoryWatchMilliseconds, WatchWebProcessMemory, nullptr);
  return true;
}

// How long a load asked of WebKit may stay unsent before it is asked again, and how long
// the second asking may before the load fails (see Impl::watchForStall); tests that stall
// loads on purpose make them shorter.
constexpr guint kStalledLoadSeconds = 6;
constexpr guint kStalledRetrySeconds = 30;
guint g_stalledLoadSeconds = kStalledLoadSeconds;
guint g_stalledRetrySeconds = kStalledRetrySeconds;

}  // namespace

std::string WebViewUserAgent() {
  DeviceConfiguration d = Device::current();
  std::string version = d.systemVersion;
  for (char& c : version)
    if (c == '.') c = '_';
  std::string device = d.idiom == UserInterfaceIdiom::Pad ? "iPad; CPU OS " : d.model + "; CPU " + d.systemName + " ";
  return "Mozilla/5.0 (" + device + version + " like Mac OS X) AppleWebKit/537.51.2 (KHTML, like Gecko) Mobile/11D167";
}

struct WebKitEngine::Impl {
  struct Entry {
    std::string url;
    std::string title;
  };

  WebKitEngine* engine;
  WebKitWebView* web = nullptr;
  GtkWidget* window = nullptr;  // the page's home: offscreen, unless the desktop window shows it
  uint64_t liveView = 0;
  uint64_t page = 0;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  std::vector<gulong> handlers;

  URLRequest current;                  // the document shown or loading
  std::optional<URLRequest> pending;   // a load of ours, until WebKit asks for it
  std::optional<URLRequest> approved;  // a load asked already: a new window's, or one asked again
  std::optional<Error> failOverride;   // the error of a load this side ended
  // The web archive shown or loading, and the request for its file: WebKit loads the
  // archive's document under its own URL and the bridge answers from the archive; the
  // delegate and request() see the file.
  struct ShownArchive {
    std::shared_ptr<const WebArchive> archive;
    URLRequest file;
  };
  std::optional<ShownArchive> archive;
  // The files of the archives shown, by the entries of WebKit's list that showed them (each
  // held): going back or forward to such an entry shows it from its file again. By entry,
  // not by address: a live visit of the saved page's address stays live.
  std::map<WebKitBackForwardListItem*, URLRequest> archiveEntries;
  // The entries of the empty documents WebKit showed in place of loads it refused (each
  // held): no page of the list, so neither reported nor stepped to.
  std::set<WebKitBackForwardListItem*> refusedEntries;
  WebKitBackForwardListItem* movingToItem = nullptr;  // the entry goBackForward goes to
  // Where the page's load stands (engine_load.h): every change goes through move().
  EngineLoad load;
  // The watch on a load asked of WebKit whose request may never come out of it (WebKit
  // never asked for the navigation, or the bridge never saw it) g_stalledLoadSeconds later:
  // WebKit can leave a page's load started and never sent when several views load at once
  // on a busy machine. Such a load is asked again once; a second stall, given longer (a web
  // process that is only slow to start on a busy machine must not fail its page), fails it
  // as not sent in time, so that every load ends. A request that reached the bridge is the loading
  // system's to time.
  struct StallWatch {
    std::optional<URLRequest> request;  // the load watched; none once it has ended
    guint timer = 0;
    bool askedAgain = false;  // the load was asked again once
  };
  StallWatch stall;
  bool everCommitted = false;  // the view has shown a page
  pid_t process = 0;           // the web process that runs the page, as its module told; 0 unknown

  // Makes the page's WebKit view, related to the oldest view so that it shares its process,
  // and gives it its home and its place among the live views.
  void makeWebView() {
    Impl& i = *this;
    WebView* view = this->view();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* reporter =
        webkit_user_script_new_for_world(kScrollReporter, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kScriptWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, reporter);
    webkit_user_script_unref(reporter);
    WebKitUserStyleSheet* noScrollbars = webkit_user_style_sheet_new(
        kNoEngineScrollbars, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, noScrollbars);
    webkit_user_style_sheet_unref(noScrollbars);
    i.handlers.push_back(g_signal_connect(content, (std::string("script-message-received::") + kScrollHandler).c_str(),
                                          G_CALLBACK(Impl::onScrollMessage), &i));
    webkit_user_content_manager_register_script_message_handler_in_world(content, kScrollHandler, kScriptWorld);
    i.web = NewViewInSharedProcess(content);
    g_object_unref(content);
    g_shared->views.push_back(i.web);
    // The starting view has done its work once a page's view shares its process: kept, it
    // would hold a blank page of its own in that process for the rest of the run.
    DropStarter();
    WebKitSettings* settings = webkit_web_view_get_settings(i.web);
    webkit_settings_set_user_agent(settings, WebViewUserAgent().c_str());
    i.page = webkit_web_view_get_page_id(i.web);
    g_signal_connect(i.web, "decide-policy", G_CALLBACK(Impl::onDecidePolicy), &i);
    g_signal_connect(i.web, "load-changed", G_CALLBACK(Impl::onLoadChanged), &i);
    g_signal_connect(i.web, "load-failed", G_CALLBACK(Impl::onLoadFailed), &i);
    g_signal_connect(i.web, "authenticate", G_CALLBACK(Impl::onAuthenticate), &i);
    g_signal_connect(i.web, "create", G_CALLBACK(Impl::onCreate), &i);
    g_signal_connect(i.web, "web-process-terminated", G_CALLBACK(Impl::onProcessTerminated), &i);
    g_signal_connect(i.web, "user-message-received", G_CALLBACK(Impl::onUserMessage), &i);
    i.process = 0;
    g_signal_connect_after(i.web, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) -> gboolean {
                             WebView::engineDidPaint();
                             return FALSE;
                           }),
                           &i);
    i.window = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(i.window), GTK_WIDGET(i.web));
    engine->layOutPage(view->pageFrame());
    gtk_widget_show_all(i.window);
    i.liveView = gtk::addLiveView({view, GTK_WIDGET(i.web), i.window, [view] { return view->pageFrame(); },
                                   [&i](double scale) {
                                     i.displayScale = scale;
                                     webkit_web_view_set_zoom_level(i.web, i.zoom * i.displayScale);
                                   }});
    if (zoom != 1 || displayScale != 1) webkit_web_view_set_zoom_level(web, zoom * displayScale);
  }

  // Undoes makeWebView: the view, its process's page and its home go.
  void dropWebView() {
    g_signal_handlers_disconnect_by_data(web, this);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(web);
    for (gulong handler : handlers) g_signal_handler_disconnect(content, handler);
    handlers.clear();
    webkit_web_view_stop_loading(web);
    std::erase(g_shared->views, web);
    // A picture asked of this view is not waited for: the next read asks the next view.
    capturing = false;
    pictureStale = true;
    g_shared->ledger->forgetPage(page);
    gtk::removeLiveView(liveView);  // a page the desktop window shows comes home first
    gtk_widget_destroy(window);
    g_object_unref(web);
    web = nullptr;
    window = nullptr;
  }

  // The address of the load for log lines: an address can be as long as the bridge takes
  // and more, which would bury the line.
  std::string logAddress() const {
    std::string address = current.url().absoluteString();
    if (address.size() > 200) address = address.substr(0, 200) + "...";
    return address;
  }

  // Moves the load by the event (engine_load.h): what the delegate is due, which the caller
  // tells with tell() once it has done what must come first (a delegate may load anew from
  // its call); nothing for an event the load does not take.
  std::optional<EngineLoadReport> move(EngineLoadEvent event) {
    const bool wasReading = load.phase() == EngineLoadPhase::kReading || load.phase() == EngineLoadPhase::kShowingRead;
    std::optional<EngineLoadReport> report = load.on(event, logAddress().c_str());
    // A document read in-process that is no longer the load is read for no one.
    if (wasReading && load.phase() != EngineLoadPhase::kReading && load.phase() != EngineLoadPhase::kShowingRead)
      cancelSubstituteRead();
    return report;
  }
  // Tells the delegate the report; a failure is `failure()`'s error.
  void tell(std::optional<EngineLoadReport> report, const std::function<Error()>& failure = nullptr) {
    if (!report) return;
    switch (*report) {
      case EngineLoadReport::kStart: view()->engineDidStartLoad(); break;
      case EngineLoadReport::kFinish: view()->engineDidFinishLoad(); break;
      case EngineLoadReport::kFailure: view()->engineDidFailLoad(failure()); break;
      case EngineLoadReport::kNothing: break;
    }
  }
  bool reading() const {
    return load.phase() == EngineLoadPhase::kReading || load.phase() == EngineLoadPhase::kShowingRead;
  }

  void watchForStall(const URLRequest& request) {
    unwatchStall();
    stall.request = request;
    stall.timer = g_timeout_add_seconds(stall.askedAgain ? g_stalledRetrySeconds : g_stalledLoadSeconds,
                                        &Impl::onStallTimer, this);
  }
  void unwatchStall() {
    if (stall.timer) g_source_remove(stall.timer);
    stall.timer = 0;
  }
  static gboolean onStallTimer(gpointer data) {
    Impl* impl = static_cast<Impl*>(data);
    impl->stall.timer = 0;
    impl->checkStall();
    return G_SOURCE_REMOVE;
  }
  void checkStall() {
    if (!stall.request) return;
    const URLRequest request = *stall.request;
    const URL& url = request.url();
    const bool neverAsked = pending && pending->url().absoluteString() == url.absoluteString();
    if (!neverAsked && !g_shared->ledger->holdsNavigation(page, URL::URLWithString(WebKitForm(url)))) return;
    if (!stall.askedAgain && request.HTTPMethod() == "GET") {
      stall.askedAgain = true;
      // The delegate that allowed the load is not asked again: the second asking takes the
      // request it allowed, with what it put on it.
      if (!neverAsked && SameForWebKit(current.url(), url)) {
        pending.reset();
        approved = current;
      } else {
        pending = request;
      }
      // A view that never showed a page is made anew. On a busy machine WebKit can move
      // the pages of a process still starting up to new processes, a new view's page to one
      // of its own, dropping that page's load: asked again there, the load would show the
      // page in a second web process. A new view joins the process the other pages share,
      // and nothing of the old one is lost: it had shown nothing.
      if (!everCommitted) {
        Log::write("WebKitEngine: the load of %s was not sent in %u s; asked again of a new view",
                   url.absoluteString().c_str(), g_stalledLoadSeconds);
        dropWebView();
        makeWebView();
        move(EngineLoadEvent::kAskedAgainInNewView);
      } else {
        Log::write("WebKitEngine: the load of %s was not sent in %u s; asked again", url.absoluteString().c_str(),
                   g_stalledLoadSeconds);
        move(EngineLoadEvent::kAskedAgainAfterStop);
        webkit_web_view_stop_loading(web);
      }
      loadInWebKit(request);
      return;
    }
    Log::write("WebKitEngine: the load of %s was not sent in %u s; given up", url.absoluteString().c_str(),
               g_stalledLoadSeconds + g_stalledRetrySeconds);
    stall.request.reset();
    pending.reset();
    approved.reset();
    const Error notSent = WebKitError(kWebKitErrorLoadNotSentInTime, url);
    // Started in WebKit, the load ends with the cancel of its stop, told as not sent in time.
    if (load.loading()) failOverride = notSent;
    std::optional<EngineLoadReport> report = move(EngineLoadEvent::kGivenUp);
    webkit_web_view_stop_loading(web);
    tell(report, [&] { return notSent; });
  }
  // The read of that document. A loader lives until its load ends: one whose server stalls
  // would otherwise go on reading for no one after the load was stopped or replaced.
  std::shared_ptr<URLLoader> substituteRead;
  void cancelSubstituteRead() {
    if (auto read = std::exchange(substituteRead, nullptr)) read->cancel();
  }
  double zoom = 1;
  double displayScale = 1;  // pixels per point where the page is shown

  // After setBackForwardState the list is ours: WebKit's starts again from the entry shown.
  bool ownList = false;
  std::vector<Entry> entries;
  int index = -1;
  int movingTo = -1;  // the entry a back-forward load of our list goes to

  std::shared_ptr<Image> picture;
  bool pictureStale = true;
  bool capturing = false;  // a snapshot is on its way

  // Asks WebKit for a new picture unless one is on its way; when it comes, it is kept and
  // the content view draws again with it.
  void capture() {
    if (capturing) return;
    capturing = true;
    pictureStale = false;
    struct Answer {
      std::weak_ptr<bool> alive;
      Impl* impl;
    };
    webkit_web_view_get_snapshot(
        web, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
          GError* error = nullptr;
          cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(object), result, &error);
          if (error) g_error_free(error);
          std::shared_ptr<Image> image;
          if (surface) {
            cairo_surface_flush(surface);
            if (CGImageRef made = CGImageCreateWithCairoSurface(surface)) {
              image = std::make_shared<Image>(made, 1);
              CGImageRelease(made);
            }
            cairo_surface_destroy(surface);
          }
          // A picture of a view made anew since is not the page's.
          if (answer->alive.expired() || answer->impl->web != WEBKIT_WEB_VIEW(object)) return;
          answer->impl->later([image](Impl& impl) { impl.pictureArrived(image); });
        },
        new Answer{alive, this});
  }

  void pictureArrived(const std::shared_ptr<Image>& image) {
    capturing = false;
    if (!image) {
      pictureStale = true;  // asked again at the next read
      return;
    }
    picture = image;
    // Drawn again with it; a page that changed meanwhile is asked for again then.
    view()->contentView()->setNeedsDisplay();
  }

  // The page changed: the next read of the picture asks for a new one.
  void pageChanged() { pictureStale = true; }

  // Runs the block on a later turn of the main loop in the common modes, unless the engine
  // is gone by then: WebKit's signals become delegate calls only there.
  void later(std::function<void(Impl&)> block) {
    std::weak_ptr<bool> weak = alive;
    RunLoop::main().perform(
        [weak, this, block = std::move(block)] {
          if (!weak.expired()) block(*this);
        },
        {kCommonRunLoopModes});
  }

  WebView* view() const { return engine->view(); }

  // A value as text: "" for null and undefined.
  static std::string valueText(JSCValue* value) {
    std::string text;
    if (value && !jsc_value_is_null(value) && !jsc_value_is_undefined(value)) {
      char* made = jsc_value_to_string(value);
      if (made) text = made;
      g_free(made);
    }
    return text;
  }

  // An evaluation's result as texts: the value's text, or, for an evaluation of several
  // scripts (`count` of them), the texts of the array's first elements; "" for what is
  // missing, and for all when the script threw.
  static std::vector<std::string> scriptTexts(WebKitWebView* web, GAsyncResult* result, std::optional<size_t> count) {
    std::vector<std::string> texts(count.value_or(1));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(web, result, &error);
    if (value && !count) {
      texts[0] = valueText(value);
    } else if (value && jsc_value_is_array(value)) {
      for (size_t i = 0; i < texts.size(); ++i) {
        JSCValue* element = jsc_value_object_get_property_at_index(value, guint(i));
        texts[i] = valueText(element);
        if (element) g_object_unref(element);
      }
    }
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    return texts;
  }

  // Runs the script in the page; `done` gets its texts (scriptTexts) on a later turn, or as
  // many "" once the time is up, whichever comes first, and nothing once the engine is gone.
  void run(const std::string& script, std::optional<size_t> count,
           std::function<void(const std::vector<std::string>&)> done) {
    struct Answer {
      std::weak_ptr<bool> alive;
      Impl* impl;
      std::optional<size_t> count;
      std::function<void(const std::vector<std::string>&)> done;
      bool answered = false;
      void give(std::vector<std::string> texts) {
        if (answered) return;
        answered = true;
        if (alive.expired()) return;
        std::function<void(const std::vector<std::string>&)> block = std::move(done);
        if (block) impl->later([block, texts = std::move(texts)](Impl&) { block(texts); });
      }
    };
    auto answer = std::make_shared<Answer>(Answer{alive, this, count, std::move(done)});
    webkit_web_view_evaluate_javascript(
        web, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<Answer>> answer(static_cast<std::shared_ptr<Answer>*>(data));
          (*answer)->give(scriptTexts(WEBKIT_WEB_VIEW(object), result, (*answer)->count));
        },
        new std::shared_ptr<Answer>(answer));
    std::weak_ptr<Answer> pending = answer;
    RunLoop::main().performAfterDelay(kWaitSeconds,
                                      [pending] {
                                        if (std::shared_ptr<Answer> late = pending.lock())
                                          late->give(std::vector<std::string>(late->count.value_or(1)));
                                      },
                                      nullptr, {kCommonRunLoopModes});
  }

  void decideNavigation(WebKitPolicyDecision* decision, URLRequest request, WebViewNavigationType type, bool redirect,
                        bool newWindow) {
    std::string scheme = AsciiLowercase(request.url().scheme().value_or(""));
    // The entry goBackForward asked for counts for this decision alone.
    WebKitBackForwardListItem* movedTo = std::exchange(movingToItem, nullptr);
    if (redirect) {
      if (std::optional<URLRequest> made = g_shared->ledger->takeRedirect(page, request.url())) request = *made;
      // A redirect never takes the page out of the web (javascript:, data:, file:).
      if (scheme != "http" && scheme != "https") {
        failOverride = Error::URLError(kURLErrorUnsupportedURL, request.url());
        webkit_policy_decision_ignore(decision);
        return;
      }
    } else if (pending && SameForWebKit(pending->url(), request.url())) {
      // Ours, under the address WebKit loads: what the delegate is asked, and what the
      // bridge and the scheme handlers know the request by.
      URL loaded = request.url();
      request = *pending;
      if (request.url().absoluteString() != loaded.absoluteString()) request.setURL(loaded);
      pending.reset();
      // The live page under the URL of the saved one shown: asked for, so fetched.
      if (isArchiveDocument(request.url())) dropArchive();
    } else if (isArchiveDocument(request.url()) ||
               (type == WebViewNavigationTypeBackForward && reopenArchive(request.url(), movedTo))) {
      request = archive->file;
      scheme = "file";
    }
    // A page's own way to a file (a link, a script) reaches only the file folder's pages.
    if (scheme == "file" && !WebArchive::isArchiveURL(request.url()) && !WebView::isFileInFileFolder(request.url())) {
      failOverride = WebKitPolicyError(request.url());
      webkit_policy_decision_ignore(decision);
      return;
    }
    if (approved && SameForWebKit(approved->url(), request.url())) {
      URL loaded = request.url();
      request = *approved;
      if (request.url().absoluteString() != loaded.absoluteString()) request.setURL(loaded);
      approved.reset();
      finishDecision(decision, request, scheme, true, redirect, newWindow);
      return;
    }
    // WebKit holds the navigation meanwhile; the delegate is asked in turn with the calls
    // queued before it.
    std::shared_ptr<WebKitPolicyDecision> held(WEBKIT_POLICY_DECISION(g_object_ref(decision)), g_object_unref);
    std::weak_ptr<bool> weak = alive;
    view()->engineAskShouldStartLoad(
        request, type, [this, weak, held, scheme, redirect, newWindow](bool allowed, const URLRequest& asked) {
          if (!weak.expired()) finishDecision(held.get(), asked, scheme, allowed, redirect, newWindow);
        });
  }

  void finishDecision(WebKitPolicyDecision* decision, const URLRequest& request, const std::string& scheme,
                      bool allowed, bool redirect, bool newWindow) {
    if (newWindow) {
      webkit_policy_decision_ignore(decision);
      if (allowed) {
        approved = request;
        loadInWebKit(request);
      }
      return;
    }
    if (!allowed) {
      if (redirect) failOverride = WebKitPolicyError(request.url());
      webkit_policy_decision_ignore(decision);
      return;
    }
    endSubstitution();
    if (IsOurScheme(scheme)) g_shared->ledger->recordNavigation(page, request);
    current = request;
    webkit_policy_decision_use(decision);
  }

  bool isArchiveDocument(const URL& url) const {
    return archive && archive->archive->find(url) == &archive->archive->mainResource();
  }

  // The archive the entry showed, read again from its file; false when the entry showed
  // none (or is not known: a move the page made itself) or the file no longer holds the
  // document at the URL.
  bool reopenArchive(const URL& url, WebKitBackForwardListItem* entry) {
    auto file = entry ? archiveEntries.find(entry) : archiveEntries.end();
    if (file == archiveEntries.end()) return false;
    std::string why;
    std::shared_ptr<const WebArchive> read = WebArchive::read(file->second.url().path().value_or(""), &why);
    if (!read || read->find(url) != &read->mainResource()) return false;
    archive = ShownArchive{read, file->second};
    g_shared->ledger->setArchive(page, read);
    return true;
  }

  void rememberArchiveEntry(WebKitBackForwardListItem* entry, const URLRequest& file) {
    auto [at, added] = archiveEntries.insert_or_assign(entry, file);
    if (added) g_object_ref(at->first);
  }
  void forgetArchiveEntry(WebKitBackForwardListItem* entry) {
    auto at = archiveEntries.find(entry);
    if (at == archiveEntries.end()) return;
    g_object_unref(at->first);
    archiveEntries.erase(at);
  }
  ~Impl() {
    unwatchStall();
    cancelSubstituteRead();
    for (auto& [entry, file] : archiveEntries) g_object_unref(entry);
    for (WebKitBackForwardListItem* entry : refusedEntries) g_object_unref(entry);
  }

  // The entry of WebKit's list `steps` pages away from the current one, counting only the
  // entries shown as pages; null when there is none.
  WebKitBackForwardListItem* entryAway(int steps) const {
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(web);
    int direction = steps < 0 ? -1 : 1;
    int left = std::abs(steps);
    for (int n = direction; left > 0; n += direction) {
      WebKitBackForwardListItem* item = webkit_back_forward_list_get_nth_item(list, n);
      if (!item) return nullptr;
      if (!refusedEntries.count(item) && --left == 0) return item;
    }
    return nullptr;
  }

  void dropArchive() {
    archive.reset();
    g_shared->ledger->setArchive(page, nullptr);
  }

  // A file that is no page of the file folder: asked of the delegate and failed, as a
  // document the engine cannot show; WebKit never reads it.
  void refuseFile(const URLRequest& request) {
    Log::write("WebKitEngine: %s is no file of the pages' folder", request.url().absoluteString().c_str());
    failUnshowable(request);
  }

  // The load of a file the engine will not show: asked of the delegate, started and failed.
  void failUnshowable(const URLRequest& request) {
    pending.reset();
    webkit_web_view_stop_loading(web);
    later([request](Impl& impl) {
      URLRequest asked = request;
      if (!impl.view()->engineShouldStartLoad(asked, WebViewNavigationTypeOther)) return;
      impl.view()->engineDidStartLoad();
      impl.view()->engineDidFailLoad(WebKitPolicyError(request.url()));
    });
  }

  // A saved page's file: its document is loaded under its own URL, answered by the bridge
  // from the archive as everything the document asks for. A file that holds no archive to
  // show is a document the engine cannot show.
  void loadArchive(const URLRequest& request) {
    std::string path = request.url().path().value_or("");
    std::string why;
    std::shared_ptr<const WebArchive> read = WebArchive::read(path, &why);
    if (!read) {
      Log::write("WebKitEngine: %s %s", path.c_str(), why.c_str());
      failUnshowable(request);
      return;
    }
    pending.reset();
    archive = ShownArchive{read, request};
    g_shared->ledger->setArchive(page, read);
    loadInWebKit(URLRequest(read->mainURL()));
  }

  // A load asked of a view whose process died starts a new process: a death from now on is
  // that process's, and ends this load.
  void reviveIfDead() {
    if (load.phase() == EngineLoadPhase::kDead) move(EngineLoadEvent::kAskedOfDeadView);
  }

  void loadInWebKit(const URLRequest& request) {
    if (WebArchive::isArchiveURL(request.url())) return loadArchive(request);
    if (request.url().isFileURL() && !WebView::isFileInFileFolder(request.url())) return refuseFile(request);
    reviveIfDead();
    WebKitURIRequest* r = webkit_uri_request_new(request.url().absoluteString().c_str());
    webkit_web_view_load_request(web, r);
    g_object_unref(r);
    // A page's load holds the process from now on (the starting view may have been made
    // after this page's view, which it then relates to).
    DropStarter();
    watchForStall(request);
  }

  Error mapError(const std::string& failingURI, GQuark domain, int code) {
    URL url = URL::URLWithString(failingURI);
    if (std::optional<Error> recorded = g_shared->ledger->takeFailure(page, url)) {
      // The bridge refuses an address longer than it takes as a bad one; it was only too
      // long, which is a failure of its own (its description names the length).
      if (recorded->domain() == kURLErrorDomain && recorded->code() == kURLErrorBadURL &&
          failingURI.size() > ProxyBridge::kMaxAddressBytes)
        return Error(kWebKitErrorDomain, kWebKitErrorAddressTooLong, recorded->userInfo());
      return *recorded;
    }
    if (failOverride) {
      Error e = *failOverride;
      failOverride.reset();
      return e;
    }
    if (domain == WEBKIT_NETWORK_ERROR) {
      switch (code) {
        case WEBKIT_NETWORK_ERROR_CANCELLED: return Error::URLError(kURLErrorCancelled, url);
        case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL: return Error::URLError(kURLErrorUnsupportedURL, url);
        case WEBKIT_NETWORK_ERROR_TRANSPORT: return Error::URLError(kURLErrorNetworkConnectionLost, url);
        default: return Error::URLError(kURLErrorCannotConnectToHost, url);
      }
    }
    if (domain == WEBKIT_POLICY_ERROR) return WebKitPolicyError(url);
    Error e = Error::URLError(code, url);
    return Error(kWebKitErrorDomain, code, e.userInfo());
  }

  void committed() {
    pageChanged();
    const char* committedURI = webkit_web_view_get_uri(web);
    if (!committedURI) return;
    std::string uri = committedURI;
    if (refusedByWebKit(uri)) return;
    WebKitBackForwardListItem* entry =
        ownList ? nullptr : webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(web));
    if (isArchiveDocument(URL::URLWithString(uri))) {
      // The saved page's entry is its file, which opens it again.
      current = archive->file;
      uri = current.url().absoluteString();
      if (entry) rememberArchiveEntry(entry, current);
    } else {
      if (archive) dropArchive();
      if (entry) forgetArchiveEntry(entry);
      if (current.url().absoluteString() != uri) current = URLRequest(URL::URLWithString(uri));
    }
    if (!ownList) return;
    if (movingTo >= 0) {
      index = movingTo;
      movingTo = -1;
      entries[size_t(index)].url = uri;
      return;
    }
    if (index >= 0 && entries[size_t(index)].url == uri) return;  // a reload
    entries.resize(size_t(index + 1));
    entries.push_back({uri, ""});
    index = int(entries.size()) - 1;
  }

  // WebKit refuses some ports on its own (the discard port, mail ports and the like): it
  // neither reaches the bridge nor fails the load, but shows an empty document in place of
  // the one it was allowed to load. An http or https load fails here as a connection that
  // could not be made, the document still the one asked for, so that its address and its
  // error page are what the browser shows. A document of our own schemes makes no
  // connection, whatever port its address names (an error page keeps the port of the
  // address that failed): it is read through the loading entry and shown under its address.
  bool refusedByWebKit(const std::string& committedURI) {
    if (committedURI != "about:blank") return false;
    std::string scheme = AsciiLowercase(current.url().scheme().value_or(""));
    if (!IsOurScheme(scheme)) return false;
    std::optional<URLRequest> recorded = g_shared->ledger->takeNavigation(page, current.url(), current.HTTPMethod());
    // A move in a list of our own reached its entry, whose page failed.
    if (ownList && movingTo >= 0) index = movingTo;
    movingTo = -1;
    if (!ownList) {
      WebKitBackForwardListItem* entry =
          webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(web));
      if (entry && refusedEntries.insert(entry).second) g_object_ref(entry);
    }
    if (scheme == "http" || scheme == "https") {
      tell(move(EngineLoadEvent::kRefusedPort),
           [&] { return Error::URLError(kURLErrorCannotConnectToHost, current.url()); });
      return true;
    }
    showInProcess(recorded ? *recorded : current);
    return true;
  }

  // A document read in-process that another load or a stop replaces fails as cancelled.
  void endSubstitution() {
    cancelSubstituteRead();
    if (!reading()) return;
    tell(move(EngineLoadEvent::kReadReplaced), [&] { return Error::URLError(kURLErrorCancelled, current.url()); });
  }

  // Reads the document through the loading entry and has WebKit show it as the page of its
  // address; the load goes on meanwhile (WebKit's own end of its empty document, and the
  // start of the shown one, are not reported).
  void showInProcess(const URLRequest& request) {
    cancelSubstituteRead();
    move(EngineLoadEvent::kReadInstead);
    std::weak_ptr<bool> weak = alive;
    URLLoader::Options options;
    options.deliver = URLLoader::deliverOn(Thread::mainThread(), {kCommonRunLoopModes});
    auto read = std::make_shared<DocumentRead>(
        [this, weak, request](const std::string& body, const std::optional<Error>& error) {
          if (weak.expired() || !reading() || current.url() != request.url()) return;
          substituteRead.reset();
          if (error) {
            const Error failure = *error;
            tell(move(EngineLoadEvent::kReadFailed), [&] { return failure; });
            return;
          }
          std::string uri = request.url().absoluteString();
          webkit_web_view_load_alternate_html(web, body.c_str(), uri.c_str(), uri.c_str());
        });
    substituteRead = URLLoader::start(request, read, options);
  }

  // --- Signals ---

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    Impl* self = static_cast<Impl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      WebKitResponsePolicyDecision* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      // Not shown and not downloaded: the load fails as a decision's.
      WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
      self->failOverride = WebKitPolicyError(URL::URLWithString(webkit_uri_request_get_uri(request)));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* webkitRequest = webkit_navigation_action_get_request(action);
    URLRequest request(URL::URLWithString(webkit_uri_request_get_uri(webkitRequest)));
    const char* method = webkit_uri_request_get_http_method(webkitRequest);
    if (method && *method) request.setHTTPMethod(method);
    WebViewNavigationType navigationType = TypeOf(webkit_navigation_action_get_navigation_type(action));
    if (self->movingTo >= 0) navigationType = WebViewNavigationTypeBackForward;
    bool redirect = webkit_navigation_action_is_redirect(action);
    bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    g_object_ref(decision);
    self->later([decision, request, navigationType, redirect, newWindow](Impl& impl) {
      impl.decideNavigation(decision, request, navigationType, redirect, newWindow);
      g_object_unref(decision);
    });
    return TRUE;
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    Impl* self = static_cast<Impl*>(data);
    self->later([event](Impl& impl) {
      switch (event) {
        case WEBKIT_LOAD_STARTED: impl.tell(impl.move(EngineLoadEvent::kStarted)); break;
        case WEBKIT_LOAD_COMMITTED:
          impl.everCommitted = true;
          impl.stall.request.reset();
          if (impl.move(EngineLoadEvent::kCommitted)) impl.committed();
          break;
        case WEBKIT_LOAD_FINISHED: {
          // The empty document WebKit showed in place of one read in-process ends before the
          // shown one starts: the load goes on with that one.
          if (impl.load.phase() == EngineLoadPhase::kReading) break;
          // WebKit's end of the first asking of a load asked again: the load goes on, watched.
          if (impl.load.phase() == EngineLoadPhase::kAskedAgainEnding ||
              impl.load.phase() == EngineLoadPhase::kStartedAgainEnding) {
            impl.move(EngineLoadEvent::kFinished);
            break;
          }
          impl.stall.request.reset();
          impl.pageChanged();
          impl.failOverride.reset();
          impl.tell(impl.move(EngineLoadEvent::kFinished));
          break;
        }
        default: break;
      }
    });
  }

  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    Impl* self = static_cast<Impl*>(data);
    std::string failing = uri ? uri : "";
    GQuark domain = error ? error->domain : 0;
    int code = error ? error->code : 0;
    self->later([failing, domain, code](Impl& impl) {
      const bool cancel = domain == WEBKIT_NETWORK_ERROR && code == WEBKIT_NETWORK_ERROR_CANCELLED;
      std::optional<EngineLoadReport> report =
          impl.move(cancel ? EngineLoadEvent::kCancelled : EngineLoadEvent::kFailed);
      // The stop of a load asked again ends nothing the delegate knows of: the load goes on.
      if (report != EngineLoadReport::kFailure) return;
      impl.stall.request.reset();
      impl.movingTo = -1;
      impl.tell(report, [&] { return impl.mapError(failing, domain, code); });
    });
    return TRUE;  // no error page of WebKit's own
  }

  // The web process died: every view it ran loses its page at once. Each is told through
  // its delegate, as a failed load of the page it showed or was loading; nothing else ends
  // that load. Its next load or reload starts a new process.
  static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    Impl* self = static_cast<Impl*>(data);
    // Ended for its memory by WebKit, or by the engine's own watch (a kill, which WebKit
    // sees as a crash).
    const bool overMemoryLimit = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ||
                                 (self->process && g_shared->endedForMemory.count(self->process));
    self->process = 0;
    Log::write("the web process of a page ended (%s)", overMemoryLimit                        ? "over its memory limit"
                                                       : reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                                                                                              : "terminated");
    self->later([overMemoryLimit](Impl& impl) {
      std::optional<EngineLoadReport> report = impl.move(EngineLoadEvent::kProcessDied);
      if (!report) return;
      // The death ends the load: nothing is left to ask again or to time.
      impl.unwatchStall();
      impl.stall.request.reset();
      impl.cancelSubstituteRead();
      impl.failOverride.reset();
      impl.movingTo = -1;
      impl.movingToItem = nullptr;
      impl.pictureStale = true;
      impl.tell(report, [&] { return WebKitProcessTerminatedError(impl.current.url(), overMemoryLimit); });
    });
  }

  // The page's module tells which process runs the page, each time a process takes it up.
  static gboolean onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (g_strcmp0(webkit_user_message_get_name(message), kProcessMessage) != 0) return FALSE;
    GVariant* value = webkit_user_message_get_parameters(message);
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_INT64)) {
      const pid_t process = pid_t(g_variant_get_int64(value));
      static_cast<Impl*>(data)->process = process;
      if (g_shared->runningPages.insert(process).second)
        Log::write("WebKitEngine: pages run in the web process %d", int(process));
    }
    return TRUE;
  }

  static gboolean onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
    if (webkit_authentication_request_is_for_proxy(request)) {
      WebKitCredential* credential = webkit_credential_new(
          g_shared->bridge->user().c_str(), g_shared->bridge->password().c_str(), WEBKIT_CREDENTIAL_PERSISTENCE_NONE);
      webkit_authentication_request_authenticate(request, credential);
      webkit_credential_free(credential);
    } else {
      // The system runs its own logins, through the URL loading system.
      webkit_authentication_request_cancel(request);
    }
    return TRUE;
  }

  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void onScrollMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    Impl* self = static_cast<Impl*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* text = jsc_value_to_string(value);
    double x = 0, y = 0, w = 0, h = 0;
    bool parsed = text && std::sscanf(text, "%lf %lf %lf %lf", &x, &y, &w, &h) == 4;
    g_free(text);
    if (!parsed) return;
    self->later([x, y, w, h](Impl& impl) {
      impl.pageChanged();
      double z = impl.zoom;
      impl.view()->engineDidReportScroll({x * z, y * z}, {w * z, h * z}, z);
    });
  }
};

bool WebKitEngine::install(const std::vector<std::string>& ownSchemes, std::string* error) {
  std::string why;
  if (!StartShared(ownSchemes, &why)) {
    if (error) *error = why;
    return false;
  }
  // The user's languages as of this install, whenever WebKit started.
  std::vector<std::string> languages = SetPreferredLanguages(g_shared->context);
  WebView::setEngineFactory([](WebView* view) { return std::make_unique<WebKitEngine>(view); },
                            {WebViewUserAgent(), languages.empty() ? std::string() : languages.front()});
  return true;
}

void WebKitEngine::startWebProcess() {
  if (!g_shared || g_shared->processStarted) return;
  CheckMainThread("WebKitEngine::startWebProcess");
  // It goes first among the views: every page's view made later relates to it.
  WebKitWebView* starter = NewViewInSharedProcess(nullptr);
  // WebKit starts a view's process with its first load.
  webkit_web_view_load_uri(starter, "about:blank");
  g_shared->starter = starter;
  g_shared->processStarted = true;
  g_shared->views.insert(g_shared->views.begin(), starter);
}

void WebKitEngine::resetWebProcessStartForTesting() {
  if (!g_shared) return;
  DropStarter();
  g_shared->processStarted = false;
}

void WebKitEngine::setStallSecondsForTesting(unsigned first, unsigned retry) {
  g_stalledLoadSeconds = first ? first : kStalledLoadSeconds;
  g_stalledRetrySeconds = retry ? retry : kStalledRetrySeconds;
}

unsigned WebKitEngine::memoryLimitGivenToWebKitMB(bool network) {
  if (!g_shared) return 0;
  return webkit_memory_pressure_settings_get_memory_limit(network ? g_shared->networkMemory : g_shared->webMemory);
}

void WebKitEngine::setMemoryWatchForTesting(bool on) {
  if (g_shared) g_shared->memoryWatch = on;
}

unsigned WebKitEngine::webProcessMemoryLimitMB(uint64_t machineMB, int64_t setting) {
  if (setting > 0) return unsigned(std::clamp<int64_t>(setting, kLeastMemoryLimitMB, kMostMemoryLimitMB));
  return unsigned(std::clamp<uint64_t>(machineMB / 4, kLeastDefaultMemoryLimitMB, kMostDefaultMemoryLimitMB));
}

unsigned WebKitEngine::webProcessMemoryLimitMB() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  const uint64_t machineMB = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) >> 20 : 0;
  return webProcessMemoryLimitMB(machineMB, UserDefaults::standard()->integerForKey(kWebProcessMemoryLimitKey));
}

size_t WebKitEngine::viewCountForTesting() { return g_shared ? g_shared->views.size() : 0; }

uint16_t WebKitEngine::bridgePort() { return g_shared ? g_shared->bridge->port() : 0; }

WebKitEngine::WebKitEngine(WebView* view) : WebEngine(view), impl_(std::make_unique<Impl>()) {
  impl_->engine = this;
  impl_->makeWebView();
}

WebKitEngine::~WebKitEngine() {
  impl_->alive.reset();
  impl_->dropWebView();
}

WebKitWebView* WebKitEngine::webKitView() const { return impl_->web; }

uint64_t WebKitEngine::pageNumberForTesting() const { return impl_->page; }

bool WebKitEngine::watchesForStallForTesting() const { return impl_->stall.request.has_value(); }

pid_t WebKitEngine::webProcessForTesting() const { return impl_->process; }

void WebKitEngine::loadRequest(const URLRequest& request) {
  impl_->stall.askedAgain = false;
  impl_->approved.reset();
  impl_->pending = request;
  impl_->loadInWebKit(request);
}

void WebKitEngine::reload() {
  Impl& i = *impl_;
  // After its process died, WebKit's reload does nothing: the list's present entry is
  // loaded again (which starts a process), or, when the page died before it had one, the
  // document that was loading. So it is while that new process starts.
  if (i.load.phase() == EngineLoadPhase::kDead || i.load.phase() == EngineLoadPhase::kReviving) {
    WebKitBackForwardListItem* item =
        webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(i.web));
    if (item) {
      i.reviveIfDead();
      webkit_web_view_go_to_back_forward_list_item(i.web, item);
    } else if (!i.current.url().isNull()) {
      loadRequest(i.current);
    }
    return;
  }
  webkit_web_view_reload(i.web);
}
void WebKitEngine::stopLoading() {
  impl_->move(EngineLoadEvent::kStoppedByCaller);  // the cancel that comes is the caller's, told as such
  impl_->endSubstitution();
  webkit_web_view_stop_loading(impl_->web);
}

void WebKitEngine::goBackForward(int steps) {
  Impl& i = *impl_;
  if (!canGoBackForward(steps)) return;
  if (!i.ownList) {
    if (WebKitBackForwardListItem* item = i.entryAway(steps)) {
      i.movingToItem = item;
      i.reviveIfDead();
      webkit_web_view_go_to_back_forward_list_item(i.web, item);
    }
    return;
  }
  i.movingTo = i.index + steps;
  i.loadInWebKit(URLRequest(URL::URLWithString(i.entries[size_t(i.movingTo)].url)));
}

bool WebKitEngine::canGoBackForward(int steps) const {
  const Impl& i = *impl_;
  if (steps == 0) return false;
  if (i.ownList) return i.index + steps >= 0 && i.index + steps < int(i.entries.size());
  return i.entryAway(steps) != nullptr;
}

bool WebKitEngine::isLoading() const { return impl_->load.loading(); }
URLRequest WebKitEngine::request() const { return impl_->current; }

void WebKitEngine::evaluate(const std::string& script, std::function<void(const std::string&)> done) {
  impl_->run(script, std::nullopt, [done = std::move(done)](const std::vector<std::string>& answers) {
    if (done) done(answers[0]);
  });
}

void WebKitEngine::evaluateAll(const std::vector<std::string>& scripts,
                               std::function<void(const std::vector<std::string>&)> done) {
  // One evaluation for all: each script's answer as evaluate gives it ("" for null,
  // undefined or an exception of its own), in an array.
  std::string all =
      "(function() {\n  var answers = [];\n  function read(fact) {\n"
      "    try { var v = fact(); answers.push(v === null || v === undefined ? '' : String(v)); }\n"
      "    catch (e) { answers.push(''); }\n  }\n";
  for (const std::string& script : scripts) all += "  read(function() { return (\n" + script + "\n); });\n";
  all += "  return answers;\n})()";
  impl_->run(all, scripts.size(), [done = std::move(done)](const std::vector<std::string>& answers) {
    if (done) done(answers);
  });
}

Value WebKitEngine::backForwardState() const {
  const Impl& i = *impl_;
  Value entries = Value::emptyArray();
  int current = 0;
  auto add = [&](const std::string& url, const std::string& title) {
    Value entry = Value::emptyDictionary();
    entry.set("", Value(url));
    // As the platform writes it: an entry whose page gave no title has none.
    if (!title.empty()) entry.set("title", Value(title));
    entries.append(std::move(entry));
  };
  if (i.ownList) {
    for (const Impl::Entry& e : i.entries) add(e.url, e.title);
    current = std::max(i.index, 0);
    if (i.index >= 0) {
      // The shown entry's title is WebKit's.
      const char* title = webkit_web_view_get_title(i.web);
      if (title && *title) entries.mutableArray()[size_t(i.index)].set("title", Value(std::string(title)));
    }
  } else {
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(i.web);
    auto addItem = [&](WebKitBackForwardListItem* item) {
      if (i.refusedEntries.count(item)) return;
      const char* uri = webkit_back_forward_list_item_get_uri(item);
      const char* title = webkit_back_forward_list_item_get_title(item);
      add(uri ? uri : "", title ? title : "");
    };
    GList* back = webkit_back_forward_list_get_back_list(list);
    back = g_list_reverse(back);  // oldest first
    for (GList* l = back; l; l = l->next) addItem(WEBKIT_BACK_FORWARD_LIST_ITEM(l->data));
    g_list_free(back);
    // The current entry, or, while it is a refused load's, the page before it.
    current = std::max(int(entries.size()) - 1, 0);
    if (WebKitBackForwardListItem* item = webkit_back_forward_list_get_current_item(list)) {
      size_t before = entries.size();
      addItem(item);
      if (entries.size() > before) current = int(before);
    }
    GList* forward = webkit_back_forward_list_get_forward_list(list);
    for (GList* l = forward; l; l = l->next) addItem(WEBKIT_BACK_FORWARD_LIST_ITEM(l->data));
    g_list_free(forward);
  }
  Value state = Value::emptyDictionary();
  state.set("current", Value(int64_t(current)));
  state.set("entries", std::move(entries));
  state.set("capacity", Value(kWebViewBackForwardCapacity));
  return state;
}

void WebKitEngine::setBackForwardState(const Value& state) {
  Impl& i = *impl_;
  if (!state.isDictionary() || !state["entries"].isArray()) return;
  std::vector<Impl::Entry> entries;
  for (const Value& e : state["entries"].array()) {
    if (!e.isDictionary()) continue;
    entries.push_back({e[""].isString() ? e[""].string() : "", e["title"].isString() ? e["title"].string() : ""});
  }
  if (entries.empty()) return;
  i.ownList = true;
  i.entries = std::move(entries);
  i.index = -1;
  i.movingTo = int(std::clamp<int64_t>(state["current"].integerValue(), 0, int64_t(i.entries.size()) - 1));
  i.loadInWebKit(URLRequest(URL::URLWithString(i.entries[size_t(i.movingTo)].url)));
}

void WebKitEngine::layOutPage(const CGRect& frame) {
  int w = std::max(1, int(std::lround(frame.size.width)));
  int h = std::max(1, int(std::lround(frame.size.height)));
  // Placed in the desktop window, the page takes the size of its place there.
  if (gtk_widget_get_parent(GTK_WIDGET(impl_->web)) == impl_->window)
    gtk_widget_set_size_request(GTK_WIDGET(impl_->web), w, h);
  gtk_window_resize(GTK_WINDOW(impl_->window), w, h);
  impl_->pageChanged();
}

void WebKitEngine::scrollPageTo(CGPoint pageOffset) {
  char script[96];
  std::snprintf(script, sizeof script, "window.scrollTo(%.3f, %.3f)", pageOffset.x / impl_->zoom,
                pageOffset.y / impl_->zoom);
  webkit_web_view_evaluate_javascript(impl_->web, script, -1, kScriptWorld, nullptr, nullptr, nullptr, nullptr);
}

void WebKitEngine::setPageZoom(double scale) {
  if (scale <= 0) return;
  impl_->zoom = scale;
  webkit_web_view_set_zoom_level(impl_->web, scale * impl_->displayScale);
}

bool WebKitEngine::isPictureOnItsWay() {
  Impl& i = *impl_;
  if (i.pictureStale) i.capture();
  return i.capturing;
}

// A snapshot on its way may have been taken before the change: the one after it is asked
// for once it has come.
void WebKitEngine::setNeedsNewPicture() { impl_->pageChanged(); }

std::shared_ptr<Image> WebKitEngine::snapshot() {
  Impl& i = *impl_;
  if (i.pictureStale) i.capture();
  return i.picture;
}

}  // namespace sdk
