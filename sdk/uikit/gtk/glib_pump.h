// GLib's main context run inside our main run loop: RunLoop::main() stays the master.
// At the end of every turn of the main loop (in the common modes) the pump asks GLib
// what it waits for: its file descriptors become sources of the main loop and its
// timeout a timer. When one of them wakes the loop, the turn's end checks GLib and
// dispatches what is ready: one non-blocking iteration of GLib per turn.
//
// GTK and WebKit callbacks therefore run on the main thread inside our loop; work they
// start should be posted to the common modes.
//
// Main thread only. One pump at a time (it owns the default GLib context while it lives):
// whoever needs GLib to run takes the live one with shared().
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace sdk::gtk {

class GLibPump {
 public:
  GLibPump();
  ~GLibPump();
  GLibPump(const GLibPump&) = delete;
  GLibPump& operator=(const GLibPump&) = delete;

  // The live pump, made when none lives; it lives while someone holds it.
  static std::shared_ptr<GLibPump> shared();

  // Turns in which GLib dispatched something, for tests.
  uint64_t dispatchCount() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace sdk::gtk
