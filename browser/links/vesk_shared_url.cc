#include "browser/links/vesk_shared_url.h"

namespace zarvo {

namespace {

constexpr char kTitleKey[] = "title=";
constexpr char kURLKey[] = "url=";

}  // namespace

std::shared_ptr<VeskSharedURL> VeskSharedURL::initWithURL(const sdk::URL& url) {
  if (url.scheme() != std::optional<std::string>("share")) return nullptr;
  std::string specifier = url.resourceSpecifier();
  size_t question = specifier.find('?');
  if (question == std::string::npos) return nullptr;
  size_t titleKey = specifier.find(kTitleKey);
  size_t urlKey = specifier.find(kURLKey);
  if (titleKey == std::string::npos || urlKey == std::string::npos) return nullptr;
  size_t titleStart = titleKey + sizeof(kTitleKey) - 1;
  size_t urlStart = urlKey + sizeof(kURLKey) - 1;
  // The first value runs up to the separator before the second key; a first value that
  // would end before it begins ("title=url=...") has no separator and is no share link.
  std::string titleText, urlText;
  if (titleStart < urlStart) {
    if (urlKey < titleStart + 1) return nullptr;
    titleText = specifier.substr(titleStart, urlKey - 1 - titleStart);
    urlText = specifier.substr(urlStart);
  } else {
    if (titleKey < urlStart + 1) return nullptr;
    urlText = specifier.substr(urlStart, titleKey - 1 - urlStart);
    titleText = specifier.substr(titleStart);
  }
  sdk::URL shared = sdk::URL::URLWithString(urlText);
  std::optional<std::string> title = sdk::StringByRemovingPercentEncoding(titleText);
  if (shared.isNull() || !title) return nullptr;
  return std::make_shared<VeskSharedURL>(specifier.substr(0, question), *title, shared);
}

}  // namespace zarvo
