// The page-script response filter over a page's body in 8, 16 and 64 KiB chunks, beside
// `grep -c -i '<head'` searching the same bytes. Two bodies of 1 MiB: a page whose head
// comes first (the filter puts the script into the first chunk and lets the rest pass),
// and the worst case, markup without any anchor tag, which the filter searches chunk by
// chunk to the end. grep reads the body from a file repeated kGrepCopies times in one run,
// so that its start is spread thin; its time per copy is the reference. Reported:
// `ours_ms` and `grep_ms` per MiB (the best of the rounds) and `ratio` (ours over grep).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "browser/webview/zv_javascript_injections.h"
#include "browser/webview/zv_javascript_injector.h"
#include "net/protocols/common_url_protocol.h"
#include "net/request/url_request_zarvo.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/url_response.h"

namespace {

constexpr size_t kBodySize = 1 << 20;
constexpr int kGrepCopies = 200;

std::string Body(bool headFirst) {
  std::string body = headFirst ? "<!DOCTYPE html><html><head><title>Page</title></head><body>\n" : "";
  const std::string item =
      "<div class=\"item\"><p>Lorem ipsum <a href=\"/x?id=1\">dolor</a> sit amet, <em>consectetur</em> adipiscing "
      "elit.</p><span class='note'>A note</span><img src=\"/i.png\" alt=\"\"></div>\n";
  while (body.size() + item.size() <= kBodySize) body += item;
  body.resize(kBodySize, ' ');
  return body;
}

std::shared_ptr<zarvo::CommonURLProtocol> Load() {
  sdk::URL url = sdk::URL::URLWithString("http://a.test/page");
  sdk::URLRequest request(url);
  request.setMainDocumentURL(url);
  zarvo::setWebViewIdentifier(request, 1);
  auto load = std::make_shared<zarvo::CommonURLProtocol>(request, nullptr, nullptr);
  sdk::HTTPHeaderFields fields;
  fields.setValue("text/html; charset=utf-8", "Content-Type");
  load->handleResponse(std::make_shared<sdk::HTTPURLResponse>(url, 200, "HTTP/1.1", fields), false);
  return load;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// grep's seconds for one copy of the body; negative when grep failed.
double Grep(const std::string& body) {
  std::string path = std::filesystem::temp_directory_path() / ("zarvo-filter-bench-" + std::to_string(getpid()));
  std::ofstream(path, std::ios::binary) << body;
  std::string command = "grep -c -i '<head'";
  for (int i = 0; i < kGrepCopies; i++) command += " " + path;
  command += " > /dev/null";
  auto start = std::chrono::steady_clock::now();
  int status = std::system(command.c_str());
  double seconds = Seconds(start);
  std::filesystem::remove(path);
  // grep answers 1 when no copy holds the pattern.
  return status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) > 1 ? -1 : seconds / kGrepCopies;
}

void BM_Filter(benchmark::State& state, bool headFirst) {
  const size_t chunkSize = size_t(state.range(0)) * 1024;
  const std::string body = Body(headFirst);
  std::vector<std::string> chunks;
  for (size_t at = 0; at < body.size(); at += chunkSize) chunks.push_back(body.substr(at, chunkSize));
  sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);  // the bundle's page script
  zarvo::ZVJavaScriptInjections injections;
  zarvo::ZVJavaScriptInjector injector(injections);
  injections.injectionData();  // built once, before the timing

  double bestOurs = 1e9, bestGrep = 1e9;
  for (auto _ : state) {
    auto load = Load();
    std::vector<std::string> copies = chunks;  // the loading system hands each chunk over
    auto start = std::chrono::steady_clock::now();
    size_t out = 0;
    for (std::string& chunk : copies) out += injector.filterConnection(load, std::move(chunk)).size();
    double ours = Seconds(start);
    benchmark::DoNotOptimize(out);
    if (headFirst != load->isScriptInjected()) {
      state.SkipWithError("the filter did not do what the page asks");
      return;
    }
    state.SetIterationTime(ours);
    double grep = Grep(body);
    if (grep < 0) {
      state.SkipWithError("grep failed");
      return;
    }
    bestOurs = std::min(bestOurs, ours);
    bestGrep = std::min(bestGrep, grep);
  }
  state.counters["ours_ms"] = bestOurs * 1000;
  state.counters["grep_ms"] = bestGrep * 1000;
  state.counters["ratio"] = bestOurs / bestGrep;
}

BENCHMARK_CAPTURE(BM_Filter, head_first, true)
    ->Arg(8)
    ->Arg(16)
    ->Arg(64)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Filter, no_anchor, false)
    ->Arg(8)
    ->Arg(16)
    ->Arg(64)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
