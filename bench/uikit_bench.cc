// The cost of one frame of the interface beside the 16.7 ms a frame may take at 60 frames
// a second: a scroll view of 200 views in a grid, 20 of them animating for ever, the
// scroll view gliding (a deceleration) and its grid laid out again at every frame. A
// frame is one tick of the main loop (the frame clock advances the animations, steps the
// scroll view, lays out and marks the window) and then a read of every layer's
// presentation values, which is what the renderer starts from; the drawing itself is not
// in this figure.
//
// Counters: frame_ms, the mean time of a frame; budget_share, that time over 1/60 s.
//
// The picture of a screen the desktop window paints in each frame: a phone's window at
// twice its points with a few plain views, drawn into a new bitmap and taken as a picture
// (Renderer::createScreenImage), with the allocator kept as the application keeps it for
// drawing; the per-frame cost below whatever the views draw.
// Counters: picture_ms, the mean time of one picture; budget_share as above.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/animation.h"
#include "sdk/graphics/cg_image.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/drawing_memory.h"
#include "sdk/uikit/layer.h"
#include "sdk/uikit/renderer.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/view.h"
#include "sdk/uikit/window.h"

namespace {

constexpr int kViews = 200;
constexpr int kAnimated = 20;
constexpr int kColumns = 4;
constexpr double kFrame = 1.0 / 60;

// Lays its subviews out in a grid of cards, every time it is asked to.
class GridView : public sdk::ScrollView {
 public:
  using ScrollView::ScrollView;
  void layoutSubviews() override {
    double width = bounds().size.width / kColumns;
    int i = 0;
    for (const auto& card : subviews()) {
      card->setFrame(sdk::CGRectMake((i % kColumns) * width + 4, (i / kColumns) * 120 + 4, width - 8, 112));
      i++;
    }
  }
};

double ReadPresentation(const sdk::CALayer* layer) {
  double sum = 0;
  if (const sdk::CALayer* p = layer->presentationLayer()) sum += p->position().y + p->opacity();
  for (const auto& sub : layer->sublayers()) sum += ReadPresentation(sub.get());
  return sum;
}

void BM_FrameOfAnimatedScrollingTree(benchmark::State& state) {
  sdk::Clock::useVirtualTime();
  {
    sdk::Application app(nullptr);
    auto window = std::make_shared<sdk::Window>(sdk::Screen::mainScreen()->bounds());
    window->makeKeyAndVisible();
    auto grid = std::make_shared<GridView>(window->bounds());
    grid->setContentSize({window->bounds().size.width, (kViews / kColumns) * 120.0});
    window->addSubview(grid);
    std::vector<std::shared_ptr<sdk::View>> cards;
    for (int i = 0; i < kViews - 1; i++) {
      auto card = std::make_shared<sdk::View>();
      grid->addSubview(card);
      cards.push_back(card);
    }
    for (int i = 0; i < kAnimated; i++) {
      auto pulse = sdk::CABasicAnimation::animationWithKeyPath(i % 2 ? "opacity" : "position.y");
      pulse->setByValue(i % 2 ? -0.5 : 20.0);
      pulse->setDuration(1 + 0.1 * i);
      pulse->setRepeatCount(sdk::kCAHugeRepeatCount);
      cards[i * (kViews / kAnimated)]->layer()->addAnimation(pulse, "pulse");
    }
    sdk::RunLoop::main().advance(kFrame);

    double sink = 0;
    auto frame = [&] {
      // A fling that keeps the scroll view gliding, and the grid laid out again.
      if (!grid->isDecelerating()) {
        grid->setContentOffset({0, 0});
        grid->beginDragging();
        grid->endDragging({0, 4});
      }
      grid->setNeedsLayout();
      sdk::RunLoop::main().advance(kFrame);
      sink += ReadPresentation(window->layer().get());
    };
    double seconds = SecondsPerRun(0.5, frame);
    state.counters["frame_ms"] = seconds * 1e3;
    state.counters["budget_share"] = seconds / kFrame;
    for (auto _ : state) frame();
    benchmark::DoNotOptimize(sink);
  }
  sdk::RunLoop::main().runUntilIdle();
  sdk::Clock::useRealTime();
}

void BM_ScreenPicture(benchmark::State& state) {
  sdk::KeepDrawingMemory();
  sdk::Clock::useVirtualTime();
  {
    sdk::Application app(nullptr);
    auto window = std::make_shared<sdk::Window>(sdk::Screen::mainScreen()->bounds());
    window->setBackgroundColor(sdk::Color::whiteColor());
    window->makeKeyAndVisible();
    for (int i = 0; i < 4; i++) {
      auto bar = std::make_shared<sdk::View>(sdk::CGRectMake(0, i * 100.0, window->bounds().size.width, 44));
      bar->setBackgroundColor(i % 2 ? sdk::Color::blueColor() : sdk::Color::grayColor());
      window->addSubview(bar);
    }
    sdk::RunLoop::main().advance(kFrame);
    size_t sink = 0;
    auto picture = [&] {
      sdk::CGImageRef image = sdk::Renderer::createScreenImage(2);
      sink += sdk::CGImageGetWidth(image);
      sdk::CGImageRelease(image);
    };
    double seconds = SecondsPerRun(0.5, picture);
    state.counters["picture_ms"] = seconds * 1e3;
    state.counters["budget_share"] = seconds / kFrame;
    for (auto _ : state) picture();
    benchmark::DoNotOptimize(sink);
  }
  sdk::RunLoop::main().runUntilIdle();
  sdk::Clock::useRealTime();
}

}  // namespace

BENCHMARK(BM_FrameOfAnimatedScrollingTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenPicture)->Unit(benchmark::kMillisecond);
