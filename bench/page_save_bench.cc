// Saving a page of 200 pictures of 100 kB each (20 MB in all) from the loopback HTTP test
// server as a web archive, through the web-view browser's save (its fetchers, six at a
// time, and the archive writer), beside `wget -p` fetching the same page with its
// pictures into a folder, in the same run. It reports `ours_ms` and `wget_ms` (each the
// median of the rounds: a shared machine makes single rounds jump), `ratio` (ours over
// wget; the goal is within 1.5), and `peak_over_archive`: the largest growth of the
// process's peak resident memory during a save over the archive's size (the goal is under
// 2). The pictures differ from each other, so the archive holds them all.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "browser/webview/web_view_with_js.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/network/testing/test_http_server.h"
#include "sdk/uikit/testing/fake_web_engine.h"

namespace {

constexpr int kPictures = 200;
constexpr int kPictureBytes = 100000;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The process's peak resident memory in bytes since the last reset.
long PeakBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) * 1024;
  return 0;
}

long ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) * 1024;
  return 0;
}

// Makes the peak start again from the present resident size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// wget -p of the page into a fresh folder: seconds, or a negative number on failure.
double Wget(const sdk_test::TestHTTPServer& server, const std::filesystem::path& folder) {
  std::filesystem::remove_all(folder);
  std::string command = "wget -q -p -nd --no-proxy -P " + folder.string() + " '" +
                        server.http("/page?n=" + std::to_string(kPictures) + "&size=" + std::to_string(kPictureBytes)) +
                        "'";
  double start = Now();
  int status = std::system(command.c_str());
  double elapsed = Now() - start;
  return status == 0 ? elapsed : -1;
}

void BM_SavePage(benchmark::State& state) {
  sdk_test::TestHTTPServer server;
  if (!server.ok()) {
    state.SkipWithError("the test HTTP server did not start");
    return;
  }
  std::string home = sdk::AppHome::setupTemporary();
  sdk_test::FakeWebEngine::install();
  auto browser = zarvo::CommonWebBrowser::create<zarvo::WebViewWithJS>(sdk::CGRectMake(0, 0, 320, 480));
  sdk_test::FakeWebEngine* engine = sdk_test::FakeWebEngine::of(browser->webView().get());
  int round = 0;
  engine->setScriptHandler([&](const std::string& script) -> std::optional<std::string> {
    if (script == "__zarvo.SavedPages.getHTML()") return "<html><body>pictures</body></html>";
    if (script != "JSON.stringify(__zarvo.SavedPages.getResourceList())") return std::nullopt;
    std::string list = "[";
    for (int k = 0; k < kPictures; k++) {
      list += std::string(k ? "," : "") + "\"" +
              server.http("/bytes?n=" + std::to_string(kPictureBytes) + "&i=" + std::to_string(k) +
                          "&r=" + std::to_string(round)) +
              "\"";
    }
    return list + "]";
  });
  std::filesystem::path folder = std::filesystem::path(home) / "Documents" / "savedpages";
  std::filesystem::create_directories(folder);
  std::filesystem::path wgetFolder = std::filesystem::path(home) / "wget";

  std::vector<double> oursTimes, wgetTimes;
  double peakRatio = 0;
  for (auto _ : state) {
    round++;
    std::string path = (folder / ("page" + std::to_string(round) + ".webarchive")).string();
    bool done = false;
    bool failed = false;
    long before = ResidentBytes();
    ResetPeak();
    double start = Now();
    browser->saveDocument(path, "pictures", sdk::URL::URLWithString(server.http("/page")),
                          [&](const std::string&, const std::optional<sdk::Error>& error) {
                            done = true;
                            failed = error.has_value();
                          });
    while (!done) sdk::RunLoop::main().runMode(sdk::kDefaultRunLoopMode, sdk::Clock::now() + 0.01);
    double ours = Now() - start;
    long peak = PeakBytes() - before;
    double wget = Wget(server, wgetFolder);
    if (failed || wget < 0) {
      state.SkipWithError(failed ? "the save failed" : "wget failed");
      break;
    }
    double archive = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
    if (archive < kPictures * double(kPictureBytes)) {
      state.SkipWithError("the archive lacks pictures");
      break;
    }
    oursTimes.push_back(ours);
    wgetTimes.push_back(wget);
    peakRatio = std::max(peakRatio, peak / archive);
  }
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["ours_ms"] = median(oursTimes) * 1000;
  state.counters["wget_ms"] = median(wgetTimes) * 1000;
  state.counters["ratio"] = median(wgetTimes) > 0 ? median(oursTimes) / median(wgetTimes) : 0;
  state.counters["peak_over_archive"] = peakRatio;
  browser->shutdown();
  browser.reset();
  sdk_test::FakeWebEngine::remove();
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_SavePage)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
