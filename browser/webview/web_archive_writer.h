// Writes a saved page: the web archive (sdk/uikit/web_archive_format.h) of a page's HTML
// with the resources fetched for it, in the binary property-list format, through libplist.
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

// The archive's bytes. The resources' data is moved into the archive as it is built (the
// vector's entries are left empty), so that the page is never held three times over.
std::string WebArchiveBytes(const WebArchivePage& page, std::vector<WebArchiveResource>& resources);
// Writes the archive to the path, replacing any file there only once it is complete
// (owner-only permissions); the error of the failed write, or nothing.
std::optional<sdk::Error> WriteWebArchive(const std::string& path, const WebArchivePage& page,
                                          std::vector<WebArchiveResource>& resources);

}  // namespace zarvo
