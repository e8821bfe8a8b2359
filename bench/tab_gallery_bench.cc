// One pass of the open gallery placing every card (updateTabs) with 10, 50 and 99 cards,
// beside a bare loop of the same matrix maths over the same number of cards: the
// sigmoid spread, the translation, the perspective and the tilt, written into a plain
// array. The pass adds what the real cards cost: their centres, layers and shading.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "sdk/foundation/app_home.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/drawing_memory.h"
#include "sdk/uikit/renderer.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "tabs/gallery/tab_gallery.h"
#include "tabs/testing/recording_hosts.h"

namespace {

// The card formula alone, for n cards around position `position`.
void BareMatrices(std::vector<sdk::CATransform3D>& out, double position) {
  const size_t n = out.size();
  const double b = n > 1 ? 25 : 0;
  for (size_t i = 0; i < n; ++i) {
    const double e = double(i) - position;
    const double f = std::max(e, 0.0);
    const double k = f > 3 ? -6 : 3 - 3 * f;
    const float s = float(1 / (1 + std::exp(k)));
    sdk::CATransform3D t = sdk::CATransform3DIdentity;
    t.m34 = -0.002;
    t = sdk::CATransform3DConcat(sdk::CATransform3DMakeTranslation(b + 80 * e + 80 * double(s), 90, -100), t);
    out[i] = sdk::CATransform3DConcat(sdk::CATransform3DMakeRotation(0.43633232, 0, 1, 0), t);
  }
}

// A gallery over the recording hosts in the scene's window.
std::shared_ptr<TabGallery> GalleryIn(sdk_test::TestScene& scene, const tabs_testing::RecordingHosts& hosts) {
  std::shared_ptr<TabGallery> gallery = TabGallery::initWithIncognito(false);
  gallery->setFrame(hosts.rootView->rootBounds);
  scene.window()->addSubview(gallery);
  return gallery;
}

// Three cards, each showing a picture of its page in a colour of its own, and the gallery
// opened around the second, at rest.
void OpenOnThreePictures(TabGallery& gallery) {
  for (int i = 0; i < 3; ++i) {
    auto host = std::make_shared<tabs_testing::RecordingContentHost>(false, false);
    host->captureColor = sdk::Color::colorWithHueSaturationBrightnessAlpha(i / 3.0, 0.6, 0.8, 1);
    gallery.addNewTabWithBrowserInBackgroundAtIndex(host, true, size_t(i));
  }
  for (const std::shared_ptr<Tab>& tab : gallery.tabs())
    if (auto card = std::dynamic_pointer_cast<GalleryTab>(tab)) card->replaceWithSnapshot();
  gallery.setForegroundTab(gallery.tabs()[1]);
  gallery.open();
  sdk_test::finishAllAnimations();
}

void TabGallery_UpdateTabs(benchmark::State& state) {
  const int cards = int(state.range(0));
  sdk::AppHome::setupTemporary();
  sdk_test::TestScene scene;
  tabs_testing::RecordingHosts hosts = tabs_testing::InstallRecordingHosts();
  std::shared_ptr<TabGallery> gallery = GalleryIn(scene, hosts);
  for (int i = 0; i < cards; ++i) {
    auto host = std::make_shared<tabs_testing::RecordingContentHost>(false, false);
    gallery->addNewTabWithBrowserInBackgroundAtIndex(host, true, size_t(i));
  }
  gallery->setGalleryControlsVisible(true);
  gallery->layoutIfNeeded();
  // Half way along the cards, as while the user flicks through them.
  gallery->scrollView()->setContentOffset(sdk::CGPointMake(40.0 * cards / 2, 0));

  std::vector<sdk::CATransform3D> matrices(static_cast<size_t>(cards));
  const auto [ours, bare] = InterleavedBestCpuSeconds(
      20, 0.05, [&] { gallery->updateTabs(); },
      [&] {
        BareMatrices(matrices, cards / 2.0);
        benchmark::DoNotOptimize(matrices.data());
      });
  for (auto _ : state) gallery->updateTabs();
  state.counters["ours_us"] = ours * 1e6;
  state.counters["bare_us"] = bare * 1e6;
  state.counters["ratio"] = ours / bare;
  gallery->removeFromSuperview();
}
BENCHMARK(TabGallery_UpdateTabs)->Arg(10)->Arg(50)->Arg(99)->Unit(benchmark::kMicrosecond);

// One frame of the open gallery of three cards drawn as the desktop window draws it (the
// phone's 320 x 568 points at one pixel per point), each card tilted through the perspective
// and showing a picture of its page, beside the same gallery with its cards placed without
// the perspective (the tilt's flat shadow, each card an affine picture Cairo draws itself):
// what the projection adds. The allocator keeps drawing's blocks, as the application's does
// (sdk/uikit/drawing_memory.h). Counters: `frame_ms`, `affine_ms`, `ratio`, and `budget_ratio`
// (the frame over one 60 Hz frame).
void TabGallery_OpenFrame(benchmark::State& state) {
  sdk::KeepDrawingMemory();  // as the application draws
  sdk::AppHome::setupTemporary();
  sdk_test::TestScene scene;
  tabs_testing::RecordingHosts hosts = tabs_testing::InstallRecordingHosts();
  std::shared_ptr<TabGallery> gallery = GalleryIn(scene, hosts);
  OpenOnThreePictures(*gallery);
  auto draw = [&] { benchmark::DoNotOptimize(sdk_test::renderImage(gallery.get(), 1)); };
  // The same cards without the perspective: each transform's affine part alone.
  std::vector<sdk::CATransform3D> tilted;
  for (const std::shared_ptr<Tab>& tab : gallery->tabs()) tilted.push_back(tab->layer()->transform());
  auto flatten = [&](bool flat) {
    size_t i = 0;
    for (const std::shared_ptr<Tab>& tab : gallery->tabs()) {
      sdk::CATransform3D t = tilted[i++];
      if (flat) t = sdk::CATransform3DMakeAffineTransform(sdk::CATransform3DGetAffineTransform(t));
      tab->layer()->setTransform(t);
    }
  };
  const auto [frame, affine] = InterleavedBestSeconds(
      8, 0.1,
      [&] {
        flatten(false);
        draw();
      },
      [&] {
        flatten(true);
        draw();
      });
  flatten(false);
  for (auto _ : state) draw();
  state.counters["frame_ms"] = frame * 1e3;
  state.counters["affine_ms"] = affine * 1e3;
  state.counters["ratio"] = frame / affine;
  state.counters["budget_ratio"] = frame * 60;
  gallery->removeFromSuperview();
}
BENCHMARK(TabGallery_OpenFrame)->Unit(benchmark::kMillisecond);

// The frames of the transition a new tab starts in the open gallery of three cards (its
// bar's "+"): the new card rises into the current place and the gallery closes onto it,
// each 60 Hz tick's work (the animations moved, the screen drawn at one pixel per point, as
// the desktop window draws it) timed in processor time, the best of several transitions per
// frame. Beside it, the reference: one frame of the open gallery at rest. Counters:
// `frame_ms` (the longest frame on the main thread), `frame_all_threads_ms` (the longest
// frame's processor time on every thread, the drawing's helper included), `mean_frame_ms`,
// `rest_ms`, `ratio` (frame_ms over rest_ms), `frames`, and `budget_ratio` (the longest
// frame over one 60 Hz frame).
void TabGallery_NewTabFrames(benchmark::State& state) {
  sdk::KeepDrawingMemory();  // as the application draws
  auto clock = [](clockid_t id) {
    timespec t;
    clock_gettime(id, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
  };
  auto cpu = [&clock] { return clock(CLOCK_THREAD_CPUTIME_ID); };
  // The drawing's helper threads included.
  auto allCpu = [&clock] { return clock(CLOCK_PROCESS_CPUTIME_ID); };
  auto draw = [] {
    sdk::CGImageRef screen = sdk::Renderer::createScreenImage(1);
    benchmark::DoNotOptimize(screen);
    sdk::CGImageRelease(screen);
  };
  constexpr int kTransitions = 5;
  std::vector<double> best, bestAll;  // per frame
  double rest = 0;
  for (int round = 0; round < kTransitions; ++round) {
    sdk::AppHome::setupTemporary();
    sdk_test::TestScene scene;
    tabs_testing::RecordingHosts hosts = tabs_testing::InstallRecordingHosts();
    std::shared_ptr<TabGallery> gallery = GalleryIn(scene, hosts);
    OpenOnThreePictures(*gallery);
    gallery->setAnimationsEnabled(true);
    double start = cpu();
    draw();
    rest = round == 0 ? cpu() - start : std::min(rest, cpu() - start);

    auto host = std::make_shared<tabs_testing::RecordingContentHost>(false, false);
    gallery->addNewTabWithBrowserInBackgroundAtIndex(host, false, gallery->newTabIndex());
    draw();  // the tap's own frame
    // Its completion hides the gallery's bar.
    for (size_t frame = 0; !gallery->bottomBar()->isHidden() && frame < 120; ++frame) {
      start = cpu();
      const double startAll = allCpu();
      sdk_test::advance(1.0 / 60);
      draw();
      const double spent = cpu() - start, spentAll = allCpu() - startAll;
      if (best.size() <= frame) {
        best.push_back(spent);
        bestAll.push_back(spentAll);
      } else {
        best[frame] = std::min(best[frame], spent);
        bestAll[frame] = std::min(bestAll[frame], spentAll);
      }
    }
    sdk_test::finishAllAnimations();
    gallery->removeFromSuperview();
  }
  for (auto _ : state) {
  }
  if (best.empty()) {
    state.SkipWithError("the new tab started no transition");
    return;
  }
  const double longest = *std::max_element(best.begin(), best.end());
  double sum = 0;
  for (double frame : best) sum += frame;
  state.counters["frame_ms"] = longest * 1e3;
  state.counters["frame_all_threads_ms"] = *std::max_element(bestAll.begin(), bestAll.end()) * 1e3;
  state.counters["mean_frame_ms"] = sum / double(best.size()) * 1e3;
  state.counters["rest_ms"] = rest * 1e3;
  state.counters["ratio"] = longest / rest;
  state.counters["frames"] = double(best.size());
  state.counters["budget_ratio"] = longest * 60;
}
BENCHMARK(TabGallery_NewTabFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
