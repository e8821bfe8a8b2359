// The main thread's loops: blocks posted to the main run loop and run in one turn, a
// timer scheduled and fired, and the runtime's message queue posting and dispatching at
// its steady state (recycled messages).
#include <thread>

#include <benchmark/benchmark.h>

#include "runtime/core/nvx_event_queue.h"
#include "runtime/core/nvx_scheduler.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/run_loop.h"

namespace {

// Queues work and drains it within the same iteration, so one iteration leaves no backlog for the
// next. The run loop cases share the process's main loop and count into a local captured by
// reference, so the drain must come before the function returns; the event queue case owns its
// queue.
void BM_MainQueueBlocks(benchmark::State& state) {
  const int n = int(state.range(0));
  int ran = 0;
  for (auto _ : state) {
    for (int i = 0; i < n; i++) sdk::DispatchQueue::main()->async([&ran] { ran++; });
    sdk::RunLoop::main().runUntilIdle();
  }
  benchmark::DoNotOptimize(ran);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MainQueueBlocks)->Arg(1)->Arg(1000);

void BM_MainQueueBlocksFromAnotherThread(benchmark::State& state) {
  const int n = int(state.range(0));
  int ran = 0;
  for (auto _ : state) {
    // Starting and joining the thread is timed too, its cost spread over the n posts.
    std::thread poster([n, &ran] {
      for (int i = 0; i < n; i++) sdk::DispatchQueue::main()->async([&ran] { ran++; });
    });
    // Joining first means all n blocks are queued before the drain; otherwise the loop could go
    // idle while posts were still arriving.
    poster.join();
    sdk::RunLoop::main().runUntilIdle();
  }
  benchmark::DoNotOptimize(ran);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MainQueueBlocksFromAnotherThread)->Arg(10000);

void BM_TimerScheduleAndFire(benchmark::State& state) {
  // Virtual time spares each iteration a real 1 ms wait.
  sdk::Clock::useVirtualTime();
  int fired = 0;
  for (auto _ : state) {
    auto timer = sdk::Timer::create(0.001, false, [&fired](sdk::Timer&) { fired++; });
    sdk::RunLoop::main().addTimer(timer);
    // Advancing by the timer's own interval makes it due for the drain below.
    sdk::Clock::advance(0.001);
    sdk::RunLoop::main().runUntilIdle();
  }
  benchmark::DoNotOptimize(fired);
  // The clock setting is global, so later benchmarks would inherit it.
  sdk::Clock::useRealTime();
}
BENCHMARK(BM_TimerScheduleAndFire);

void Ignore(uint32_t, int32_t, void*) {}

void BM_EventQueuePostAndDispatch(benchmark::State& state) {
  NvxEventQueue* queue = nullptr;
  NvxEventQueue_create(&queue, Ignore);
  for (auto _ : state) {
    for (int i = 0; i < 10; i++) NvxEventQueue_post(queue, 200, i, nullptr);
    // The call in the condition does the work, repeating until it returns zero.
    while (NvxEventQueue_dispatchDue(queue)) {
    }
  }
  NvxEventQueue_destroy(queue);
  state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_EventQueuePostAndDispatch);

}  // namespace
