#include "browser/content/content_browser_view.h"

#include "sdk/foundation/app_home.h"

std::string ContentBrowserView::savePageDirectoryPath() { return sdk::AppHome::documents() + "/savedpages"; }
