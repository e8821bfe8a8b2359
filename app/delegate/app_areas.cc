#include "app/delegate/app_areas.h"

#include "app/statistics/analytics_integration.h"
#include "app/statistics/statistics.h"
#include "net/kesto/kesto_url_protocol.h"
#include "net/kesto/video/kesto_video_server.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/url.h"
#include "toolkit/themes/installable_theme.h"
#include "toolkit/themes/theme_gallery_model.h"

namespace {

// No tab model yet: nothing opens; a hand-over is logged (without its address, which is
// the user's browsing).
class TabsStandIn : public TabsArea {
 public:
  void addNewTab() override { sdk::Log::write("Tabs stand-in: no tab model yet: a new tab is not opened"); }
  void addNewTabWithURL(const std::string&, bool incognito, int reason, const std::string&,
                        const std::string&) override {
    sdk::Log::write("Tabs stand-in: no tab model yet: a new %stab for reason %d is not opened",
                    incognito ? "private " : "", reason);
  }
  bool foregroundTabIsIncognito() override { return false; }
  void loadURLInForegroundTab(const std::string&, int reason) override {
    sdk::Log::write("Tabs stand-in: no tab model yet: a load for reason %d is not made", reason);
  }
};

// No Speed Dial page yet: no grid, no favorites to write (said in the log).
class SpeedDialStandIn : public SpeedDialArea {
 public:
  void flush() override { sdk::Log::write("Speed Dial stand-in: no Speed Dial page yet: no favorites are written"); }
  void saveBeforeExit() override { flush(); }
};

// The local video server: its socket closes in the background and opens again on return
// (nothing while no server has been registered).
class VideoServer : public VideoServerArea {
 public:
  void didEnterBackground() override { zarvo::KestoVideoServer::didEnterBackground(); }
  void willEnterForeground() override { zarvo::KestoVideoServer::willEnterForeground(); }
};

// The usage statistics and the analytics glue; the proxy's counters are the proxy's
// totals and the count of bytes loaded past it, cleared together.
class Reports : public ReportsArea {
 public:
  void startDataCollection() override { Statistics::startDataCollection(); }
  void setupAnalytics() override { AnalyticsIntegration::setupInstance(); }
  void clearProxyCounters() override { zarvo::KestoURLProtocol::clearCounters(); }
};

}  // namespace

bool ThemePackages::installThemeFromURL(const std::string& url, std::string* whyNot) {
  const sdk::URL parsed = sdk::URL::URLWithString(url);
  const std::optional<std::string> path = parsed.isFileURL() ? parsed.path() : std::nullopt;
  if (!path || path->empty()) {
    sdk::Log::write("Themes: a theme package is handed over only as a file; nothing is installed");
    if (whyNot) *whyNot = "is no file";
    return false;
  }
  // A copy: the application that handed the file over may remove it before the theme is
  // installed.
  std::shared_ptr<themes::InstallableTheme> theme = themes::InstallableTheme::loadThemeFromURL(*path, true, whyNot);
  return theme && ThemeGalleryModel::instance()->installTheme(theme, whyNot);
}

AppAreas AppAreas::standIns(std::shared_ptr<TabsArea> tabs, std::shared_ptr<SessionArea> session) {
  if (!tabs) tabs = std::make_shared<TabsStandIn>();
  return {tabs,
          session,
          std::make_shared<SpeedDialStandIn>(),
          nullptr,
          std::make_shared<VideoServer>(),
          std::make_shared<ThemePackages>(),
          std::make_shared<Reports>(),
          nullptr};
}
