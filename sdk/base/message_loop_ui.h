// MessageLoopForUI: the message loop of the main thread, attached to the main run loop
// (sdk/foundation/run_loop.h). Once attached, tasks posted to it run on the main thread
// as part of the run loop's turns, in its common modes (so also while the user scrolls),
// and delayed tasks through a run-loop timer, which virtual time in tests moves like any
// other. The application never calls Run on it: the run loop drives it.
//
// Created, attached and destroyed on the main thread; posting works from any thread.
#pragma once

#include "sdk/base/message_loop.h"

namespace base {

class MessageLoopForUI : public MessageLoop {
 public:
  MessageLoopForUI();
  ~MessageLoopForUI() override;

  // Hands the loop's work to the main run loop. Tasks posted before run once attached.
  void Attach();
};

}  // namespace base
