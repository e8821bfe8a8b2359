/*
 * Passes a storage's writes to its serial queue without waiting, and runs them on the calling
 * thread when there is no queue.
 */
#include "net/cache/storage.h"

namespace zarvo {

Storage::Storage(uint32_t capacity, const std::string& queueLabel)
    : queue_(sdk::DispatchQueue::createSerial(queueLabel)), capacity_(capacity) {}

void Storage::enqueue(std::function<void()> task) {
  if (queue_)
    queue_->async(std::move(task));
  else
    task();
}

void Storage::runAfterQueuedWrites(const std::function<void()>& task) {
  if (queue_)
    queue_->sync(task);
  else
    task();
}

}  // namespace zarvo
