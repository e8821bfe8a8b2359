// What the application delegate asks of the areas it brings up and down that live above
// the shell: the tab model, the session, the Speed Dial page, the news view, the local
// video server, theme packages, usage statistics, the analytics glue and the root view
// controller. Each is an interface here; the launch hands the delegate the areas' own
// objects. An area that is not built yet is served by a stand-in of this file (named
// ...StandIn), which does the least its callers rely on and says so in the log.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "sdk/uikit/device.h"
#include "sdk/uikit/view_controller.h"
#include "services/url/typed_address.h"

// The tab model.
class TabsArea {
 public:
  virtual ~TabsArea() = default;
  // A new Speed Dial tab in the foreground.
  virtual void addNewTab() = 0;
  // A new tab in the foreground, private or not, loading the URL ("" for none) for the
  // reason; the callback URL and application name ("" for none) go with the tab.
  virtual void addNewTabWithURL(const std::string& url, bool incognito, int reason, const std::string& callbackURL,
                                const std::string& callbackAppName) = 0;
  // Whether the foreground tab is private.
  virtual bool foregroundTabIsIncognito() = 0;
  // Loads the URL in the foreground tab's browser.
  virtual void loadURLInForegroundTab(const std::string& url, int reason) = 0;
};

// The session kept across starts.
class SessionArea {
 public:
  virtual ~SessionArea() = default;
  // Brings the saved tabs back, or opens one new tab; once, when the root view is ready.
  virtual void restoreState() = 0;
  virtual void enterBackground() = 0;
  virtual void saveState() = 0;
  virtual void invalidateState() = 0;
  virtual void enterForegroundWithIncognito(bool incognito) = 0;
};

// The Speed Dial page, the news view and the local video server, as the application's
// coming and going concerns them.
class SpeedDialArea {
 public:
  virtual ~SpeedDialArea() = default;
  // The favorites and bookmarks are saved (their writes queued).
  virtual void flush() = 0;
  // The application terminates: the favorites and bookmarks are saved and the call
  // returns once they are in their files (or its bound passed, logged), since the process
  // ends without waiting for the stores' threads.
  virtual void saveBeforeExit() = 0;
};
class NewsArea {
 public:
  virtual ~NewsArea() = default;
  virtual void enterBackground() = 0;
  virtual void enterForeground() = 0;
  // The application terminates: what the news engine keeps across launches is written
  // now, since the process ends without tearing the view down.
  virtual void saveState() = 0;
};
class VideoServerArea {
 public:
  virtual ~VideoServerArea() = default;
  virtual void didEnterBackground() = 0;
  virtual void willEnterForeground() = 0;
};

// Theme packages: installs the theme of a ".theme" file (copied to a temporary folder
// first). False when the file is refused, `whyNot` (may be null) then saying why as a
// phrase that follows the file's name ("is no zip archive").
class ThemesArea {
 public:
  virtual ~ThemesArea() = default;
  virtual bool installThemeFromURL(const std::string& url, std::string* whyNot) = 0;
};

// The theme model's packages: the package of a "file" URL, loaded from a copy in a
// temporary folder, goes to ThemeGalleryModel::instance(). A URL that names no file, a
// package that does not load, or one the model does not install (its folder or its
// database failing) is logged (with the file's path), installs nothing and is refused.
class ThemePackages : public ThemesArea {
 public:
  bool installThemeFromURL(const std::string& url, std::string* whyNot) override;
};

// Usage statistics, the analytics glue and the proxy's data counters.
class ReportsArea {
 public:
  virtual ~ReportsArea() = default;
  virtual void startDataCollection() = 0;
  virtual void setupAnalytics() = 0;
  // Clears the compression proxy's byte counters and the count of bytes loaded past it
  // (the end of the first-run flow).
  virtual void clearProxyCounters() = 0;
};

// The root view controller for the device, whether its foreground browser is private,
// and how a refused hand-over is told: an address as the address field tells a typed one,
// anything else in a toast too.
class RootArea {
 public:
  virtual ~RootArea() = default;
  virtual std::shared_ptr<sdk::ViewController> makeRootViewController(sdk::UserInterfaceIdiom idiom) = 0;
  virtual bool browserIsIncognito() = 0;
  // Tells the person why the address another application handed over is not opened.
  virtual void tellRefusal(const zarvo::TypedAddress& address) = 0;
  // Tells the person, in a toast, why something else handed over is refused.
  virtual void tell(const std::string& text) = 0;
};

struct AppAreas {
  std::shared_ptr<TabsArea> tabs;
  std::shared_ptr<SessionArea> session;
  std::shared_ptr<SpeedDialArea> speedDial;
  std::shared_ptr<NewsArea> news;
  std::shared_ptr<VideoServerArea> videoServer;
  std::shared_ptr<ThemesArea> themes;
  std::shared_ptr<ReportsArea> reports;
  std::shared_ptr<RootArea> root;

  // The areas made here (the local video server, the theme packages, the statistics), the
  // tab model when one is given (else its stand-in), the session, which the caller gives
  // (app/tabs), the Speed Dial's stand-in, and no news area and no root area: the Speed
  // Dial page, the news view (app/news) and the root controller (app/root) are the
  // caller's to give.
  static AppAreas standIns(std::shared_ptr<TabsArea> tabs, std::shared_ptr<SessionArea> session);
};
