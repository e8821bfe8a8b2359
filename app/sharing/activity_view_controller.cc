/*
 * Asks the root controller afresh on each call, so the answer follows its current wish; without an
 * application, a key window or a root of the right class, the default stands.
 */
#include "app/sharing/activity_view_controller.h"

#include "sdk/uikit/application.h"
#include "sdk/uikit/window.h"

StatusBarStyle ActivityViewController::preferredStatusBarStyle() const {
  sdk::Application* app = sdk::Application::shared();
  sdk::Window* window = app ? app->keyWindow() : nullptr;
  auto* root = window ? dynamic_cast<::ViewController*>(window->rootViewController().get()) : nullptr;
  return root ? root->preferredStatusBarStyle() : StatusBarStyle::Default;
}
