// RecordingIconDelegate: an IconDelegate that writes every message it gets as a line
// ("add A", "move A 0 2", "drop A nil", "drop A B"...: icons and targets by their titles,
// other targets by class name) and answers its questions as the test set them.
#pragma once

#include <set>
#include <utility>
#include <string>
#include <vector>

#include "sdk/uikit/view.h"
#include "toolkit/icongrid/icon.h"
#include "toolkit/icongrid/icon_delegate.h"

namespace icongrid_test {

class RecordingIconDelegate : public IconDelegate {
 public:
  std::vector<std::string> lines;
  // Titles of icons the questions answer no for.
  std::set<std::string> refuseDrag, refuseDelete, refuseDrop;
  bool handleHover = false;

  // Clears the record and returns what it held.
  std::vector<std::string> take() { return std::exchange(lines, {}); }

  // Recorded only when handled: otherwise every rest of a drag would add a line.
  bool hoverIcon(Icon* icon) override {
    if (handleHover) lines.push_back("hover " + Name(icon));
    return handleHover;
  }
  void didTapIcon(Icon* icon) override { lines.push_back("tap " + Name(icon)); }
  void didAddIcon(Icon* icon) override { lines.push_back("add " + Name(icon)); }
  void didMoveIcon(Icon* icon, unsigned from, unsigned to) override {
    lines.push_back("move " + Name(icon) + " " + std::to_string(from) + " " + std::to_string(to));
  }
  bool canDeleteIcon(Icon* icon) override { return !refuseDelete.count(Name(icon)); }
  void didRemoveIcon(Icon* icon) override { lines.push_back("remove " + Name(icon)); }
  bool canDragIcon(Icon* icon) override { return !refuseDrag.count(Name(icon)); }
  void didDragIcon(Icon* icon) override {
    // Every move of the finger reports it: one line per run of them.
    const std::string line = "drag " + Name(icon);
    if (lines.empty() || lines.back() != line) lines.push_back(line);
  }
  bool canDropIconTarget(Icon* icon, sdk::View*) override { return !refuseDrop.count(Name(icon)); }
  void didDropIconTarget(Icon* icon, sdk::View* target) override {
    lines.push_back("drop " + Name(icon) + " " + Name(target));
  }

  static std::string Name(const sdk::View* view) {
    if (!view) return "nil";
    if (const auto* icon = dynamic_cast<const Icon*>(view)) return icon->title();
    return view->className();
  }
};

}  // namespace icongrid_test
