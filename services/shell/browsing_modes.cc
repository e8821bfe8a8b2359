#include "services/shell/browsing_modes.h"

#include <algorithm>

namespace zarvo {

BrowsingModesObserver::~BrowsingModesObserver() = default;

void BrowsingModes::addObserver(const std::shared_ptr<BrowsingModesObserver>& observer) {
  if (!observer) return;
  std::lock_guard<std::mutex> hold(lock_);
  std::erase_if(observers_, [](const std::weak_ptr<BrowsingModesObserver>& held) { return held.expired(); });
  bool added = std::any_of(observers_.begin(), observers_.end(),
                           [&](const std::weak_ptr<BrowsingModesObserver>& held) { return held.lock() == observer; });
  if (!added) observers_.insert(observers_.begin(), observer);
}

void BrowsingModes::removeObserver(const BrowsingModesObserver* observer) {
  if (!observer) return;
  std::lock_guard<std::mutex> hold(lock_);
  std::erase_if(observers_, [&](const std::weak_ptr<BrowsingModesObserver>& held) {
    std::shared_ptr<BrowsingModesObserver> live = held.lock();
    return !live || live.get() == observer;
  });
}

void BrowsingModes::setIncognito(bool incognito) {
  if (incognito == incognito_.load()) return;
  post([&](BrowsingModesObserver& observer) { observer.browserManagerWillSwitchIncognito(*this, incognito); });
  incognito_.store(incognito);
}

void BrowsingModes::setVarkMode(bool varkMode) {
  if (varkMode == varkMode_.load()) return;
  post([&](BrowsingModesObserver& observer) { observer.browserManagerWillSwitchToVARK(*this, varkMode); });
  varkMode_.store(varkMode);
}

void BrowsingModes::postWillDeleteIncognitoData() {
  post([this](BrowsingModesObserver& observer) { observer.browserManagerWillDeleteIncognitoData(*this); });
}

void BrowsingModes::postRequestToClearAllData() {
  post([this](BrowsingModesObserver& observer) { observer.browserManagerRequestsToClearAllData(*this); });
}

void BrowsingModes::post(const std::function<void(BrowsingModesObserver&)>& call) {
  std::vector<std::shared_ptr<BrowsingModesObserver>> live;
  {
    std::lock_guard<std::mutex> hold(lock_);
    live.reserve(observers_.size());
    for (const std::weak_ptr<BrowsingModesObserver>& held : observers_)
      if (std::shared_ptr<BrowsingModesObserver> observer = held.lock()) live.push_back(std::move(observer));
  }
  for (const std::shared_ptr<BrowsingModesObserver>& observer : live) call(*observer);
}

}  // namespace zarvo
