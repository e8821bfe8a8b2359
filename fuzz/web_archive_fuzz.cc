// Web-archive files as the page engine reads them to show a saved page: whatever the file
// holds, the archive read from it answers its own document by its URL, only a web document
// is shown, and every type it hands on stays within one header field.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/value.h"
#include "sdk/uikit/web_archive.h"

namespace {

void CheckResource(const sdk::WebArchive::Resource& resource) {
  for (const std::string* text : {&resource.mimeType, &resource.textEncodingName})
    for (char c : *text)
      if (c < 0x20 || c >= 0x7f) __builtin_trap();
  if (resource.mimeType.empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sdk::Value list;
  if (!sdk::PropertyList::parse(data, size, &list)) return 0;
  std::string why;
  std::shared_ptr<const sdk::WebArchive> archive = sdk::WebArchive::fromPropertyList(list, &why);
  if (!archive) {
    if (why.empty()) __builtin_trap();
    return 0;
  }
  const std::string scheme = sdk::AsciiLowercase(archive->mainURL().scheme().value_or(""));
  if ((scheme != "http" && scheme != "https") || !archive->mainURL().host()) __builtin_trap();
  if (archive->find(archive->mainURL()) != &archive->mainResource()) __builtin_trap();
  CheckResource(archive->mainResource());
  for (const sdk::Value& entry : list["WebSubresources"].array()) {
    const sdk::Value& url = entry["WebResourceURL"];
    if (!url.isString()) continue;
    if (const sdk::WebArchive::Resource* found = archive->find(sdk::URL::URLWithString(url.string())))
      CheckResource(*found);
  }
  return 0;
}
