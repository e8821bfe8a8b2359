// The gallery's snapshot queues and its answers to memory warnings: pictures of cards
// near the screen come back from their files, nearest first, pictures of cards far away
// go to their files, farthest first, one card per queue per pass of the main run loop.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "tabs/gallery/tab_gallery.h"
#include "toolkit/categories/timer_zarvo.h"

namespace {

using CardList = std::vector<std::shared_ptr<GalleryTab>>;

// Cards this far from the position, or nearer, count as on screen.
constexpr float kOnScreenPortrait = 2;
constexpr float kOnScreenLandscape = 3;
// Cards farther than this from the position have their picture written out.
constexpr float kFarAway = 10;
constexpr size_t kMemoryWarningUnloads = 20;

bool Contains(const CardList& list, const GalleryTab* card) {
  for (const auto& entry : list)
    if (entry.get() == card) return true;
  return false;
}

void Remove(CardList& list, const GalleryTab* card) {
  std::erase_if(list, [card](const std::shared_ptr<GalleryTab>& entry) { return entry.get() == card; });
}

}  // namespace

bool TabGallery::isTabOnScreenByIndex(float index, float currentTabIndex) const {
  const float x = rootLandscape() ? kOnScreenLandscape : kOnScreenPortrait;
  return index - x <= currentTabIndex && currentTabIndex <= index + x;
}

bool TabGallery::isTabIsFarFarAwayFromScreen(float index, float currentTabIndex) {
  return std::fabs(index - currentTabIndex) > kFarAway;
}

std::vector<std::shared_ptr<GalleryTab>> TabGallery::offScreenTabs() const {
  CardList off;
  const TabList list = tabs();
  const float c = float(currentTabIndex());
  for (size_t i = 0; i < list.size(); ++i) {
    auto card = std::dynamic_pointer_cast<GalleryTab>(list[i]);
    if (card && !isTabOnScreenByIndex(float(i), c)) off.push_back(card);
  }
  return off;
}

std::shared_ptr<GalleryTab> TabGallery::getFarthestFromCurrentTabFrom(bool farthest, const CardList& cards,
                                                                      bool nonUnloadedOnly) const {
  const int64_t r = int64_t(currentTabIndex());
  float best = farthest ? FLT_MIN : FLT_MAX;
  std::shared_ptr<GalleryTab> taken;
  for (const std::shared_ptr<GalleryTab>& card : cards) {
    if (!card) continue;
    // A card without a picture has nothing to unload.
    if (nonUnloadedOnly && (!card->snapshot() || card->snapshot()->isUnloaded())) continue;
    // A card no longer in the list counts as farther away than every card of it.
    std::optional<size_t> index = indexOfTab(card.get());
    const int64_t i = index ? int64_t(*index) : INT64_MAX;
    const float d = float(i >= r ? i - r : r - i);
    if (farthest ? d > best : d < best) {
      best = d;
      taken = card;
    }
  }
  return taken;
}

void TabGallery::enqueueSnapshotWork(const std::shared_ptr<GalleryTab>& card, size_t index, double position) {
  const std::shared_ptr<TabSnapshotWithSmoothedEdges>& picture = card->snapshot();
  if (!picture) return;
  const float i = float(index), c = float(position);
  if (isTabOnScreenByIndex(i, c) && picture->isUnloaded() && !Contains(tabImageReloadQueue_, card.get()))
    tabImageReloadQueue_.push_back(card);
  // A private card's picture never goes to disk.
  if (isTabIsFarFarAwayFromScreen(i, c) && !picture->isBacked() && !card->isIncognito() &&
      !Contains(tabImageSaveToDiskQueue_, card.get()))
    tabImageSaveToDiskQueue_.push_back(card);
  if (!queueProcessingTimer_) scheduleNextQueueProcessingIteration();
}

void TabGallery::dropFromQueues(const GalleryTab* card) {
  Remove(tabImageReloadQueue_, card);
  Remove(tabImageSaveToDiskQueue_, card);
}

void TabGallery::scheduleNextQueueProcessingIteration() {
  // At most one pass is ever pending.
  if (queueProcessingTimer_) queueProcessingTimer_->invalidate();
  if (tabImageReloadQueue_.empty() && tabImageSaveToDiskQueue_.empty()) {
    queueProcessingTimer_ = nullptr;
    return;
  }
  std::weak_ptr<TabGallery> weak = std::static_pointer_cast<TabGallery>(shared_from_this());
  queueProcessingTimer_ = zarvo::scheduledTimerWithTimeInterval(0, [weak] {
    if (auto gallery = weak.lock()) gallery->processTabQueues();
  });
}

void TabGallery::processTabQueues() {
  if (!tabImageReloadQueue_.empty()) {
    if (std::shared_ptr<GalleryTab> card = getFarthestFromCurrentTabFrom(false, tabImageReloadQueue_, false)) {
      if (card->snapshot()) card->snapshot()->reloadImage();
      Remove(tabImageReloadQueue_, card.get());
    }
  }
  if (!tabImageSaveToDiskQueue_.empty()) {
    if (std::shared_ptr<GalleryTab> card = getFarthestFromCurrentTabFrom(true, tabImageSaveToDiskQueue_, false)) {
      if (card->snapshot() && !card->snapshot()->isBacked()) card->snapshot()->saveToFile();
      Remove(tabImageSaveToDiskQueue_, card.get());
    } else {
      // Only the card at the current position waits: it is not saved while it is there,
      // and it joins again once it is far away, so no pass keeps asking for the next.
      const std::optional<size_t> current = currentTabIndex();
      std::erase_if(tabImageSaveToDiskQueue_, [this, current](const std::shared_ptr<GalleryTab>& card) {
        return indexOfTab(card.get()) == current;
      });
    }
  }
  scheduleNextQueueProcessingIteration();
}

void TabGallery::didReceiveMemoryWarning() {
  unloadSnapshotsForTabsLimit(isOpenAndActive() ? offScreenTabs() : cards(), kMemoryWarningUnloads);
}

void TabGallery::didReceiveHeavyMemoryWarning() {
  const CardList all = cards();
  unloadSnapshotsForTabsLimit(all, all.size());
}

void TabGallery::unloadSnapshotsForTabsLimit(const CardList& cards, size_t limit) {
  // A picture whose file could not be written stays in memory: it is tried once, and
  // the next card comes.
  CardList left = cards;
  for (size_t n = 0; n < limit; ++n) {
    std::shared_ptr<GalleryTab> card = getFarthestFromCurrentTabFrom(true, left, true);
    if (!card) return;
    Remove(left, card.get());
    card->snapshot()->unloadImage();
    if (card != foregroundTab()) card->setSuspended(true);
  }
}
