/*
 * Finds the controller at the top of the key window's presentation chain and presents another one
 * over it. Both ways of presenting end in VarkPresent, which answers false when either controller
 * is null; the navigation variant wraps its controller first.
 */
#include "browser/vark/vark_root_presentation.h"

#include "sdk/uikit/application.h"
#include "sdk/uikit/navigation_controller.h"
#include "sdk/uikit/view.h"
#include "sdk/uikit/window.h"

namespace zarvo {

sdk::ViewController* VarkPresentingController() {
  sdk::Application* app = sdk::Application::shared();
  sdk::Window* window = app ? app->keyWindow() : nullptr;
  sdk::ViewController* controller = window ? window->rootViewController().get() : nullptr;
  while (controller && controller->presentedViewController()) controller = controller->presentedViewController().get();
  return controller;
}

bool VarkPresent(std::shared_ptr<sdk::ViewController> controller) {
  sdk::ViewController* over = VarkPresentingController();
  if (!over || !controller) return false;
  over->presentViewController(std::move(controller), true, nullptr);
  return true;
}

bool VarkPresentInNavigation(std::shared_ptr<sdk::ViewController> controller) {
  if (!controller) return false;
  // A controller has one parent at a time, so it leaves the old one in UIKit's order: told of the
  // move, view removed, then detached.
  if (controller->parentViewController()) {
    controller->willMoveToParentViewController(nullptr);
    if (controller->isViewLoaded()) controller->view()->removeFromSuperview();
    controller->removeFromParentViewController();
  }
  return VarkPresent(std::make_shared<sdk::NavigationController>(std::move(controller)));
}

}  // namespace zarvo
