/*
 * Keeps one tab's view of the start page and carries it through copies and archives. The URL is
 * the only record of which page is shown, and the title is derived from it, so both setPage and
 * decoding refresh the title once the URL is in place. Vertical offsets pass through the same
 * filter on writing and on reading. registerArchiveClass has to run before an archive is decoded,
 * as it ties both class names to this type.
 */
#include "startpage/pager/start_page_point.h"

#include <cmath>
#include <iterator>
#include <limits>

#include "runtime/device/nvx_localization.h"
#include "services/url/url_zarvo.h"

namespace {

// A vertical offset as the archive keeps it: single precision, and 0 for what no float can
// hold (a damaged archive's infinity or NaN, a huge number).
float ArchivedOffset(double value) {
  // The range is checked before the cast, because converting a double beyond float's range is
  // undefined behaviour. So 1e300 gives 0, while 0.1 becomes the nearest float.
  if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) return 0;
  return static_cast<float>(value);
}

// Indexed by page number: 0 history, 1 Speed Dial, 2 news. updateTitle takes its bound from the
// array's size.
constexpr const char* kHeadings[] = {"IDS_HISTORY_HEADING", "IDS_SPEED_DIAL_HEADING", "IDS_NUVEX_HEADING"};

}  // namespace

void StartPagePoint::registerArchiveClass() {
  for (const char* name : {kStartPagePointClassName, kStartPagePointOldClassName})
    zarvo::HistoryPoint::registerClass(name, [] { return std::make_shared<StartPagePoint>(); });
}

StartPagePoint::StartPagePoint(sdk::CGFloat historyTopInset, sdk::CGFloat favoritesTopInset)
    : historyOffset_(sdk::CGPointMake(0, -historyTopInset)), favoritesOffset_(sdk::CGPointMake(0, -favoritesTopInset)) {}

// Fields are carried over one by one, so a field added to the class has to be added here too or
// copies lose it.
std::shared_ptr<zarvo::HistoryPoint> StartPagePoint::copy() const {
  auto point = std::make_shared<StartPagePoint>();
  copyFieldsTo(*point);
  point->setCanUseContentPosition(canUseContentPosition());
  point->setContentOffset(contentOffset());
  point->setContentZoom(contentZoom());
  point->setInputsState(inputsState());
  point->locked_ = locked_;
  point->highlightView_ = highlightView_;
  point->historyOffset_ = historyOffset_;
  point->favoritesOffset_ = favoritesOffset_;
  point->newsOffset_ = newsOffset_;
  return point;
}

void StartPagePoint::encodeWithCoder(sdk::KeyedArchiver& coder) const {
  zarvo::WebViewHistoryPoint::encodeWithCoder(coder);
  coder.encodeDouble(ArchivedOffset(historyOffset_.y), kStartPageHistoryOffsetKey);
  coder.encodeDouble(ArchivedOffset(favoritesOffset_.y), kStartPageFavoritesOffsetKey);
}

// The base class is read first because updateTitle needs the URL. The title is then looked up
// afresh, so it follows the current strings rather than the archived text.
bool StartPagePoint::readFromCoder(const sdk::KeyedUnarchiver& coder) {
  if (!zarvo::WebViewHistoryPoint::readFromCoder(coder)) return false;
  updateTitle();
  historyOffset_ = sdk::CGPointMake(0, ArchivedOffset(coder.decodeDoubleForKey(kStartPageHistoryOffsetKey)));
  favoritesOffset_ = sdk::CGPointMake(0, ArchivedOffset(coder.decodeDoubleForKey(kStartPageFavoritesOffsetKey)));
  return true;
}

int StartPagePoint::page() const { return zarvo::startPageFromURL(url()); }

void StartPagePoint::setPage(int page) {
  setUrl(zarvo::urlWithStartPage(page));
  updateTitle();
}

void StartPagePoint::updateTitle() {
  const int current = page();
  if (current >= 0 && current < static_cast<int>(std::size(kHeadings)))
    setTitle(NvxLocalization_getString(kHeadings[current], -1));
}
