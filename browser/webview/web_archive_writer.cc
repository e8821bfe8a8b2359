#include "browser/webview/web_archive_writer.h"

#include <cerrno>

#include <plist/plist.h>

#include "browser/webview/resource_downloader.h"
#include "sdk/foundation/file_util.h"
#include "sdk/uikit/web_archive_format.h"

namespace zarvo {
namespace {

namespace format = web_archive_format;

plist_t Data(const std::string& bytes) { return plist_new_data(bytes.data(), bytes.size()); }

// libplist refuses strings that are not UTF-8 on writing; a page's text always is, a
// fetched URL's text too (it is a URL's absolute text).
plist_t String(const std::string& text) { return plist_new_string(text.c_str()); }

// The archive's tree, each resource's bytes moved in as it is added.
plist_t ArchiveTree(const WebArchivePage& page, std::vector<WebArchiveResource>& resources) {
  plist_t root = plist_new_dict();
  plist_t main = plist_new_dict();
  plist_dict_set_item(main, format::kResourceDataKey, Data(page.html));
  plist_dict_set_item(main, format::kResourceFrameNameKey, String(""));
  plist_dict_set_item(main, format::kResourceMIMETypeKey, String("text/html"));
  plist_dict_set_item(main, format::kResourceTextEncodingNameKey, String("UTF-8"));
  plist_dict_set_item(main, format::kResourceURLKey, String(page.url));
  plist_dict_set_item(main, kWebResourceTitleKey, String(page.title));
  plist_dict_set_item(root, format::kMainResourceKey, main);
  plist_t subresources = plist_new_array();
  for (WebArchiveResource& resource : resources) {
    plist_t entry = plist_new_dict();
    plist_dict_set_item(entry, format::kResourceDataKey, Data(resource.data));
    std::string().swap(resource.data);
    plist_dict_set_item(entry, format::kResourceMIMETypeKey, String(resource.mimeType));
    plist_dict_set_item(entry, format::kResourceURLKey, String(resource.url));
    plist_array_append_item(subresources, entry);
  }
  plist_dict_set_item(root, format::kSubresourcesKey, subresources);
  return root;
}

// The binary property list of the tree, which goes before the bytes are handed on (so the
// page is held twice at most, never three times).
struct BinaryList {
  char* bytes = nullptr;
  uint32_t length = 0;
  ~BinaryList() {
    if (bytes) plist_to_bin_free(bytes);
  }
};

void Serialize(plist_t root, BinaryList* out) {
  plist_to_bin(root, &out->bytes, &out->length);
  plist_free(root);
}

}  // namespace

std::string WebArchiveBytes(const WebArchivePage& page, std::vector<WebArchiveResource>& resources) {
  BinaryList list;
  Serialize(ArchiveTree(page, resources), &list);
  return list.bytes ? std::string(list.bytes, list.length) : std::string();
}

std::optional<sdk::Error> WriteWebArchive(const std::string& path, const WebArchivePage& page,
                                          std::vector<WebArchiveResource>& resources) {
  BinaryList list;
  Serialize(ArchiveTree(page, resources), &list);
  if (!list.bytes || list.length == 0) return sdk::Error(kPOSIXErrorDomain, EINVAL);
  errno = 0;
  if (!sdk::FileData::writeAtomically(path, list.bytes, list.length, 0600))
    return sdk::Error(kPOSIXErrorDomain, errno ? errno : EIO);
  return std::nullopt;
}

}  // namespace zarvo
