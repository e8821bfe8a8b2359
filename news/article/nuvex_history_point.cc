/*
 * Turns a "nuvex:" URL into an article index and back, and keeps a tab entry's URL and title in
 * step with that index. Setting a URL goes through setIndex, which rebuilds the URL and looks the
 * title up again; initialization reads the index without rewriting the URL. Titles are written
 * through the base class, because this class's own setTitle drops them.
 */
#include "news/article/nuvex_history_point.h"

#include <cctype>
#include <string_view>

#include "runtime/device/nvx_localization.h"

namespace {

// The path's prefix before the index: "/view/".
constexpr size_t kViewPrefixLength = 6;
constexpr uint64_t kIndexLimit = uint64_t(1) << 31;

}  // namespace

NuvexHistoryPoint::NuvexHistoryPoint(std::weak_ptr<NuvexArticleTitleSource> titles) : titles_(std::move(titles)) {}

uint32_t NuvexHistoryPoint::indexFromURL(const sdk::URL& url) {
  std::string path = url.path().value_or(std::string());
  if (path.size() <= kViewPrefixLength) return 0;
  std::string_view rest = std::string_view(path).substr(kViewPrefixLength);
  size_t at = 0;
  while (at < rest.size() && (rest[at] == ' ' || rest[at] == '\t')) ++at;
  if (at < rest.size() && rest[at] == '+') ++at;
  uint64_t value = 0;
  size_t digits = 0;
  for (; at < rest.size() && std::isdigit(static_cast<unsigned char>(rest[at])); ++at, ++digits) {
    value = value * 10 + uint64_t(rest[at] - '0');
    // Checked after each digit, so the value is below 2^31 before the next multiplication and the
    // 64-bit sum cannot wrap however long the number is.
    if (value >= kIndexLimit) return 0;
  }
  return digits ? uint32_t(value) : 0;
}

sdk::URL NuvexHistoryPoint::urlForIndex(uint32_t index) {
  return sdk::URL::URLWithString("nuvex:/view/" + std::to_string(index));
}

void NuvexHistoryPoint::didInitialize() {
  index_ = indexFromURL(url());
  updateTitle();
  page_ = 0;
}

std::shared_ptr<zarvo::HistoryPoint> NuvexHistoryPoint::copy() const {
  auto point = std::make_shared<NuvexHistoryPoint>(titles_);
  copyFieldsTo(*point);
  point->setCanUseContentPosition(canUseContentPosition());
  point->setContentOffset(contentOffset());
  point->setContentZoom(contentZoom());
  point->setInputsState(inputsState());
  // Assigned directly: setIndex would rebuild the URL and look the title up again.
  point->index_ = index_;
  point->page_ = page_;
  return point;
}

void NuvexHistoryPoint::setUrl(const sdk::URL& url) { setIndex(indexFromURL(url)); }

void NuvexHistoryPoint::setIndex(uint32_t index) {
  if (index == index_) return;
  index_ = index;
  HistoryPoint::setUrl(urlForIndex(index));
  updateTitle();
}

void NuvexHistoryPoint::updateTitle() {
  std::shared_ptr<NuvexArticleTitleSource> titles = titles_.lock();
  std::optional<std::string> title = titles ? titles->articleTitleAtIndex(index_) : std::nullopt;
  HistoryPoint::setTitle(title ? *title : NvxLocalization_getString(kNuvexHeadingKey, -1));
}
