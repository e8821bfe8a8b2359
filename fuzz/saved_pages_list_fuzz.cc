// Outside "savedpages.db" texts and web view side files: the list's paths under a
// version 1 and a version 2 reading, and the side file's two lines.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "stores/favorites/savedpages/saved_page_parsers.h"
#include "stores/favorites/savedpages/saved_pages_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char* dir : {"/var/mobile/Applications/ID/Documents/savedpages", "/home/u/savedpages", "relative/dir"}) {
    for (const base::FilePath& path : SavedPagesListPaths(text, base::FilePath(dir))) {
      if (path.empty()) __builtin_trap();
    }
  }

  static const std::string page = "/tmp/zarvo-saved-pages-fuzz-" + std::to_string(getpid()) + ".webview";
  FILE* side = fopen((page + ".metadata").c_str(), "wb");
  if (!side) return 0;
  fwrite(data, 1, size, side);
  fclose(side);
  SavedPageInfo info;
  if (!ParseSavedPageWebView(base::FilePath(page), &info) || info.url.size() > size) __builtin_trap();
  return 0;
}
