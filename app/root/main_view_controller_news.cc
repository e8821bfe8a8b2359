// What the news feed asks of the root controller (NewsViewHost).
#include "app/root/main_view_controller.h"
#include "titlebar/rows/news_headers.h"
#include "titlebar/title_bar.h"

// Empty when there is no foreground tab.
std::string MainViewController::foregroundPageURL() const {
  return browser_ ? browser_->url().absoluteString() : std::string();
}

// -1 means no start page, which keeps it apart from page 0.
int64_t MainViewController::startPageActivePage() const { return startPage_ ? startPage_->activePage() : -1; }

// Measured for the overview layout by name, not for whichever layout the title bar has now; all
// zero without a main view.
sdk::EdgeInsets MainViewController::newsContentInsets() const {
  return mainView_ ? mainView_->insetsForLayout(TitleBar::nuvexOverviewLayout(), false) : sdk::EdgeInsets{};
}

void MainViewController::showNewsArticleTitleBar() {
  if (mainView_ && mainView_->titleBar()) mainView_->titleBar()->setLayout(TitleBar::nuvexArticleLayout(), true);
}

void MainViewController::newsCountriesAndLanguagesUpdated(bool haveChoice) {
  NewsHeader::shared()->setHaveCountriesAndLanguages(haveChoice);
}

// A missing shared header is skipped.
void MainViewController::updateNewsHeaderStyle() {
  if (std::shared_ptr<NewsHeader> header = NewsHeader::shared()) header->updateStyle();
}
