#include "sdk/uikit/desktop.h"

namespace sdk {
namespace {

DesktopWindowFactory& Factory() {
  static DesktopWindowFactory factory;
  return factory;
}

}  // namespace

void SetDesktopWindowFactory(DesktopWindowFactory factory) { Factory() = std::move(factory); }

const DesktopWindowFactory& GetDesktopWindowFactory() { return Factory(); }

}  // namespace sdk
