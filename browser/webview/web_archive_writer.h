// Writes a saved page: the web archive (sdk/uikit/web_archive_format.h) of a page's HTML
// with the resources fetched for it, in the binary property-list format, streamed to its
// file one resource at a time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sdk/foundation/error.h"

namespace zarvo {

// The main resource's key of the page's title, which the saved-pages list shows.
inline constexpr char kWebResourceTitleKey[] = "ZarvoWebResourceTitle";

struct WebArchiveResource {
  std::string url;  // absolute text of the URL it was fetched from
  std::string mimeType;
  std::string data;
};

struct WebArchivePage {
  std::string url;  // absolute text
  std::string title;
  std::string html;
};

// Writes the archive to the path, replacing any file there only once it is complete
// (owner-only permissions); the error of the failed write (nothing is left at the path
// then, or the old file as it was), or nothing. The resources' data is let go as each is
// written (the vector's entries are left empty), so that the page is never held twice.
std::optional<sdk::Error> WriteWebArchive(const std::string& path, const WebArchivePage& page,
                                          std::vector<WebArchiveResource>& resources);

}  // namespace zarvo
