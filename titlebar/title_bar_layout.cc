/*
 * Picks the bar's rows for each kind of page from the minimized, landscape and edit-mode flags,
 * with the device idiom deciding between phone and tablet sets. Layouts are made on first request
 * and kept in one process-wide store beside the address field, the start-page buttons and the news
 * row, so layouts that show the same row hand out the same object. The start page builds on the
 * web page and the news overview on the start page, and on the tablet both use the web page's
 * rows. No layout remembers the bar's state; the caller passes it in each time.
 */
#include "titlebar/title_bar_layout.h"

#include "sdk/uikit/device.h"
#include "titlebar/addressfield/find_in_page.h"
#include "titlebar/addressheader/omni_field_header.h"
#include "titlebar/rows/news_headers.h"
#include "titlebar/rows/start_page_buttons.h"
#include "titlebar/rows/title_bar_headers.h"
#include "titlebar/title_bar.h"

namespace {

bool IsPhone() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Phone; }

// Everything the layouts make once: the layouts themselves and the rows several of them
// share (the status and tab-strip rows are the base's, titlebar/rows/header_bar.cc).
struct Shared {
  std::shared_ptr<OmniFieldHeader> omniField;
  std::shared_ptr<sdk::View> startPageButtons;
  std::shared_ptr<sdk::View> news;
  std::unique_ptr<TitleBarLayoutFindInPage> findInPage;
  std::unique_ptr<TitleBarLayoutWebPage> webPage;
  std::unique_ptr<TitleBarLayoutStartPage> startPage;
  std::unique_ptr<TitleBarLayoutNuvexOverview> nuvexOverview;
  std::unique_ptr<TitleBarLayoutNuvexArticle> nuvexArticle;
};

// Allocated with new and never deleted, so the store is not torn down at process exit.
Shared& Made() {
  static Shared* shared = new Shared();
  return *shared;
}

// The slot stays empty until T's constructor returns, so a constructor that asked for its own
// instance() would recurse without end.
template <typename T>
T* Once(std::unique_ptr<T>& slot) {
  if (!slot) slot.reset(new T());
  return slot.get();
}

// Leaves out null rows, such as the tab-strip row on the phone.
HeaderList Rows(std::initializer_list<std::shared_ptr<sdk::View>> rows) {
  HeaderList out;
  for (const auto& row : rows)
    if (row) out.push_back(row);
  return out;
}

}  // namespace

// Replacing the store destroys the layouts, so layout pointers obtained earlier dangle afterwards.
void ResetTitleBarLayoutsForTesting() {
  Made() = Shared();
  TitleBarLayout::resetSharedRowsForTesting();
  OmniFieldHeader::resetForTesting();
  StartPageButtons_iPhone::resetForTesting();
  NewsHeader::resetForTesting();
}

// --- Find in page ---

TitleBarLayoutFindInPage* TitleBarLayoutFindInPage::instance() { return Once(Made().findInPage); }

TitleBarLayoutFindInPage::TitleBarLayoutFindInPage()
    : findInPageHeader_(FindInPageHeader::create(&TitleBar::layoutForURL)) {}

HeaderList TitleBarLayoutFindInPage::headersWhenMinimized(bool, bool, bool) {
  if (IsPhone()) return Rows({statusHeader(), findInPageHeader_});
  return Rows({statusHeader(), tabsHeader(), findInPageHeader_});
}

// --- Web page ---

TitleBarLayoutWebPage* TitleBarLayoutWebPage::instance() { return Once(Made().webPage); }

// Runs for the derived layouts too: each gets a page-title row of its own, while the address field
// comes from the store.
TitleBarLayoutWebPage::TitleBarLayoutWebPage() : webpageTitleHeader_(std::make_shared<WebpageTitleHeader>()) {
  Shared& made = Made();
  if (!made.omniField) made.omniField = OmniFieldHeader::instance();
  omniFieldHeader_ = made.omniField;
}

HeaderList TitleBarLayoutWebPage::tabletHeaders(bool editMode) {
  if (editMode) return Rows({omniFieldHeader_});
  return Rows({statusHeader(), tabsHeader(), omniFieldHeader_});
}

HeaderList TitleBarLayoutWebPage::headersWhenMinimized(bool minimized, bool landscape, bool editMode) {
  if (!IsPhone()) return tabletHeaders(editMode);
  HeaderList rows;
  if (!(minimized && landscape)) rows.push_back(statusHeader());
  // The cast gives both arms of the conditional the same type.
  rows.push_back(minimized ? std::static_pointer_cast<sdk::View>(webpageTitleHeader_) : omniFieldHeader_);
  return rows;
}

bool TitleBarLayoutWebPage::bottomBarVisibleWhenMinimized(bool minimized, bool landscape) {
  return !(minimized && landscape);
}

// --- Start page ---

TitleBarLayoutStartPage* TitleBarLayoutStartPage::instance() { return Once(Made().startPage); }

// Made when first asked for, not in a constructor: the tablet's row lists return before reaching
// it.
std::shared_ptr<sdk::View> TitleBarLayoutStartPage::startPageButtonsHeader() const {
  Shared& made = Made();
  if (!made.startPageButtons) made.startPageButtons = StartPageButtons_iPhone::instance();
  return made.startPageButtons;
}

// On the phone, minimized, landscape and editing together leave an empty list.
HeaderList TitleBarLayoutStartPage::headersWhenMinimized(bool minimized, bool landscape, bool editMode) {
  if (!IsPhone()) return tabletHeaders(editMode);
  HeaderList rows;
  if (!(minimized && landscape)) rows.push_back(statusHeader());
  if (!minimized) rows.push_back(omniFieldHeader());
  if (!editMode) rows.push_back(startPageButtonsHeader());
  return rows;
}

// --- News overview ---

TitleBarLayoutNuvexOverview* TitleBarLayoutNuvexOverview::instance() { return Once(Made().nuvexOverview); }

TitleBarLayoutNuvexOverview::TitleBarLayoutNuvexOverview() {
  Shared& made = Made();
  if (!made.news) made.news = NewsHeader::shared();
  newsHeader_ = made.news;
}

// On the phone minimizing removes the news row alone; landscape and edit mode change nothing.
HeaderList TitleBarLayoutNuvexOverview::headersWhenMinimized(bool minimized, bool, bool editMode) {
  if (!IsPhone()) return tabletHeaders(editMode);
  HeaderList rows{statusHeader(), startPageButtonsHeader()};
  if (!minimized) rows.push_back(newsHeader_);
  return rows;
}

bool TitleBarLayoutNuvexOverview::bottomBarVisibleWhenMinimized(bool minimized, bool landscape) {
  return !(minimized && landscape);
}

// --- News article ---

TitleBarLayoutNuvexArticle* TitleBarLayoutNuvexArticle::instance() { return Once(Made().nuvexArticle); }

// The overview goes in as a function, so no overview layout has to exist yet.
TitleBarLayoutNuvexArticle::TitleBarLayoutNuvexArticle()
    : newsHeader_(
          NewsArticleHeader::create(sdk::CGRectMake(0, 0, 0, NewsHeader::kHeight), &TitleBar::nuvexOverviewLayout)) {}

HeaderList TitleBarLayoutNuvexArticle::headersWhenMinimized(bool, bool, bool) {
  return Rows({statusHeader(), newsHeader_});
}
