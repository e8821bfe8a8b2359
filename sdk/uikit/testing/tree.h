// Test helpers that look at view trees: a dump for comparing trees line by line, look-ups
// by accessibility identifier and by class, and the view a touch at a point would reach.
//
// Main thread only, like the views.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/view.h"

namespace sdk {
class Window;
}  // namespace sdk

namespace sdk_test {

// One line per view, depth first, back to front, indented two spaces per level:
//   UIView {{0, 20}, {320, 548}} hidden alpha=0.5 noninteractive clips id=main_view
// The frame is in the superview's coordinates, its numbers rounded to 1/1000 point (so
// that the crumbs of transforms do not show); the flags appear only when they differ
// from a new view's.
std::vector<std::string> dumpTree(const sdk::View* root);

// The first view, depth first, whose accessibility identifier is `identifier`; null
// when none.
sdk::View* findById(sdk::View* root, std::string_view identifier);

// Every view of the class (subclasses included), depth first, the root included.
template <typename T>
std::vector<T*> findAll(sdk::View* root) {
  std::vector<T*> found;
  if (!root) return found;
  if (T* t = dynamic_cast<T*>(root)) found.push_back(t);
  for (const auto& sub : root->subviews()) {
    std::vector<T*> below = findAll<T>(sub.get());
    found.insert(found.end(), below.begin(), below.end());
  }
  return found;
}

// The accessibility elements under `root` (itself included) in the order assistive
// technology reads them: a hidden or transparent view adds none; an element is read as
// one, never what lies in it; a container gives its elements in its own order (an
// element of it that is itself a container gives its own); any other view gives those
// of its subviews, read from the top of the window down and, level with each other,
// from left to right.
std::vector<sdk::View*> accessibilityElements(sdk::View* root);

// The view a touch going down at the screen point would be given (the application's
// windows, front to back); null when none takes it or no application exists.
sdk::View* viewAt(sdk::CGPoint screenPoint);
// The same within one window, the point in the window's coordinates.
sdk::View* viewAt(sdk::Window* window, sdk::CGPoint windowPoint);

}  // namespace sdk_test
