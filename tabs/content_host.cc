/*
 * Holds the process-wide host factory and root view behind static accessors, and answers with null
 * or zero values while they are not installed. Installing again replaces both.
 */
#include "tabs/content_host.h"

namespace {

// A function-local static is built on first use, so a call during static initialization still
// finds a valid, empty pointer.
std::shared_ptr<TabContentHostFactory>& InstalledFactory() {
  static std::shared_ptr<TabContentHostFactory> factory;
  return factory;
}

std::shared_ptr<TabRootView>& InstalledRootView() {
  static std::shared_ptr<TabRootView> rootView;
  return rootView;
}

}  // namespace

void TabHosts::install(std::shared_ptr<TabContentHostFactory> factory, std::shared_ptr<TabRootView> rootView) {
  // The accessors return raw pointers; do not keep one across an install, which may destroy its
  // object.
  InstalledFactory() = std::move(factory);
  InstalledRootView() = std::move(rootView);
}

TabContentHostFactory* TabHosts::factory() { return InstalledFactory().get(); }

TabRootView* TabHosts::rootView() { return InstalledRootView().get(); }

std::shared_ptr<TabContentHost> TabHosts::initWithCoder(const sdk::KeyedUnarchiver& coder) {
  return factory() ? factory()->initWithCoder(coder) : nullptr;
}

sdk::CGRect TabHosts::rootBounds() { return rootView() ? rootView()->bounds() : sdk::CGRectZero; }

sdk::EdgeInsets TabHosts::contentInsetsFor(const TabContentHost& host) {
  return rootView() ? rootView()->contentInsetsForURL(host.url()) : sdk::EdgeInsetsZero;
}
