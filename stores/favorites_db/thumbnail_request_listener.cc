/*
 * Relays the outcome of a thumbnail request, with its id, to the receiver given at creation; with
 * a null receiver both calls do nothing.
 */
#include "stores/favorites_db/thumbnail_request_listener.h"

#include "stores/mobile_favorites/mobile_favorites.h"

std::shared_ptr<ThumbnailRequestListener> ThumbnailRequestListener::initWithReceiver(ThumbnailReceiver* receiver) {
  return std::shared_ptr<ThumbnailRequestListener>(new ThumbnailRequestListener(receiver));
}

void ThumbnailRequestListener::finished(int64_t id) {
  if (receiver_) receiver_->ThumbnailFinished(id);
}

void ThumbnailRequestListener::error(int64_t id) {
  if (receiver_) receiver_->ThumbnailError(id);
}
