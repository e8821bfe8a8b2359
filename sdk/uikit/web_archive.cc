/*
 * Turns a saved page into an object that answers lookups by URL. A file is loaded as a property
 * list, which is then checked and copied in one pass: an unusable main resource, or one not from
 * http or https, refuses the whole archive, while an unusable subresource is merely skipped.
 * Stored and requested URLs both go through keyOf, so the two sides drop the fragment alike.
 */
#include "sdk/uikit/web_archive.h"

#include <algorithm>
#include <cctype>

#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/file_util.h"
#include "sdk/uikit/web_archive_format.h"

namespace sdk {
namespace {

namespace format = web_archive_format;

bool IsWeb(const URL& url) {
  std::string scheme = AsciiLowercase(url.scheme().value_or(""));
  return (scheme == "http" || scheme == "https") && url.host();
}

// A type or character set name as it may stand in a header field: printable ASCII, no
// line break that would end the field early.
std::string Token(const Value& value) {
  // Empty stands for both absent and refused, and the caller picks the fallback. Bytes from 0x80
  // up fail the test below whether char is signed (they are negative) or unsigned (they are above
  // 0x7e).
  if (!value.isString() || value.string().size() > 200) return "";
  const std::string& text = value.string();
  bool printable = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
  return printable ? text : "";
}

// A resource dictionary's bytes and types; false when it has no data or no URL.
bool ReadResource(const Value& entry, URL* url, WebArchive::Resource* out) {
  if (!entry.isDictionary()) return false;
  const Value& data = entry[format::kResourceDataKey];
  const Value& text = entry[format::kResourceURLKey];
  if (data.type() != Value::Type::kData || !text.isString()) return false;
  *url = URL::URLWithString(text.string());
  if (url->isNull()) return false;
  out->data.assign(data.data().begin(), data.data().end());
  out->mimeType = Token(entry[format::kResourceMIMETypeKey]);
  if (out->mimeType.empty()) out->mimeType = "application/octet-stream";
  out->textEncodingName = Token(entry[format::kResourceTextEncodingNameKey]);
  return true;
}

void Fail(std::string* why, const char* reason) {
  if (why) *why = reason;
}

}  // namespace

std::string WebArchive::keyOf(const URL& url) {
  std::string text = url.absoluteString();
  return text.substr(0, text.find('#'));
}

bool WebArchive::isArchiveURL(const URL& url) { return url.isFileURL() && url.pathExtension() == format::kExtension; }

std::shared_ptr<const WebArchive> WebArchive::read(const std::string& path, std::string* why) {
  Value list;
  std::string reason;
  if (PropertyList::load(path, kMaxFileBytes, &list, &reason) != FileData::Status::kRead) {
    // A load can fail with no reason given; the fallback keeps the message from being empty.
    if (why) *why = reason.empty() ? "cannot be read" : reason;
    return nullptr;
  }
  return fromPropertyList(list, why);
}

std::shared_ptr<const WebArchive> WebArchive::fromPropertyList(const Value& list, std::string* why) {
  if (!list.isDictionary()) {
    Fail(why, "is no web archive");
    return nullptr;
  }
  // The constructor is private, so make_shared could not call it.
  std::shared_ptr<WebArchive> archive(new WebArchive());
  if (!ReadResource(list[format::kMainResourceKey], &archive->mainURL_, &archive->main_)) {
    Fail(why, "has no document");
    return nullptr;
  }
  if (!IsWeb(archive->mainURL_)) {
    Fail(why, "holds a document that did not come from the web");
    return nullptr;
  }
  archive->mainKey_ = keyOf(archive->mainURL_);
  for (const Value& entry : list[format::kSubresourcesKey].array()) {
    URL url;
    Resource resource;
    if (!ReadResource(entry, &url, &resource)) continue;
    // emplace leaves an existing key alone, which is what makes the first of two entries win.
    archive->subresources_.emplace(keyOf(url), std::move(resource));
  }
  return archive;
}

const WebArchive::Resource* WebArchive::find(const URL& url) const {
  std::string key = keyOf(url);
  // The document is compared first, so a subresource listed under the same key is not returned.
  if (key == mainKey_) return &main_;
  auto it = subresources_.find(key);
  return it == subresources_.end() ? nullptr : &it->second;
}

}  // namespace sdk
