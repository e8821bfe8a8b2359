#include "titlebar/title_bar_layout.h"

#include "sdk/uikit/device.h"
#include "titlebar/header_stand_ins.h"
#include "titlebar/news_headers.h"
#include "titlebar/start_page_buttons.h"
#include "titlebar/title_bar_headers.h"

namespace {

bool IsPhone() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Phone; }

// Everything the layouts make once: the layouts themselves and the rows several of them
// share.
struct Shared {
  std::shared_ptr<StatusHeader> status;
  std::shared_ptr<TabStripHeader> tabs;
  std::shared_ptr<sdk::View> omniField;
  std::shared_ptr<sdk::View> startPageButtons;
  std::shared_ptr<sdk::View> news;
  std::unique_ptr<TitleBarLayoutFindInPage> findInPage;
  std::unique_ptr<TitleBarLayoutWebPage> webPage;
  std::unique_ptr<TitleBarLayoutStartPage> startPage;
  std::unique_ptr<TitleBarLayoutNuvexOverview> nuvexOverview;
  std::unique_ptr<TitleBarLayoutNuvexArticle> nuvexArticle;
};

Shared& Made() {
  static Shared* shared = new Shared();
  return *shared;
}

template <typename T>
T* Once(std::unique_ptr<T>& slot) {
  if (!slot) slot.reset(new T());
  return slot.get();
}

TitleBarLayout::OmniFieldHeaderMaker& OmniFieldMaker() {
  static TitleBarLayout::OmniFieldHeaderMaker maker = nullptr;
  return maker;
}

TitleBarLayout::FindInPageHeaderMaker& FindInPageMaker() {
  static TitleBarLayout::FindInPageHeaderMaker maker = nullptr;
  return maker;
}

HeaderList Rows(std::initializer_list<std::shared_ptr<sdk::View>> rows) {
  HeaderList out;
  for (const auto& row : rows)
    if (row) out.push_back(row);
  return out;
}

}  // namespace

// --- TitleBarLayout ---

HeaderList TitleBarLayout::headersWhenMinimized(bool, bool, bool) { return {}; }

sdk::CGFloat TitleBarLayout::heightWhenMinimized(bool minimized, bool landscape, bool editMode) {
  sdk::CGFloat height = 0;
  for (const auto& row : headersWhenMinimized(minimized, landscape, editMode)) {
    Header* header = AsHeader(row.get());
    const sdk::EdgeInsets insets = header ? header->headerInsets() : sdk::EdgeInsetsZero;
    height += row->frame().size.height + insets.top + insets.bottom;
  }
  return height + bottomInset();
}

sdk::CGFloat TitleBarLayout::heightDeltaWhenLandscape(bool landscape) {
  return heightWhenMinimized(false, landscape, false) - heightWhenMinimized(true, landscape, false);
}

bool TitleBarLayout::bottomBarVisibleWhenMinimized(bool, bool) { return true; }

sdk::CGFloat TitleBarLayout::bottomInset() const { return IsPhone() ? 4.0 : 0.0; }

std::shared_ptr<StatusHeader> TitleBarLayout::statusHeader() {
  Shared& made = Made();
  if (!made.status) made.status = std::make_shared<StatusHeader>();
  return made.status;
}

std::shared_ptr<TabStripHeader> TitleBarLayout::tabsHeader() {
  if (IsPhone()) return nullptr;
  Shared& made = Made();
  if (!made.tabs) made.tabs = std::make_shared<TabStripHeader>();
  return made.tabs;
}

void TitleBarLayout::resetForTesting() {
  Made() = Shared();
  StartPageButtons_iPhone::resetForTesting();
  NewsHeader::resetForTesting();
}

void TitleBarLayout::setOmniFieldHeaderMaker(OmniFieldHeaderMaker maker) { OmniFieldMaker() = maker; }

void TitleBarLayout::setFindInPageHeaderMaker(FindInPageHeaderMaker maker) { FindInPageMaker() = maker; }

// --- Find in page ---

TitleBarLayoutFindInPage* TitleBarLayoutFindInPage::instance() { return Once(Made().findInPage); }

TitleBarLayoutFindInPage::TitleBarLayoutFindInPage()
    : findInPageHeader_(FindInPageMaker() ? FindInPageMaker()() : HeaderStandIn::findInPageHeader()) {}

HeaderList TitleBarLayoutFindInPage::headersWhenMinimized(bool, bool, bool) {
  if (IsPhone()) return Rows({statusHeader(), findInPageHeader_});
  return Rows({statusHeader(), tabsHeader(), findInPageHeader_});
}

// --- Web page ---

TitleBarLayoutWebPage* TitleBarLayoutWebPage::instance() { return Once(Made().webPage); }

TitleBarLayoutWebPage::TitleBarLayoutWebPage() : webpageTitleHeader_(std::make_shared<WebpageTitleHeader>()) {
  Shared& made = Made();
  if (!made.omniField) made.omniField = OmniFieldMaker() ? OmniFieldMaker()() : HeaderStandIn::omniFieldHeader();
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
  rows.push_back(minimized ? std::static_pointer_cast<sdk::View>(webpageTitleHeader_) : omniFieldHeader_);
  return rows;
}

bool TitleBarLayoutWebPage::bottomBarVisibleWhenMinimized(bool minimized, bool landscape) {
  return !(minimized && landscape);
}

// --- Start page ---

TitleBarLayoutStartPage* TitleBarLayoutStartPage::instance() { return Once(Made().startPage); }

std::shared_ptr<sdk::View> TitleBarLayoutStartPage::startPageButtonsHeader() const {
  Shared& made = Made();
  if (!made.startPageButtons) made.startPageButtons = StartPageButtons_iPhone::instance();
  return made.startPageButtons;
}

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

TitleBarLayoutNuvexArticle::TitleBarLayoutNuvexArticle()
    : newsHeader_(NewsArticleHeader::create(sdk::CGRectMake(0, 0, 0, NewsHeader::kHeight))) {}

HeaderList TitleBarLayoutNuvexArticle::headersWhenMinimized(bool, bool, bool) {
  return Rows({statusHeader(), newsHeader_});
}
