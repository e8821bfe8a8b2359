/*
 * Marks the news step of the first-run flow as done, if a flow exists.
 */
#include "app/root/root_stand_ins.h"

#include "services/shell/first_startup.h"

void RecordNewsRequestsFinishedStandIn() {
  if (std::shared_ptr<FirstStartup> flow = FirstStartup::instance()) flow->done(FirstStartup::kNewsRequestsFinished);
}
