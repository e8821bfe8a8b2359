/*
 * Keeps a browsing timeline as a vector of shared points, with the present one held twice, as a
 * pointer and as an index. The editing methods bring both back into step after a change, because
 * the neighbour queries work from the index alone. Archiving writes two numbers and then the
 * points; decoding replays add() for each point and finally moves back to the saved position.
 */
#include "browser/model/history.h"

#include <algorithm>

#include "browser/model/history_format.h"

namespace zarvo {

namespace format = history_format;

History::History() = default;

uint32_t History::indexOf(const std::shared_ptr<HistoryPoint>& point) const {
  if (!point) return kHistoryIndexNone;
  auto found = std::find(timeline_.begin(), timeline_.end(), point);
  return found == timeline_.end() ? kHistoryIndexNone : uint32_t(found - timeline_.begin());
}

std::shared_ptr<HistoryPoint> History::add(const std::shared_ptr<HistoryPoint>& point) {
  if (!point) return nullptr;
  // Keeps everything up to the present index: for A [B] C D the position is 1, so resize(2) leaves
  // A B before the new point goes in.
  if (!timeline_.empty() && position_ != kHistoryIndexNone) timeline_.resize(position_ + 1);
  timeline_.push_back(point);
  present_ = point;
  position_ = length() - 1;
  return point;
}

void History::setPresent(const std::shared_ptr<HistoryPoint>& point) {
  if (!point) return;
  uint32_t index = indexOf(point);
  if (index == kHistoryIndexNone) {
    add(point);
    return;
  }
  present_ = point;
  position_ = index;
}

std::shared_ptr<HistoryPoint> History::replace(const std::shared_ptr<HistoryPoint>& oldPoint,
                                               const std::shared_ptr<HistoryPoint>& newPoint) {
  uint32_t index = indexOf(oldPoint);
  if (index == kHistoryIndexNone || !newPoint) return nullptr;
  timeline_[index] = newPoint;
  if (present_ == oldPoint) present_ = newPoint;
  return newPoint;
}

void History::remove(uint32_t index) {
  if (index >= length()) return;
  // Has to be read before the erase, which shifts later points and would make the index name
  // another one.
  bool wasPresent = timeline_[index] == present_;
  timeline_.erase(timeline_.begin() + index);
  if (timeline_.empty()) {
    present_ = nullptr;
    position_ = kHistoryIndexNone;
  } else if (wasPresent) {
    // The follower has slid into the erased slot, so removing 1 from A [B] C D gives C at 1.
    // Removing 3 from A B C [D] gives min(3, 2) = 2, again C.
    position_ = std::min(index, length() - 1);
    present_ = timeline_[position_];
  } else {
    position_ = indexOf(present_);
  }
}

bool History::inHistory(const std::shared_ptr<HistoryPoint>& point) const {
  return indexOf(point) != kHistoryIndexNone;
}

History::Points History::past() const {
  if (!hasPast()) return {};
  return Points(timeline_.begin(), timeline_.begin() + position_);
}

History::Points History::future() const {
  if (!hasFuture()) return {};
  return Points(timeline_.begin() + position_ + 1, timeline_.end());
}

std::shared_ptr<HistoryPoint> History::before() const { return hasPast() ? timeline_[position_ - 1] : nullptr; }

std::shared_ptr<HistoryPoint> History::after() const { return hasFuture() ? timeline_[position_ + 1] : nullptr; }

// None is 0x7FFFFFFF, which is above 0, so without its own test an empty timeline would claim a
// past.
bool History::hasPast() const { return position_ != kHistoryIndexNone && position_ > 0; }

bool History::hasFuture() const { return position_ != kHistoryIndexNone && position_ + 1 < length(); }

std::string History::className() const { return format::kHistoryClassName; }

void History::encodeWithCoder(sdk::KeyedArchiver& coder) const {
  // Signed, as the position none (0x7FFFFFFF) must stay none and never turn into a
  // small index.
  int64_t archivedLength = length();
  int64_t archivedPosition = position_;
  int64_t archivable = 0;
  for (const std::shared_ptr<HistoryPoint>& point : timeline_) {
    if (point->canEncodeObject()) {
      ++archivable;
    } else {
      --archivedLength;
      // The left-out point would have taken slot archivable, so a position at or after it moves
      // down. For A N [B], where N is left out, position 2 meets archivable 1 and becomes 1.
      if (archivedPosition > 0 && archivedPosition >= archivable) --archivedPosition;
    }
  }
  coder.encodeInt64(archivedLength, format::kLengthKey);
  coder.encodeInt64(archivedPosition, format::kPositionKey);
  for (const std::shared_ptr<HistoryPoint>& point : timeline_)
    if (point->canEncodeObject()) coder.encodeObject(*point);
}

std::shared_ptr<History> History::initWithCoder(const sdk::KeyedUnarchiver& coder) {
  if (coder.className() != format::kHistoryClassName) return nullptr;
  sdk::Value lengthValue = coder.decodeObjectForKey(format::kLengthKey);
  sdk::Value positionValue = coder.decodeObjectForKey(format::kPositionKey);
  if (lengthValue.type() != sdk::Value::Type::kInteger || positionValue.type() != sdk::Value::Type::kInteger)
    return nullptr;
  int64_t count = lengthValue.integerValue();
  int64_t position = positionValue.integerValue();
  if (position < 0 || count <= 0 || count > format::kMaxArchivedLength || position >= count) return nullptr;
  auto history = std::make_shared<History>();
  for (int64_t i = 0; i < count; ++i) {
    std::shared_ptr<HistoryPoint> point = coder.decodeObjectOfClass<HistoryPoint>();
    if (!point) return nullptr;
    // Each added point becomes the present, last one, so add() drops nothing during this loop.
    history->add(point);
  }
  history->setPresent(history->timeline_[size_t(position)]);
  return history;
}

}  // namespace zarvo
