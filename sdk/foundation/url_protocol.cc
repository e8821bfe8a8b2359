/*
 * Keeps the process-wide list of protocol classes and gives access to the properties attached to a
 * URLRequest. Registration puts a class in one of two lists, and registeredClasses() joins them
 * into a single ordered snapshot. One mutex guards both lists, and a class sits in at most one of
 * them. The property functions work directly on the request passed in and take no lock.
 */
#include "sdk/foundation/url_protocol.h"

#include <algorithm>
#include <mutex>

namespace sdk {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::shared_ptr<URLProtocolClass>> classes;        // the last registered first
  std::vector<std::shared_ptr<URLProtocolClass>> systemClasses;  // in the order registered
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: loads may run at exit
  return *registry;
}

}  // namespace

URLProtocolClient::~URLProtocolClient() = default;

URLProtocol::URLProtocol(const URLRequest& request, std::shared_ptr<const CachedURLResponse> cachedResponse,
                         std::shared_ptr<URLProtocolClient> client)
    : request_(request), cachedResponse_(std::move(cachedResponse)), client_(std::move(client)) {}

URLProtocol::~URLProtocol() = default;

Value URLProtocol::propertyForKey(std::string_view key, const URLRequest& request) {
  auto it = request.properties_.find(key);
  // A missing key gives a default Value, so callers can't tell it from a stored default one.
  return it == request.properties_.end() ? Value() : it->second.value;
}

void URLProtocol::setProperty(Value value, std::string_view key, URLRequest& request) {
  URLRequest::Property& property = request.properties_[std::string(key)];
  // Resets the whole entry first, so nothing but the new value survives from an earlier set of the
  // same key.
  property = URLRequest::Property();
  property.value = std::move(value);
}

void URLProtocol::removePropertyForKey(std::string_view key, URLRequest& request) {
  auto it = request.properties_.find(key);
  if (it != request.properties_.end()) request.properties_.erase(it);
}

URLProtocolClass::~URLProtocolClass() = default;

bool URLProtocol::registerClass(const std::shared_ptr<URLProtocolClass>& protocolClass) {
  if (!protocolClass) return false;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Erasing from both lists first makes a repeated registration move the class to the front
  // instead of duplicating it.
  std::erase(registry.classes, protocolClass);
  std::erase(registry.systemClasses, protocolClass);
  registry.classes.insert(registry.classes.begin(), protocolClass);
  return true;
}

void URLProtocol::unregisterClass(const std::shared_ptr<URLProtocolClass>& protocolClass) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  std::erase(registry.classes, protocolClass);
  std::erase(registry.systemClasses, protocolClass);
}

bool URLProtocol::registerSystemClass(const std::shared_ptr<URLProtocolClass>& protocolClass) {
  if (!protocolClass) return false;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // A class already here keeps its place, unlike in registerClass(), which moves it.
  if (std::find(registry.systemClasses.begin(), registry.systemClasses.end(), protocolClass) ==
      registry.systemClasses.end()) {
    std::erase(registry.classes, protocolClass);
    registry.systemClasses.push_back(protocolClass);
  }
  return true;
}

std::vector<std::shared_ptr<URLProtocolClass>> URLProtocol::registeredClasses() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Copied under the lock, so callers can iterate without it while the shared pointers keep
  // unregistered classes alive. With system classes A, B and then others C, D registered, the
  // result is D, C, B, A.
  std::vector<std::shared_ptr<URLProtocolClass>> all = registry.classes;
  // The system's classes, the one registered first asked last.
  all.insert(all.end(), registry.systemClasses.rbegin(), registry.systemClasses.rend());
  return all;
}

}  // namespace sdk
