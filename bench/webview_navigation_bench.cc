// The web-view browser of the Normal mode over WebKit on a two-page loopback site (served
// through a web mode's URL protocol, so the page script goes in): a link followed from the
// first page to the second, back, forward, again and again. For each navigation it measures
// the main thread: its CPU time from the action to the browser's finished load, and how
// late a 5 ms timer of the common modes fired meanwhile (the longest time the window could
// not draw or take input). It reports `cpu_ms` (median per navigation), `stall_ms` (the
// longest stall of any navigation), `median_stall_ms` (the median navigation's) and `link_ms`, `back_ms`, `forward_ms`
// (median wall time to the finished load). Goals: cpu_ms and stall_ms under 50.
//
// WebKit needs a display: without DISPLAY the benchmark starts its own Xvfb.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <webkit2/webkit2.h>

#include "browser/model/content_browser_history.h"
#include "browser/webview/testing/tab_history_host.h"
#include "browser/webview/web_view_with_js.h"
#include "browser/webview/zv_javascript_injector.h"
#include "net/protocols/common_url_protocol.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/url_response.h"
#include "sdk/uikit/gtk/testing/x_server.h"
#include "sdk/uikit/web_view.h"
#include "sdk/uikit/webkit/webkit_engine.h"
#include "services/url/url_zarvo.h"

namespace {

constexpr char kOrigin[] = "http://pages.test";
// Rounds of link, back and forward.
constexpr int kRounds = 10;

std::string Page(int n) {
  std::string other = n == 1 ? "2" : "1";
  return "<html><head><title>Page " + std::to_string(n) + "</title></head><body><h1>Page " + std::to_string(n) +
         "</h1><form><input name='q' value='typed'></form><p>Some text of the page.</p><a id='next' href='/" + other +
         "'>to page " + other + "</a></body></html>";
}

// Serves the two pages as a web mode's protocol does, through the connection filters.
class SiteProtocol : public zarvo::CommonURLProtocol {
 public:
  using CommonURLProtocol::CommonURLProtocol;
  void startLoadingWithRequest(const sdk::URLRequest& request) override {
    std::string path = request.url().path().value_or("");
    std::string body = path == "/1" ? Page(1) : path == "/2" ? Page(2) : std::string();
    sdk::HTTPHeaderFields fields;
    fields.setValue("text/html; charset=utf-8", "Content-Type");
    fields.setValue("no-store", "Cache-Control");
    handleResponse(std::make_shared<sdk::HTTPURLResponse>(request.url(), body.empty() ? 404 : 200, "HTTP/1.1", fields),
                   false);
    std::string shown = zarvo::ZVConnectionsMonitor::shared().filterConnection(shared_from_this(), body);
    if (const auto& c = client()) {
      c->URLProtocolDidLoadData(shared_from_this(), shown);
      didFinishActivity();
      c->URLProtocolDidFinishLoading(shared_from_this());
    }
  }
};

class SiteProtocolClass : public sdk::URLProtocolClass {
 public:
  std::string name() const override { return "SiteProtocol"; }
  bool canInitWithRequest(const sdk::URLRequest& request) const override {
    return request.url().absoluteString().rfind(kOrigin, 0) == 0;
  }
  sdk::URLRequest canonicalRequestForRequest(const sdk::URLRequest& request) const override { return request; }
  std::shared_ptr<sdk::URLProtocol> create(const sdk::URLRequest& request,
                                           std::shared_ptr<const sdk::CachedURLResponse> cachedResponse,
                                           std::shared_ptr<sdk::URLProtocolClient> client) const override {
    return std::make_shared<SiteProtocol>(request, std::move(cachedResponse), std::move(client));
  }
};

double ThreadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// How late a 5 ms timer of the common modes fires, the worst since the last reset.
class StallMeter {
 public:
  StallMeter() {
    last_ = Now();
    timer_ = sdk::Timer::create(kPeriod, true, [this](sdk::Timer&) {
      double now = Now();
      worst_ = std::max(worst_, now - last_ - kPeriod);
      last_ = now;
    });
    sdk::RunLoop::main().addTimer(timer_, {sdk::kCommonRunLoopModes});
  }
  ~StallMeter() { timer_->invalidate(); }
  void reset() {
    worst_ = 0;
    last_ = Now();
  }
  double worst() const { return worst_; }

