/*
 * Reads view trees for tests, as text lines, as a reading order of accessibility elements, or as
 * single views found by identifier or point. The recursive walks add to one list owned by their
 * public caller, so the order of the visits is the order of the result.
 */
#include "sdk/uikit/testing/tree.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "sdk/uikit/application.h"
#include "sdk/uikit/window.h"

namespace sdk_test {
namespace {

// 12.34567 becomes 12.346, and -0.0002 rounds to zero.
double Rounded(double v) {
  double r = std::round(v * 1000) / 1000;
  return r == 0 ? 0 : r;  // no "-0"
}

// std::to_chars ignores the locale and writes the shortest form, so 0.5 is "0.5" on any machine
// and dumps stay comparable.
std::string Number(double v) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, Rounded(v));
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

void Dump(const sdk::View* view, int depth, std::vector<std::string>* lines) {
  sdk::CGRect f = view->frame();
  std::string line(2 * depth, ' ');
  line += view->className();
  line += " ";
  line += sdk::StringFromCGRect(
      sdk::CGRectMake(Rounded(f.origin.x), Rounded(f.origin.y), Rounded(f.size.width), Rounded(f.size.height)));
  if (view->isHidden()) line += " hidden";
  if (view->alpha() != 1) line += " alpha=" + Number(view->alpha());
  if (!view->isUserInteractionEnabled()) line += " noninteractive";
  if (view->clipsToBounds()) line += " clips";
  if (!view->accessibilityIdentifier().empty()) line += " id=" + view->accessibilityIdentifier();
  lines->push_back(std::move(line));
  for (const auto& sub : view->subviews()) Dump(sub.get(), depth + 1, lines);
}

}  // namespace

std::vector<std::string> dumpTree(const sdk::View* root) {
  std::vector<std::string> lines;
  if (root) Dump(root, 0, &lines);
  return lines;
}

namespace {

void CollectElements(sdk::View* view, std::vector<sdk::View*>* out) {
  // Returning here drops the whole subtree, so a visible child of a hidden view is not listed.
  // Null can come from the element look-up below.
  if (!view || view->isHidden() || view->layer()->opacity() < 0.01) return;
  if (view->isAccessibilityElement()) {
    out->push_back(view);
    return;
  }
  // A view that supplies its own elements decides their order, and its subviews are not walked.
  if (int64_t count = view->accessibilityElementCount(); count > 0) {
    for (int64_t i = 0; i < count; i++) CollectElements(view->accessibilityElementAtIndex(i), out);
    return;
  }
  struct Placed {
    sdk::View* view;
    sdk::CGPoint origin;
  };
  // Origins are converted to window coordinates once, before sorting, so the comparison does no
  // conversions.
  std::vector<Placed> subs;
  for (const auto& sub : view->subviews())
    subs.push_back({sub.get(), sub->convertRectToView(sub->bounds(), nullptr).origin});
  // Origins (0,10), (50,10) and (0,5) are read third, first, second. Level means exactly equal y;
  // views with equal origins keep their subview order because the sort is stable.
  std::stable_sort(subs.begin(), subs.end(), [](const Placed& a, const Placed& b) {
    return a.origin.y != b.origin.y ? a.origin.y < b.origin.y : a.origin.x < b.origin.x;
  });
  for (const Placed& p : subs) CollectElements(p.view, out);
}

}  // namespace

std::vector<sdk::View*> accessibilityElements(sdk::View* root) {
  std::vector<sdk::View*> elements;
  CollectElements(root, &elements);
  return elements;
}

sdk::View* findById(sdk::View* root, std::string_view identifier) {
  if (!root) return nullptr;
  if (root->accessibilityIdentifier() == identifier) return root;
  for (const auto& sub : root->subviews())
    if (sdk::View* found = findById(sub.get(), identifier)) return found;
  return nullptr;
}

sdk::View* viewAt(sdk::CGPoint screenPoint) {
  sdk::Application* app = sdk::Application::shared();
  return app ? app->touchTarget(screenPoint) : nullptr;
}

sdk::View* viewAt(sdk::Window* window, sdk::CGPoint windowPoint) {
  return window ? window->hitTest(windowPoint, nullptr) : nullptr;
}

}  // namespace sdk_test
