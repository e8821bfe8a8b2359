// One pass of the open gallery placing every card (updateTabs) with 10, 50 and 99 cards,
// beside a bare loop of the same matrix maths over the same number of cards: the
// sigmoid spread, the translation, the perspective and the tilt, written into a plain
// array. The pass adds what the real cards cost: their centres, layers and shading.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "sdk/foundation/app_home.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/testing/scene.h"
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

void TabGallery_UpdateTabs(benchmark::State& state) {
  const int cards = int(state.range(0));
  sdk::AppHome::setupTemporary();
  sdk_test::TestScene scene;
  tabs_testing::RecordingHosts hosts = tabs_testing::InstallRecordingHosts();
  std::shared_ptr<TabGallery> gallery = TabGallery::initWithIncognito(false);
  gallery->setFrame(hosts.rootView->rootBounds);
  scene.window()->addSubview(gallery);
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

}  // namespace
