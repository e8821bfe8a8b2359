// ObserverList: the observers of one object, notified in the order they were added.
//
// An observer already present is not added again. Removing an observer during a
// notification is safe (it is not called afterwards); one added during a notification is
// called in the same pass (NOTIFY_ALL, the default) or only from the next one
// (NOTIFY_EXISTING_ONLY). One thread only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace base {

template <class ObserverType>
class ObserverList {
 public:
  enum NotificationType { NOTIFY_ALL, NOTIFY_EXISTING_ONLY };

  // Walks the list as it changes; removed entries are skipped.
  class Iterator {
   public:
    explicit Iterator(ObserverList& list)
        : list_(list),
          index_(0),
          max_index_(list.type_ == NOTIFY_ALL ? static_cast<size_t>(-1) : list.observers_.size()) {
      ++list_.notify_depth_;
    }
    ~Iterator() {
      if (--list_.notify_depth_ == 0) list_.Compact();
    }
    Iterator(const Iterator&) = delete;
    Iterator& operator=(const Iterator&) = delete;

    ObserverType* GetNext() {
      const size_t end = std::min(max_index_, list_.observers_.size());
      while (index_ < end && !list_.observers_[index_]) ++index_;
      return index_ < end ? list_.observers_[index_++] : nullptr;
    }

   private:
    ObserverList& list_;
    size_t index_;
    size_t max_index_;
  };

  ObserverList() : type_(NOTIFY_ALL) {}
  explicit ObserverList(NotificationType type) : type_(type) {}
  ObserverList(const ObserverList&) = delete;
  ObserverList& operator=(const ObserverList&) = delete;

  void AddObserver(ObserverType* obs) {
    if (obs && !HasObserver(obs)) observers_.push_back(obs);
  }
  void RemoveObserver(ObserverType* obs) {
    auto it = std::find(observers_.begin(), observers_.end(), obs);
    if (it == observers_.end()) return;
    if (notify_depth_) {
      *it = nullptr;  // compacted when the last notification ends
    } else {
      observers_.erase(it);
    }
  }
  bool HasObserver(const ObserverType* obs) const {
    return obs && std::find(observers_.begin(), observers_.end(), obs) != observers_.end();
  }
  void Clear() {
    if (notify_depth_) {
      std::fill(observers_.begin(), observers_.end(), nullptr);
    } else {
      observers_.clear();
    }
  }
  bool might_have_observers() const { return !observers_.empty(); }

 private:
  void Compact() { observers_.erase(std::remove(observers_.begin(), observers_.end(), nullptr), observers_.end()); }

  std::vector<ObserverType*> observers_;
  int notify_depth_ = 0;
  const NotificationType type_;
};

}  // namespace base

// Calls observer->func on every observer of the list: FOR_EACH_OBSERVER(Observer, list_,
// Changed(item, source)).
#define FOR_EACH_OBSERVER(ObserverType, observer_list, func)                 \
  do {                                                                       \
    if ((observer_list).might_have_observers()) {                            \
      typename ::base::ObserverList<ObserverType>::Iterator it_inside_observer_macro(observer_list); \
      ObserverType* obs;                                                     \
      while ((obs = it_inside_observer_macro.GetNext()) != nullptr) obs->func; \
    }                                                                        \
  } while (0)
