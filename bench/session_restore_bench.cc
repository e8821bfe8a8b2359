// A start that restores a session of 50 tabs, each with a history of 50 points, from its
// files (the watchdog, the header, the 50 tab files, the version and header written back),
// beside python3's plistlib reading the same files (the reference). Both sides time only
// their own work in CPU seconds; `ratio` is ours over python's. Goal: ratio within 2 and
// ours under 300 ms a run.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "browser/model/history.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/http_cookie_storage.h"
#include "tabs/content_host.h"
#include "tabs/session/session_restore.h"
#include "tabs/tabs.h"

namespace {

constexpr int kTabs = 50;
constexpr int kPoints = 50;

// A content host that archives only its history, as a tab's host does.
class HistoryHost : public TabContentHost {
 public:
  explicit HistoryHost(std::shared_ptr<zarvo::History> history)
      : history_(std::move(history)), view_(std::make_shared<sdk::View>()) {}
  std::shared_ptr<sdk::View> view() const override { return view_; }
  void loadURL(const sdk::URL&, int) override {}
  void openStartPage(int) override {}
  void setActive(bool) override {}
  void suspend() override {}
  void shutdown() override {}
  bool isIncognito() const override { return false; }
  bool isSuspended() const override { return false; }
  bool isStartPage() const override { return false; }
  sdk::URL url() const override { return history_->present() ? history_->present()->url() : sdk::URL(); }
  std::string title() const override { return std::string(); }
  sdk::CGRect frame() const override { return frame_; }
  void setFrame(const sdk::CGRect& frame) override { frame_ = frame; }
  void setContentInset(const sdk::EdgeInsets&) override {}
  std::string className() const override { return "HistoryHost"; }
  void encodeWithCoder(sdk::KeyedArchiver& coder) const override { coder.encodeObject(*history_, "history"); }
  const std::shared_ptr<zarvo::History>& history() const { return history_; }

 private:
  std::shared_ptr<zarvo::History> history_;
  std::shared_ptr<sdk::View> view_;
  sdk::CGRect frame_ = sdk::CGRectZero;
};

class HistoryHostFactory : public TabContentHostFactory {
 public:
  std::shared_ptr<TabContentHost> create(bool, bool) override {
    return std::make_shared<HistoryHost>(std::make_shared<zarvo::History>());
  }
  std::shared_ptr<TabContentHost> create(bool incognito, bool varkMode, const sdk::URL&, const std::string&) override {
    return create(incognito, varkMode);
  }
  std::shared_ptr<TabContentHost> create(bool, bool, std::shared_ptr<zarvo::History> history) override {
    return std::make_shared<HistoryHost>(std::move(history));
  }
  std::shared_ptr<TabContentHost> initWithCoder(const sdk::KeyedUnarchiver& coder) override {
    if (coder.className() != "HistoryHost") return nullptr;
    std::shared_ptr<zarvo::History> history = coder.decodeObjectOfClass<zarvo::History>("history");
    return history ? std::make_shared<HistoryHost>(std::move(history)) : nullptr;
  }
};

std::shared_ptr<zarvo::History> MakeHistory(int t) {
  auto history = std::make_shared<zarvo::History>();
  for (int p = 0; p < kPoints; ++p) {
    auto point = std::make_shared<zarvo::HistoryPoint>();
    point->initWithTitle("Page " + std::to_string(p) + " of tab " + std::to_string(t),
                         sdk::URL::URLWithString("https://site" + std::to_string(p % 17) + ".example/tab/" +
                                                 std::to_string(t) + "/article?id=" + std::to_string(p)));
    point->setInternalIdx(uint32_t(p));
    history->add(point);
  }
  history->setPresent(history->timeline()[kPoints / 2]);
  return history;
}

void FreshModel() {
  SessionRestore::resetInstance();
  Tabs::resetInstance();
  TabHosts::install(std::make_shared<HistoryHostFactory>(), nullptr);
}

// Writes the session of kTabs tabs into the home.
void WriteSession() {
  FreshModel();
  SessionRestore* session = SessionRestore::instance();
  for (int t = 0; t < kTabs; ++t) {
    std::shared_ptr<Tab> tab =
        Tabs::instance()->addNewTabWithBrowser(std::make_shared<HistoryHost>(MakeHistory(t)), false);
    if (!session->saveTab(tab)) std::abort();
  }
  // The session writes on a thread of its own: the files are read as soon as this returns.
  if (!session->saveSessionHeader() || !session->waitForWrites()) std::abort();
}

// One start: the session comes back whole.
void Restore() {
  FreshModel();
  SessionRestore* session = SessionRestore::instance();
  unlink(session->sessionWatchPath().c_str());  // every run is a start after a clean end
  session->restoreState();
  if (Tabs::instance()->tabs().size() != size_t(kTabs)) std::abort();
  auto* host = static_cast<HistoryHost*>(Tabs::instance()->tabs().back()->browser().get());
  if (host->history()->length() != kPoints) std::abort();
}

const char kPython[] = R"(
import os, plistlib, sys, time
base = sys.argv[1]
names = [os.path.join(base, "tabs", n) for n in os.listdir(os.path.join(base, "tabs"))]
names.append(os.path.join(base, "session"))
best = None
for round in range(5):
    t0 = time.process_time()
    runs = 0
    while True:
        loaded = []
        for name in names:
            with open(name, "rb") as f:
                loaded.append(plistlib.loads(f.read()))
        assert len(loaded) == 51
        runs += 1
        elapsed = time.process_time() - t0
        if elapsed >= 0.2: break
    if best is None or elapsed / runs < best: best = elapsed / runs
print(best)
)";

// Seconds per round of the python reference over the session's files; -1 when python3 is
// missing.
double PythonSeconds(const std::string& base) {
  return PythonScriptSeconds(kPython, sizeof kPython - 1, "'" + base + "'");
}

void SessionRestore_50x50(benchmark::State& state) {
  sdk::AppHome::setupTemporary();
  sdk::HTTPCookieStorage::setSharedHTTPCookieStorage(sdk::HTTPCookieStorage::storageWithFile(""));
  WriteSession();
  double python = PythonSeconds(sdk::AppHome::applicationSupport());
  if (python <= 0) {
    state.SkipWithError("python3 is not installed");
    return;
  }
  double ours = CpuSecondsPerRun(5, 0.2, Restore);
  for (auto _ : state) Restore();
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["plistlib_ms"] = python * 1e3;
  state.counters["ratio"] = ours / python;
  FreshModel();
}
BENCHMARK(SessionRestore_50x50)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
