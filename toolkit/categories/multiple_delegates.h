// NSObject(MultipleDelegates): per-key delegate tables, the system's way for an object to
// have several listeners. An owner derives from MultipleDelegates and wraps the three
// calls in methods of its own (register, unregister, call all) with a fixed key and
// protocol; listeners never call them directly.
//
// Each key has its own table, newest delegate first. A table holds its delegates weakly:
// one that goes away leaves the walks without unregistering. A delegate added with a
// strong reference is also kept alive by the owner, in one list shared by all keys, until
// it is removed under any key; the owner itself is never held that way, so registering
// itself cannot keep it alive. A protocol is an abstract class; a delegate adopts it when
// it derives from it.
//
// Thread-safe: one recursive lock of the owner guards the tables. A walk copies the live
// delegates under the lock and calls the block without it, so a delegate may remove
// itself (or add others) from its callback, and no lock is held while foreign code runs;
// a delegate removed during a walk may still be called by that walk.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace zarvo {

class MultipleDelegates {
 public:
  MultipleDelegates() = default;
  virtual ~MultipleDelegates();
  MultipleDelegates(const MultipleDelegates&) = delete;
  MultipleDelegates& operator=(const MultipleDelegates&) = delete;

  // Puts the delegate first in the key's table when it adopts Protocol; nothing when it
  // does not, or when the table already holds it (it is not held strongly a second time
  // either). `strong`: the owner keeps it alive until it is removed.
  template <typename Protocol, typename T>
  void addDelegate(const std::shared_ptr<T>& delegate, const std::string& key, bool strong) {
    static_assert(std::is_polymorphic_v<T>, "a delegate is an object of a class with virtual members");
    std::shared_ptr<Protocol> adopted = std::dynamic_pointer_cast<Protocol>(delegate);
    if (!adopted) return;
    addEntry(key, dynamic_cast<const void*>(delegate.get()), std::static_pointer_cast<void>(adopted), typeid(Protocol),
             strong);
  }

  // Takes the delegate's first entry out of the key's table, and every strong reference
  // to it, whatever key it was added under. Nothing for a delegate not registered.
  template <typename T>
  void removeDelegate(const T* delegate, const std::string& key) {
    static_assert(std::is_polymorphic_v<T>, "a delegate is an object of a class with virtual members");
    if (delegate) removeEntry(key, dynamic_cast<const void*>(delegate));
  }

  // Calls the block with each live delegate of the key's table that was added for
  // Protocol, newest first, until the block sets *stop.
  template <typename Protocol>
  void enumerateDelegatesWithKey(
      const std::string& key, const std::function<void(const std::shared_ptr<Protocol>& delegate, bool* stop)>& block) {
    bool stop = false;
    for (const std::shared_ptr<void>& delegate : liveDelegates(key, typeid(Protocol))) {
      block(std::static_pointer_cast<Protocol>(delegate), &stop);
      if (stop) break;
    }
  }

 private:
  struct Entry {
    const void* identity;          // the delegate's whole object
    std::weak_ptr<void> delegate;  // its Protocol part
    std::type_index protocol;
    bool is(const void* object) const { return identity == object && !delegate.expired(); }
  };
  struct StrongReference {
    const void* identity;
    std::shared_ptr<void> delegate;
  };

  void addEntry(const std::string& key, const void* identity, std::shared_ptr<void> delegate, std::type_index protocol,
                bool strong);
  void removeEntry(const std::string& key, const void* identity);
  // The key's table compacted; strong references to its live delegates of the protocol.
  std::vector<std::shared_ptr<void>> liveDelegates(const std::string& key, std::type_index protocol);

  std::recursive_mutex lock_;
  std::map<std::string, std::vector<Entry>> tables_;
  std::vector<StrongReference> strongDelegates_;
};

}  // namespace zarvo
