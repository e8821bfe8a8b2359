/*
 * Creates a UI-type message loop and, on the main thread only, hands it to its pump as the
 * delegate.
 */
#include "sdk/base/message_loop_ui.h"

#include "sdk/base/logging.h"
#include "sdk/foundation/thread.h"

namespace base {

MessageLoopForUI::MessageLoopForUI() : MessageLoop(TYPE_UI) {}

MessageLoopForUI::~MessageLoopForUI() = default;

void MessageLoopForUI::Attach() {
  CHECK(sdk::Thread::isMainThread()) << "the UI message loop belongs to the main thread";
  pump()->Attach(this);
}

}  // namespace base
