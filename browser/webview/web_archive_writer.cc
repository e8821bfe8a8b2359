#include "browser/webview/web_archive_writer.h"

#include <cerrno>

#include "browser/webview/binary_property_list_writer.h"
#include "browser/webview/resource_downloader.h"
#include "sdk/foundation/file_util.h"
#include "sdk/uikit/web_archive_format.h"

namespace zarvo {
namespace {

namespace format = web_archive_format;
using Ref = BinaryPropertyListWriter::Ref;

// The eight keys, each written once and named by every dictionary that holds it.
constexpr uint64_t kKeyObjects = 8;
// The main resource's dictionary and its six values, the sub-resources' array and the
// root dictionary; each sub-resource is a dictionary of three values.
constexpr uint64_t kMainObjects = 7;
constexpr uint64_t kContainerObjects = 2;
constexpr uint64_t kObjectsPerResource = 4;

// Writes the archive's objects, children before the containers that name them, and
// returns the root's reference. Each resource's bytes are let go as soon as they are
// written, so the page's resources are held at most once, never beside a copy.
Ref WriteArchive(BinaryPropertyListWriter& list, const WebArchivePage& page,
                 std::vector<WebArchiveResource>& resources) {
  Ref mainResourceKey = list.string(format::kMainResourceKey);
  Ref subresourcesKey = list.string(format::kSubresourcesKey);
  Ref dataKey = list.string(format::kResourceDataKey);
  Ref frameNameKey = list.string(format::kResourceFrameNameKey);
  Ref mimeTypeKey = list.string(format::kResourceMIMETypeKey);
  Ref encodingKey = list.string(format::kResourceTextEncodingNameKey);
  Ref urlKey = list.string(format::kResourceURLKey);
  Ref titleKey = list.string(kWebResourceTitleKey);

  Ref html = list.data(page.html);
  Ref frameName = list.string("");
  Ref mimeType = list.string("text/html");
  Ref encoding = list.string("UTF-8");
  Ref url = list.string(page.url);
  Ref title = list.string(page.title);
  Ref main = list.dictionary({{dataKey, html},
                              {frameNameKey, frameName},
                              {mimeTypeKey, mimeType},
                              {encodingKey, encoding},
                              {urlKey, url},
                              {titleKey, title}});

  std::vector<Ref> entries;
  entries.reserve(resources.size());
  for (WebArchiveResource& resource : resources) {
    Ref data = list.data(resource.data);
    std::string().swap(resource.data);
    Ref type = list.string(resource.mimeType);
    Ref address = list.string(resource.url);
    entries.push_back(list.dictionary({{dataKey, data}, {mimeTypeKey, type}, {urlKey, address}}));
  }
  Ref subresources = list.array(entries);
  return list.dictionary({{mainResourceKey, main}, {subresourcesKey, subresources}});
}

}  // namespace

std::optional<sdk::Error> WriteWebArchive(const std::string& path, const WebArchivePage& page,
                                          std::vector<WebArchiveResource>& resources) {
  sdk::AtomicFileWriter file;
  if (!file.open(path, 0600)) return sdk::Error(kPOSIXErrorDomain, file.error() ? file.error() : EIO);
  uint64_t objects = kKeyObjects + kMainObjects + kContainerObjects + kObjectsPerResource * resources.size();
  BinaryPropertyListWriter list(objects,
                                [&file](const char* bytes, size_t length) { return file.write(bytes, length); });
  Ref root = WriteArchive(list, page, resources);
  if (!list.finish(root) || !file.commit()) return sdk::Error(kPOSIXErrorDomain, file.error() ? file.error() : EIO);
  return std::nullopt;
}

}  // namespace zarvo
