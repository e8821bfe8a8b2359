#include "app/root/root_stand_ins.h"

#include "sdk/uikit/color.h"
#include "services/shell/first_startup.h"

void RecordNewsRequestsFinishedStandIn() {
  if (std::shared_ptr<FirstStartup> flow = FirstStartup::instance()) flow->done(FirstStartup::kNewsRequestsFinished);
}

InternalPageViewStandIn::InternalPageViewStandIn() : view_(std::make_shared<sdk::View>()) {
  view_->setBackgroundColor(sdk::Color::whiteColor());
}

bool InternalPageViewStandIn::loadPoint(const std::shared_ptr<zarvo::HistoryPoint>&) { return true; }

std::shared_ptr<zarvo::HistoryPoint> InternalPageViewStandIn::allocHistoryPoint() {
  return std::make_shared<NuvexPointStandIn>();
}

bool InternalPageViewStandIn::nativeHistoryPoint(const std::shared_ptr<zarvo::HistoryPoint>& point) {
  return point && point->isNuvex();
}

std::shared_ptr<zarvo::HistoryPoint> InternalPageViewStandIn::convertHistoryPoint(
    const std::shared_ptr<zarvo::HistoryPoint>& point) {
  if (!point || nativeHistoryPoint(point)) return point;
  std::shared_ptr<zarvo::HistoryPoint> converted = allocHistoryPoint();
  converted->initWithPoint(*point);
  return converted;
}