 private:
  static constexpr double kPeriod = 0.005;
  static double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  std::shared_ptr<sdk::Timer> timer_;
  double last_ = 0;
  double worst_ = 0;
};

void BM_NormalModeNavigation(benchmark::State& state) {
  sdk_test::StartXServer();
  sdk::Clock::useRealTime();
  sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
  std::string error;
  if (!sdk::WebKitEngine::install(zarvo::OwnSchemes(), &error)) {
    state.SkipWithError(("WebKit cannot start: " + error).c_str());
    return;
  }
  sdk::URLProtocol::registerClass(std::make_shared<SiteProtocolClass>());
  auto browser = zarvo::CommonWebBrowser::create<zarvo::WebViewWithJS>(sdk::CGRectMake(0, 0, 320, 480));
  auto timeline = std::make_shared<zarvo::ContentBrowserHistory>();
  auto host = std::make_shared<zarvo_test::TabHistoryHost>(browser);
  host->attach(timeline, host);
  browser->layoutIfNeeded();
  auto* engine = dynamic_cast<sdk::WebKitEngine*>(browser->webView()->engine());
  if (!engine) std::abort();
  sdk::URL one = sdk::URL::URLWithString(std::string(kOrigin) + "/1");
  sdk::URL two = sdk::URL::URLWithString(std::string(kOrigin) + "/2");

  // Done when the browser shows the page and has finished with it.
  auto shown = [&](const sdk::URL& url) {
    return browser->url().absoluteString() == url.absoluteString() && !browser->loading() &&
           browser->loadState() == zarvo::WebViewWithJSStateHistoryChanged && !sdk::WebView::anyLoading();
  };
  browser->loadURL(one, zarvo::WebBrowserLoadReasonLoadRequest);
  if (!sdk_test::RunMainLoopUntil([&] { return shown(one); }, 30)) {
    state.SkipWithError("the first page never finished");
    return;
  }

  StallMeter meter;
  std::map<std::string, std::vector<double>> wall;
  std::vector<double> cpu;
  std::vector<double> stalls;
  bool failed = false;
  auto navigate = [&](const std::string& name, const std::function<void()>& action, const sdk::URL& to) {
    if (failed) return;
    meter.reset();
    auto start = std::chrono::steady_clock::now();
    double cpuStart = ThreadCpuSeconds();
    action();
    if (!sdk_test::RunMainLoopUntil([&] { return shown(to); }, 30)) {
      failed = true;
      return;
    }
    cpu.push_back(ThreadCpuSeconds() - cpuStart);
    wall[name].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    stalls.push_back(meter.worst());
    // The page at rest between navigations, as a person reads it.
    sdk_test::RunMainLoopUntil([] { return false; }, 0.1);
  };
  auto click = [&] {
    // As a person's tap reaches the page: WebKit runs it, nothing here waits.
    webkit_web_view_evaluate_javascript(engine->webKitView(), "document.getElementById('next').click()", -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  };
  for (auto _ : state) {
    for (int round = 0; round < kRounds && !failed; ++round) {
      navigate("link", click, two);
      navigate(
          "back", [&] { browser->go(-1, one); }, one);
      navigate(
          "forward", [&] { browser->go(1, two); }, two);
      // Back to the first page for the next round's link.
      navigate(
          "back", [&] { browser->go(-1, one); }, one);
    }
  }
  if (failed) {
    state.SkipWithError("a navigation never finished");
  } else {
    state.counters["cpu_ms"] = Median(cpu) * 1e3;
    state.counters["stall_ms"] = *std::max_element(stalls.begin(), stalls.end()) * 1e3;
    state.counters["median_stall_ms"] = Median(stalls) * 1e3;
    state.counters["link_ms"] = Median(wall["link"]) * 1e3;
    state.counters["back_ms"] = Median(wall["back"]) * 1e3;
    state.counters["forward_ms"] = Median(wall["forward"]) * 1e3;
  }
  browser->shutdown();
}

}  // namespace

BENCHMARK(BM_NormalModeNavigation)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
