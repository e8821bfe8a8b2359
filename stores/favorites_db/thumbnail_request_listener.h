// ThumbnailRequestListener: the program's answer to one thumbnail request, passed on to
// the receiver that asked (the Speed Dial tree). One is made per request and lives while
// the program holds it. Main thread only.
#pragma once

#include <memory>

#include "bindings/vm_thumbnail_request_listener.h"

class ThumbnailReceiver;

class ThumbnailRequestListener : public VMThumbnailRequestListener {
 public:
  // The receiver is not owned and outlives the listener (the tree is never destroyed).
  static std::shared_ptr<ThumbnailRequestListener> initWithReceiver(ThumbnailReceiver* receiver);

  // -412: the thumbnail was written.
  void finished(int64_t id) override;
  // -413
  void error(int64_t id) override;

 private:
  explicit ThumbnailRequestListener(ThumbnailReceiver* receiver) : receiver_(receiver) {}

  ThumbnailReceiver* const receiver_;
};
