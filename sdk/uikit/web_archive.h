// WebArchive: a web-archive file (sdk/uikit/web_archive_format.h) read for showing: the
// document under the URL it came from and the resources it uses, found by their URLs.
// A page engine shows a saved page from it without fetching anything.
//
// Only a document that came from the web (http or https) is shown: a saved page must
// never get the rights of a local file. Resources are found by their absolute URL text
// without its fragment (a request never carries one); when the file lists a URL twice the
// first entry is kept.
//
// Immutable once read: several threads may read one at the same time.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "sdk/foundation/url.h"
#include "sdk/foundation/value.h"

namespace sdk {

class WebArchive {
 public:
  struct Resource {
    std::string data;
    // Printable ASCII only: "application/octet-stream" when the file names none (or names
    // one that could not stand in a header field), no encoding likewise.
    std::string mimeType;
    std::string textEncodingName;
  };

  // Files larger than this are not read.
  static constexpr size_t kMaxFileBytes = size_t(256) << 20;

  // Null, with *why (may be null) saying what is wrong, when the file cannot be read, is no
  // property list, or has no main resource with data and an http or https URL.
  static std::shared_ptr<const WebArchive> read(const std::string& path, std::string* why);
  // The same for a property list already read.
  static std::shared_ptr<const WebArchive> fromPropertyList(const Value& list, std::string* why);

  // Whether a URL names a web-archive file (a file URL with the extension "webarchive").
  static bool isArchiveURL(const URL& url);

  // The document's URL, as the archive gives it.
  const URL& mainURL() const { return mainURL_; }
  const Resource& mainResource() const { return main_; }
  // The document under its URL, else the resource under the URL; null when the archive
  // has neither.
  const Resource* find(const URL& url) const;
  size_t subresourceCount() const { return subresources_.size(); }
  // The text a resource at the URL is found by: its absolute text without the fragment.
  static std::string keyOf(const URL& url);

 private:
  WebArchive() = default;

  URL mainURL_;
  std::string mainKey_;
  Resource main_;
  std::map<std::string, Resource> subresources_;
};

}  // namespace sdk
