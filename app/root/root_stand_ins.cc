#include "app/root/root_stand_ins.h"

#include "sdk/uikit/color.h"
#include "services/shell/first_startup.h"

void RecordNewsRequestsFinishedStandIn() {
  if (std::shared_ptr<FirstStartup> flow = FirstStartup::instance()) flow->done(FirstStartup::kNewsRequestsFinished);
}

InternalPageViewStandIn::InternalPageViewStandIn(bool startPage)
    : startPage_(startPage), view_(std::make_shared<sdk::View>()) {
  view_->setBackgroundColor(sdk::Color::whiteColor());
}

bool InternalPageViewStandIn::loadPoint(const std::shared_ptr<zarvo::HistoryPoint>&) { return true; }

std::shared_ptr<zarvo::HistoryPoint> InternalPageViewStandIn::allocHistoryPoint() {
  if (startPage_) return std::make_shared<StartPagePointStandIn>();
  return std::make_shared<NuvexPointStandIn>();
}

bool InternalPageViewStandIn::nativeHistoryPoint(const std::shared_ptr<zarvo::HistoryPoint>& point) {
  return point && (startPage_ ? point->isStartPage() : point->isNuvex());
}

std::shared_ptr<zarvo::HistoryPoint> InternalPageViewStandIn::convertHistoryPoint(
    const std::shared_ptr<zarvo::HistoryPoint>& point) {
  if (!point || nativeHistoryPoint(point)) return point;
  std::shared_ptr<zarvo::HistoryPoint> converted = allocHistoryPoint();
  converted->initWithPoint(*point);
  return converted;
}

void StartPageViewStandIn::registerPointClass() {
  zarvo::HistoryPoint::registerClass(StartPagePointStandIn::kClassName,
                                     [] { return std::make_shared<StartPagePointStandIn>(); });
}

void StartPageViewStandIn::setSpeedDial(std::shared_ptr<sdk::View> grid) {
  if (!grid) return;
  grid->setFrame(view()->bounds());
  grid->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  view()->addSubview(std::move(grid));
}

bool StartPageViewStandIn::loadPoint(const std::shared_ptr<zarvo::HistoryPoint>& point) {
  if (!point) return false;
  const std::string text = point->url().absoluteString();
  static const char* const kPages[] = {"?history", "?favorites", "?news"};
  for (int page = 0; page < 3; ++page)
    if (text.ends_with(kPages[page])) activePage_ = page;
  return true;
}
