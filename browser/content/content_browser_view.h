// ContentBrowserView: the per-tab content host. Only its class-level facts are here so far:
// where the pages the user saves are kept.
#pragma once

#include <string>

class ContentBrowserView {
 public:
  ContentBrowserView() = delete;

  // The folder "savedpages" in the Documents folder; it is not created.
  static std::string savePageDirectoryPath();
};
