#include "sdk/uikit/gtk/glib_pump.h"

#include <glib.h>

#include <algorithm>
#include <map>
#include <vector>

#include "sdk/foundation/clock.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/run_loop.h"

namespace sdk::gtk {

struct GLibPump::State {
  GMainContext* context = nullptr;
  RunLoopModes modes = {kCommonRunLoopModes};
  std::vector<std::shared_ptr<RunLoopObserver>> observers;
  std::shared_ptr<Timer> timer;
  std::vector<GPollFD> fds;
  // One source per watched descriptor and event set, kept across turns while GLib asks
  // for the same.
  std::map<std::pair<int, unsigned>, std::shared_ptr<FdSource>> sources;
  std::map<int, unsigned> seen;  // what the sources saw since the last query, by fd
  int priority = 0;
  bool prepared = false;
  bool inTurn = false;
  uint64_t dispatches = 0;

  void turnEnded() {
    if (inTurn) return;  // a nested loop run inside a GLib dispatch
    inTurn = true;
    if (prepared) {
      for (GPollFD& fd : fds) {
        unsigned saw = seen.count(fd.fd) ? seen[fd.fd] : 0;
        fd.revents = 0;
        if (saw & FdSource::kReadable) fd.revents |= fd.events & (G_IO_IN | G_IO_PRI | G_IO_HUP | G_IO_ERR);
        if (saw & FdSource::kWritable) fd.revents |= fd.events & G_IO_OUT;
      }
      seen.clear();
      prepared = false;
      if (g_main_context_check(context, priority, fds.data(), int(fds.size()))) {
        g_main_context_dispatch(context);
        dispatches++;
        // What GTK's callbacks changed (a tap that opened an alert) is committed and
        // marked for drawing at a turn's end, which for this turn has passed: one more
        // turn comes at once instead of at the next event.
        RunLoop::main().perform([] {}, modes);
      }
    }
    prepare();
    inTurn = false;
  }

  void prepare() {
    g_main_context_prepare(context, &priority);
    int timeout = -1;
    fds.resize(std::max<size_t>(fds.size(), 8));
    int count;
    while ((count = g_main_context_query(context, priority, &timeout, fds.data(), int(fds.size()))) > int(fds.size()))
      fds.resize(size_t(count));
    fds.resize(size_t(count));
    prepared = true;
    std::map<std::pair<int, unsigned>, std::shared_ptr<FdSource>> keep;
    for (const GPollFD& fd : fds) {
      unsigned events = 0;
      if (fd.events & (G_IO_IN | G_IO_PRI | G_IO_HUP | G_IO_ERR)) events |= FdSource::kReadable;
      if (fd.events & G_IO_OUT) events |= FdSource::kWritable;
      auto key = std::make_pair(int(fd.fd), events);
      if (auto it = sources.find(key); it != sources.end()) {
        keep[key] = it->second;
        sources.erase(it);
        continue;
      }
      int descriptor = fd.fd;
      auto source = FdSource::create(descriptor, events,
                                     [this, descriptor](FdSource&, unsigned saw) { seen[descriptor] |= saw; });
      RunLoop::main().addSource(source, modes);
      keep[key] = source;
    }
    for (auto& [key, source] : sources) source->invalidate();
    sources = std::move(keep);
    // Ready already (a timeout of 0): another turn must come at once.
    if (timeout == 0) {
      RunLoop::main().perform([] {}, modes);
    } else if (timeout > 0) {
      timer->setFireDate(Clock::now() + timeout / 1000.0);
    } else {
      timer->setFireDate(kDistantFuture);
    }
  }
};

GLibPump::GLibPump() : state_(std::make_unique<State>()) {
  state_->context = g_main_context_default();
  if (!g_main_context_acquire(state_->context))
    Log::write("GLibPump: the default GLib context belongs to another thread; GLib will not run");
  State* s = state_.get();
  // The timer only wakes the loop; the turn's end does the work. It fires once per
  // timeout and is set again at each query.
  state_->timer = Timer::create(3600 * 24 * 365, true, [](Timer&) {});
  state_->timer->setFireDate(kDistantFuture);
  RunLoop::main().addTimer(state_->timer, {kCommonRunLoopModes});
  state_->observers.push_back(RunLoop::main().addObserver([s] { s->turnEnded(); }, {kCommonRunLoopModes}));
  state_->prepare();
}

std::shared_ptr<GLibPump> GLibPump::shared() {
  static std::weak_ptr<GLibPump> live;
  std::shared_ptr<GLibPump> pump = live.lock();
  if (!pump) {
    pump = std::make_shared<GLibPump>();
    live = pump;
  }
  return pump;
}

GLibPump::~GLibPump() {
  for (auto& observer : state_->observers) observer->invalidate();
  state_->timer->invalidate();
  for (auto& [key, source] : state_->sources) source->invalidate();
  if (state_->prepared) {
    for (GPollFD& fd : state_->fds) fd.revents = 0;
    g_main_context_check(state_->context, state_->priority, state_->fds.data(), int(state_->fds.size()));
  }
  g_main_context_release(state_->context);
}

uint64_t GLibPump::dispatchCount() const { return state_->dispatches; }

}  // namespace sdk::gtk
