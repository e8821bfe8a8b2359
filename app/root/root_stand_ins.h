// MINIMAL STAND-INS for what the root controller and the content hosts show or ask that
// is not built yet, each to be replaced by its own area's class:
// - RecordNewsRequestsFinishedStandIn: what the news engine tells the first-run flow.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/root/root_commands.h"
#include "browser/content/content_host_services.h"
#include "browser/model/common_web_browser.h"
#include "browser/model/history_point.h"
#include "sdk/foundation/url.h"
#include "sdk/uikit/view.h"

// NEWS STAND-IN: the news engine, made with the start page, tells the first-run flow when
// its first requests have all ended; until it exists the start page's set-up records that
// step as done, so that the flow ends once the check for pushed content has run.
void RecordNewsRequestsFinishedStandIn();
