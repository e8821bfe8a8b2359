/*
 * Keeps one process-wide registry pointer behind a mutex, so installing and fetching it may happen
 * on different threads.
 */
#include "net/cache/browser_manager_delegate.h"

#include <mutex>

namespace zarvo {

namespace {

std::mutex registryMutex;
// Allocated once and never freed, so it stays valid during static destruction; hold registryMutex
// while using the returned reference.
std::shared_ptr<BrowserManagerRegistry>& installedRegistry() {
  static auto* registry = new std::shared_ptr<BrowserManagerRegistry>();
  return *registry;
}

}  // namespace

BrowserManagerDelegate::~BrowserManagerDelegate() = default;
BrowserManagerRegistry::~BrowserManagerRegistry() = default;

std::shared_ptr<BrowserManagerRegistry> BrowserManagerRegistry::installed() {
  std::lock_guard<std::mutex> lock(registryMutex);
  return installedRegistry();
}

void BrowserManagerRegistry::install(std::shared_ptr<BrowserManagerRegistry> registry) {
  std::lock_guard<std::mutex> lock(registryMutex);
  installedRegistry() = std::move(registry);
}

}  // namespace zarvo
