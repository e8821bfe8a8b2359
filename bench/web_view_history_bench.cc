// The web-view browser following its web view's back/forward list: 1,000 script history
// changes (moves back and forward, replacements with new URLs) on a list of 100 entries,
// each read and compared (updateHistoryState then syncHistory) as a bridge event does,
// beside only reading the engine's list (backForwardState) after each change, in the same
// run. It reports `sync_us` and `read_us` per change (the best of the rounds, CPU time) and
// `ratio` (sync over read). Goals: ratio within 2, sync under 50 microseconds.
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "browser/model/content_browser_history.h"
#include "browser/webview/testing/tab_history_host.h"
#include "browser/webview/web_view_with_js.h"
#include "sdk/foundation/app_home.h"
#include "sdk/uikit/testing/fake_web_engine.h"

namespace {

constexpr int kEntries = 100;
constexpr int kChanges = 1000;

sdk::URL Address(int i) {
  return sdk::URL::URLWithString("https://site" + std::to_string(i % 17) + ".example/article?id=" + std::to_string(i));
}

// The i-th change of the page's script: a move back, a move forward, a replacement.
void Change(sdk_test::FakeWebEngine* engine, int i) {
  switch (i % 3) {
    case 0: engine->moveInHistory(-1); break;
    case 1: engine->moveInHistory(1); break;
    default: engine->replaceHistoryEntry(Address(kEntries + i), "Replaced " + std::to_string(i)); break;
  }
}

void BM_SyncHistory(benchmark::State& state) {
  sdk::AppHome::setupTemporary("");
  sdk_test::FakeWebEngine::install();
  auto browser = zarvo::CommonWebBrowser::create<zarvo::WebViewWithJS>(sdk::CGRectMake(0, 0, 320, 480));
  // The tab's history model hears every report, as in the application.
  auto timeline = std::make_shared<zarvo::ContentBrowserHistory>();
  auto host = std::make_shared<zarvo_test::TabHistoryHost>(browser);
  host->attach(timeline, host);
  sdk_test::FakeWebEngine* engine = sdk_test::FakeWebEngine::of(browser->webView().get());
  if (!engine) std::abort();
  for (int i = 0; i < kEntries; ++i) engine->pushHistoryEntry(Address(i), "Page " + std::to_string(i));
  engine->moveInHistory(-kEntries / 2);
  browser->updateHistoryState();
  browser->syncHistory(true);
  if (!browser->history() || browser->history()->length() != kEntries || timeline->history()->length() != kEntries)
    std::abort();

  auto sync = [&] {
    for (int i = 0; i < kChanges; ++i) {
      Change(engine, i);
      browser->updateHistoryState();
      browser->syncHistory(true);
    }
  };
  auto read = [&] {
    for (int i = 0; i < kChanges; ++i) {
      Change(engine, i);
      sdk::Value list = browser->webView()->backForwardState();
      benchmark::DoNotOptimize(list);
    }
  };
  double syncSeconds = 0, readSeconds = 0;
  for (auto _ : state) {
    syncSeconds = CpuSecondsPerRun(5, 0.2, sync) / kChanges;
    readSeconds = CpuSecondsPerRun(5, 0.2, read) / kChanges;
  }
  if (browser->history()->length() != kEntries) std::abort();
  state.counters["sync_us"] = syncSeconds * 1e6;
  state.counters["read_us"] = readSeconds * 1e6;
  state.counters["ratio"] = syncSeconds / readSeconds;
  browser->shutdown();
  sdk_test::FakeWebEngine::remove();
}
BENCHMARK(BM_SyncHistory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
