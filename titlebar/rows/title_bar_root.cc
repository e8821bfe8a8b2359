/*
 * Keeps one process-wide root: install replaces it, null clears it, and instance lends a pointer
 * without ownership.
 */
#include "titlebar/rows/title_bar_root.h"

namespace {
std::shared_ptr<TitleBarRoot>& Installed() {
  static std::shared_ptr<TitleBarRoot> root;
  return root;
}
}  // namespace

TitleBarRoot* TitleBarRoot::instance() { return Installed().get(); }

void TitleBarRoot::install(std::shared_ptr<TitleBarRoot> root) { Installed() = std::move(root); }
