#include "sdk/uikit/activity.h"

namespace sdk {

void Activity::activityDidFinish(bool completed) {
  // A copy: the handler may replace itself or release the activity.
  if (auto handler = finishHandler_) handler(completed);
}

}  // namespace sdk
