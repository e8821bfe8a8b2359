// One frame of scrolling a collection view of 5,000 items in a flow layout (the layout's
// rectangle query, cells given back and dequeued as rows leave and come, realisation of
// the new ones) beside the same number of plain views in a scroll view that code moves
// by hand to the rows in view, as a list without a layout would. A frame moves the
// offset by 23 points (a row comes in about every fifth frame) and runs one tick of the
// main loop.
//
// Counters: frame_ms, ours per frame; by_hand_ms, the reference per frame, measured in
// the same run; ratio, ours over the reference.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/collection_view.h"
#include "sdk/uikit/collection_view_flow_layout.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/view.h"
#include "sdk/uikit/window.h"

namespace {

constexpr int kItems = 5000;
constexpr int kColumns = 3;
constexpr double kItemSide = 100, kSpacing = 10;
constexpr double kStep = 23;
constexpr double kFrame = 1.0 / 60;

class Items : public sdk::CollectionViewDataSource {
 public:
  int64_t collectionViewNumberOfItemsInSection(sdk::CollectionView*, int64_t) override { return kItems; }
  std::shared_ptr<sdk::CollectionViewCell> collectionViewCellForItemAtIndexPath(sdk::CollectionView* c,
                                                                                const sdk::IndexPath& p) override {
    auto cell = c->dequeueReusableCellWithReuseIdentifier("item", p);
    cell->setTag(p.row);
    return cell;
  }
};

// Moves the offset one step, back to the top past the end.
void Step(sdk::ScrollView* scroll) {
  double y = scroll->contentOffset().y + kStep;
  if (y > scroll->contentSize().height - scroll->bounds().size.height) y = 0;
  scroll->setContentOffset({0, y});
}

void BM_FrameOfScrollingFlowLayout(benchmark::State& state) {
  sdk::Clock::useVirtualTime();
  {
    sdk::Application app(nullptr);
    auto window = std::make_shared<sdk::Window>(sdk::Screen::mainScreen()->bounds());
    window->makeKeyAndVisible();
    const sdk::CGRect bounds = window->bounds();

    auto layout = std::make_shared<sdk::CollectionViewFlowLayout>();
    layout->setItemSize({kItemSide, kItemSide});
    layout->setMinimumLineSpacing(kSpacing);
    layout->setMinimumInteritemSpacing(kSpacing);
    auto items = std::make_shared<Items>();
    auto collection = std::make_shared<sdk::CollectionView>(bounds, layout);
    collection->registerClass<sdk::CollectionViewCell>("item");
    collection->setDataSource(items);
    window->addSubview(collection);
    collection->layoutIfNeeded();
    sdk::RunLoop::main().advance(kFrame);

    // The reference: as many plain views as rows in view can hold, moved by hand.
    const double row = kItemSide + kSpacing;
    const int rowsInView = int(bounds.size.height / row) + 2;
    auto scroll = std::make_shared<sdk::ScrollView>(bounds);
    scroll->setContentSize(collection->contentSize());
    std::vector<std::shared_ptr<sdk::View>> views;
    for (int i = 0; i < rowsInView * kColumns; i++) {
      views.push_back(std::make_shared<sdk::View>());
      scroll->addSubview(views.back());
    }
    const double gap = (bounds.size.width - kColumns * kItemSide) / (kColumns - 1);
    auto byHand = [&] {
      Step(scroll.get());
      int first = int(scroll->contentOffset().y / row);
      for (int i = 0; i < int(views.size()); i++) {
        int item = first * kColumns + i;
        views[size_t(i)]->setTag(item);
        views[size_t(i)]->setFrame(
            sdk::CGRectMake((item % kColumns) * (kItemSide + gap), (item / kColumns) * row, kItemSide, kItemSide));
      }
      sdk::RunLoop::main().advance(kFrame);
    };
    auto ours = [&] {
      Step(collection.get());
      sdk::RunLoop::main().advance(kFrame);
    };

    window->addSubview(scroll);
    double reference = CpuSecondsPerRun(3, 0.3, byHand);
    scroll->removeFromSuperview();
    double seconds = CpuSecondsPerRun(3, 0.3, ours);
    state.counters["frame_ms"] = seconds * 1e3;
    state.counters["by_hand_ms"] = reference * 1e3;
    state.counters["ratio"] = seconds / reference;
    state.counters["views"] = double(collection->subviews().size());
    for (auto _ : state) ours();
  }
  sdk::RunLoop::main().runUntilIdle();
  sdk::Clock::useRealTime();
}

}  // namespace

BENCHMARK(BM_FrameOfScrollingFlowLayout)->Unit(benchmark::kMillisecond);
