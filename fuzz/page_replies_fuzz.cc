// What a page answers the browser's scripts, and the file names servers propose: type
// codes and counts, the form link's split, the resource list, and the reduction of a
// proposed name to one file of a folder. No crash; the split's pieces come from the text;
// a reduced name never leaves its folder nor hides, and reducing it again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "browser/webview/page_replies.h"
#include "browser/webview/resource_downloader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  zarvo::IntegerReply(text);
  zarvo::BoolReply(text);
  for (std::string_view method : {"post", "get"}) {
    zarvo::FormLink form = zarvo::SplitFormLink(method, text);
    if (form.link.size() + form.query.size() > text.size()) std::abort();
    if (text.compare(0, form.link.size(), form.link) != 0) std::abort();
    if (method != "post" && (form.link != text || !form.query.empty())) std::abort();
  }
  for (const std::string& resource : zarvo::ResourceTexts(text))
    if (resource.size() > text.size()) std::abort();

  std::string name = zarvo::SafeBaseFileName(text);
  if (name.size() > zarvo::kLargeResourceMaxFileNameLength) std::abort();
  if (!name.empty() && name[0] == '.') std::abort();
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) std::abort();
  }
  if (zarvo::SafeBaseFileName(name) != name) std::abort();
  return 0;
}
