/*
 * Gives the tab tests page hosts, a host factory and a root view that note what they are asked to
 * do instead of doing it. InstallRecordingHosts puts a factory and a root view in place for the
 * next Tabs, and the factory keeps every host it makes, so a test can inspect a page even after
 * its tab is closed. Recorded calls are text lines with their arguments, kept beside plain fields
 * that hold the latest state. TabNotificationRecorder does the same for tab notifications, writing
 * each tab as the label a test gave it.
 */
#include "tabs/testing/recording_hosts.h"

#include <cmath>
#include <cstdio>

#include "sdk/graphics/cg_color.h"
#include "sdk/graphics/cg_context.h"
#include "sdk/uikit/graphics_context.h"
#include "services/shell/notification.h"
#include "tabs/tabs.h"

namespace tabs_testing {

RecordingContentHost::RecordingContentHost(bool incognito, bool varkMode)
    : incognito(incognito), varkMode(varkMode), view_(std::make_shared<sdk::View>()) {}

void RecordingContentHost::loadURL(const sdk::URL& url, int reason) {
  calls.push_back("loadURL " + url.absoluteString() + " " + std::to_string(reason));
  currentURL = url;
  startPage = false;
}

// The page number goes only into the recorded line; the URL is the same whichever page is asked
// for.
void RecordingContentHost::openStartPage(int page) {
  calls.push_back("openStartPage " + std::to_string(page));
  currentURL = sdk::URL::URLWithString("zarvo:startpage?favorites");
  startPage = true;
}

void RecordingContentHost::setActive(bool active) {
  calls.push_back(std::string("setActive ") + (active ? "1" : "0"));
  // Activation resumes a suspended page, but deactivation does not suspend one: that takes a call
  // of suspend().
  if (active) suspended = false;
}

void RecordingContentHost::suspend() {
  calls.push_back("suspend");
  suspended = true;
}

void RecordingContentHost::shutdown() {
  calls.push_back("shutdown");
  shutDown = true;
}

void RecordingContentHost::setFrame(const sdk::CGRect& frame) {
  char line[96];
  // %g drops trailing zeros, so a frame at 0,20 of 320 by 480.5 is recorded as "setFrame 0,20
  // 320x480.5". Expected lines in tests must be written in that form.
  std::snprintf(line, sizeof line, "setFrame %g,%g %gx%g", frame.origin.x, frame.origin.y, frame.size.width,
                frame.size.height);
  calls.push_back(line);
  hostFrame = frame;
}

void RecordingContentHost::setContentInset(const sdk::EdgeInsets& insets) {
  char line[96];
  std::snprintf(line, sizeof line, "setContentInset %g,%g,%g,%g", insets.top, insets.left, insets.bottom, insets.right);
  calls.push_back(line);
  pageInset = insets;
}

void RecordingContentHost::setScrollsToTop(bool scrollsToTop) {
  calls.push_back(std::string("setScrollsToTop ") + (scrollsToTop ? "1" : "0"));
}

// Returns an image filled with captureColor in place of a real page capture. The call is recorded
// before anything can fail, so a capture that returns null is listed too.
std::shared_ptr<sdk::Image> RecordingContentHost::captureImage(const sdk::CGRect& rect, const sdk::CGRect& frame,
                                                               double scale, const std::shared_ptr<sdk::Color>&) {
  char line[160];
  std::snprintf(line, sizeof line, "captureImage %g,%g %gx%g in %g,%g %gx%g scale %g", rect.origin.x, rect.origin.y,
                rect.size.width, rect.size.height, frame.origin.x, frame.origin.y, frame.size.width, frame.size.height,
                scale);
  calls.push_back(line);
  // The size in whole pixels, rounded down: 100.3 by 50 points at scale 2 gives 200 by 100. A rect
  // that comes to less than one pixel in either direction yields no image.
  const sdk::CGSize size = sdk::CGSizeMake(std::floor(rect.size.width * scale), std::floor(rect.size.height * scale));
  if (!captureColor || size.width <= 0 || size.height <= 0) return nullptr;
  // The scale is 1 because the size is already in pixels; passing the scale again would apply it
  // twice.
  sdk::GraphicsBeginImageContextWithOptions(size, true, 1);
  sdk::CGContextRef context = sdk::GraphicsGetCurrentContext();
  sdk::CGColorRef color = captureColor->createCGColor();
  sdk::CGContextSetFillColorWithColor(context, color);
  sdk::CGContextFillRect(context, sdk::CGRectMake(0, 0, size.width, size.height));
  // createCGColor hands over a reference that the caller must release.
  sdk::CGColorRelease(color);
  std::shared_ptr<sdk::Image> image = sdk::GraphicsGetImageFromCurrentImageContext();
  sdk::GraphicsEndImageContext();
  return image;
}

// Answers at once, or queues the answer while holdFindAnswers is set. The value comes as a pointer
// to a field of this host, so a held answer reads it on release: if findCount is 3 at the call and
// 5 at the release, the completion gets 5. Without a completion nothing is queued.
void RecordingContentHost::answerFind(FindAnswer completion, const int* value) {
  if (!completion) return;
  if (!holdFindAnswers) return completion(*value);
  heldFinds_.push_back([completion, value] { completion(*value); });
}

void RecordingContentHost::answerHeldFinds() {
  // The list is moved out before any answer runs, because a completion may start another find and
  // append to heldFinds_ during the loop. Such a find waits for the next call.
  std::vector<std::function<void()>> held = std::move(heldFinds_);
  heldFinds_.clear();
  for (auto& answer : held) answer();
}

void RecordingContentHost::findInPage(const std::string& query, int minResults, FindAnswer completion) {
  calls.push_back("findInPage " + query + " " + std::to_string(minResults));
  answerFind(std::move(completion), &findCount);
}

void RecordingContentHost::findInPageCount(FindAnswer completion) {
  calls.push_back("findInPageCount");
  answerFind(std::move(completion), &findCount);
}

// Answers with findIndex as the test set it; neither next nor previous moves it.
void RecordingContentHost::findInPageNext(FindAnswer completion) {
  calls.push_back("findInPageNext");
  answerFind(std::move(completion), &findIndex);
}

void RecordingContentHost::findInPagePrevious(FindAnswer completion) {
  calls.push_back("findInPagePrevious");
  answerFind(std::move(completion), &findIndex);
}

void RecordingContentHost::findInPageClear() { calls.push_back("findInPageClear"); }

// The keys must match those initWithCoder reads. varkMode, the callback and the history are not
// written, so a restored host comes back without them.
void RecordingContentHost::encodeWithCoder(sdk::KeyedArchiver& coder) const {
  coder.encodeObject(currentURL, "url");
  coder.encodeObject(sdk::Value(pageTitle), "title");
  coder.encodeBool(incognito, "incognito");
  coder.encodeBool(startPage, "startPage");
}

// rfind from position 0 can match only at the very start of a line, so text further in does not
// count. An empty prefix returns every call.
std::vector<std::string> RecordingContentHost::callsStartingWith(const std::string& prefix) const {
  std::vector<std::string> matching;
  for (const std::string& call : calls)
    if (call.rfind(prefix, 0) == 0) matching.push_back(call);
  return matching;
}

std::shared_ptr<TabContentHost> RecordingHostFactory::create(bool incognito, bool varkMode) {
  made.push_back(std::make_shared<RecordingContentHost>(incognito, varkMode));
  return made.back();
}

std::shared_ptr<TabContentHost> RecordingHostFactory::create(bool incognito, bool varkMode, const sdk::URL& callbackURL,
                                                             const std::string& callbackAppName) {
  // The plain create appends the new host to made, so made.back() is the one to complete with the
  // extra fields.
  create(incognito, varkMode);
  made.back()->callbackURL = callbackURL;
  made.back()->callbackAppName = callbackAppName;
  return made.back();
}

std::shared_ptr<TabContentHost> RecordingHostFactory::create(bool incognito, bool varkMode,
                                                             std::shared_ptr<zarvo::History> history) {
  create(incognito, varkMode);
  made.back()->history = std::move(history);
  return made.back();
}

std::shared_ptr<TabContentHost> RecordingHostFactory::initWithCoder(const sdk::KeyedUnarchiver& coder) {
  // An archive of another class, or one without a URL, gives null and adds nothing to made.
  if (coder.className() != RecordingContentHost::kClassName) return nullptr;
  sdk::URL url = coder.decodeObjectOfClass<sdk::URL>("url");
  if (url.isNull()) return nullptr;
  auto host = std::make_shared<RecordingContentHost>(coder.decodeBoolForKey("incognito"), false);
  host->currentURL = url;
  host->pageTitle = coder.decodeObjectForKey("title").string();
  host->startPage = coder.decodeBoolForKey("startPage");
  // Restored hosts join the created ones, so made lists all of them in the order they were made.
  made.push_back(host);
  return host;
}

std::shared_ptr<zarvo::HistoryPoint> RecordingHostFactory::allocStartPagePoint() {
  return startPage ? startPage->allocHistoryPoint() : nullptr;
}

// Gives the same insets for every URL and only notes which one was asked about.
sdk::EdgeInsets RecordingRootView::contentInsetsForURL(const sdk::URL& url) const {
  asked.push_back(url);
  return insets;
}

void RecordingRootView::setBarsHidden(bool hidden) {
  barsHidden = hidden;
  // to_string turns the bool into an integer, so the line ends in 1 or 0, not in true or false.
  calls.push_back("setBarsHidden " + std::to_string(hidden));
}

void RecordingRootView::setTitleBarLayoutForURL(const sdk::URL& url) {
  calls.push_back("setTitleBarLayoutForURL " + url.absoluteString());
}

void RecordingRootView::setActiveBrowser(const std::shared_ptr<TabContentHost>& browser) {
  activeBrowser = browser;
  // The title is read at the time of the call, so a later change of title does not alter the line;
  // "-" means no browser.
  calls.push_back("setActiveBrowser " + (browser ? browser->title() : std::string("-")));
}

void RecordingRootView::setBarsIncognito(bool incognito) {
  barsIncognito = incognito;
  calls.push_back("setBarsIncognito " + std::to_string(incognito));
}

void RecordingRootView::setBottomBarUserInteractionEnabled(bool enabled) {
  bottomBarTakesTouches = enabled;
  calls.push_back("setBottomBarUserInteractionEnabled " + std::to_string(enabled));
}

void RecordingRootView::setNeedsStatusBarAppearanceUpdate() { calls.push_back("setNeedsStatusBarAppearanceUpdate"); }

void RecordingRootView::closeMainMenu() { calls.push_back("closeMainMenu"); }

std::vector<std::string> RecordingRootView::callsStartingWith(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const std::string& call : calls)
    if (call.starts_with(prefix)) found.push_back(call);
  return found;
}

RecordingHosts InstallRecordingHosts() {
  RecordingHosts hosts{std::make_shared<RecordingHostFactory>(), std::make_shared<RecordingRootView>()};
  // Drops the Tabs of an earlier test, so that the next Tabs::instance() builds one on these
  // hosts.
  Tabs::resetInstance();
  TabHosts::install(hosts.factory, hosts.rootView);
  return hosts;
}

// The cast is unchecked: use it only for a tab whose browser is a RecordingContentHost.
RecordingContentHost& HostOf(const Tab& tab) { return static_cast<RecordingContentHost&>(*tab.browser()); }

TabNotificationRecorder::TabNotificationRecorder() {
  for (const char* name :
       {ZARVO_kNotificationTabClosed, ZARVO_kNotificationTabRestored, ZARVO_kNotificationForegroundTabWillChange,
        ZARVO_kNotificationForegroundTabDidChange, ZARVO_kNotificationNumberOfTabsChanged}) {
    // The blocks capture this, so the recorder must stay where it is while registered. It also
    // serves as the key by which the destructor removes the observers.
    Notification::addObserver(
        this, [this](const sdk::Notification& n) { record(n); }, name);
  }
}

TabNotificationRecorder::~TabNotificationRecorder() { Notification::removeObserver(this); }

// The swap leaves the recorder empty, so each call returns only the lines since the one before.
std::vector<std::string> TabNotificationRecorder::take() {
  std::vector<std::string> lines;
  lines.swap(lines_);
  return lines;
}

// Gives "-" for a null value, "?" for a value that is not a tab, and "new" for a tab without a
// label yet.
std::string TabNotificationRecorder::labelOf(const sdk::Value& value) const {
  std::shared_ptr<Tab> tab = value.object<Tab>();
  if (!tab) return value.isNull() ? "-" : "?";
  // The newest name first: a tab may take the address of one a test made before.
  for (auto it = labels_.rbegin(); it != labels_.rend(); ++it)
    if (it->first == tab.get()) return it->second;
  return "new";
}

void TabNotificationRecorder::record(const sdk::Notification& n) {
  const std::string& name = n.name();
  if (name == ZARVO_kNotificationTabClosed) {
    lines_.push_back("closed " + labelOf(n.object()));
  } else if (name == ZARVO_kNotificationTabRestored) {
    lines_.push_back("restored " + labelOf(n.object()));
  } else if (name == ZARVO_kNotificationForegroundTabWillChange) {
    lines_.push_back("will new=" + labelOf(n.userInfo()[ZARVO_kNewForegroundTab]) +
                     " old=" + labelOf(n.userInfo()[ZARVO_kOldForegroundTab]));
  } else if (name == ZARVO_kNotificationForegroundTabDidChange) {
    lines_.push_back("did " + labelOf(n.object()));
  } else {
    // Only five names are observed, so what remains here is the change in the number of tabs,
    // whose object is the count.
    lines_.push_back("count " + std::to_string(n.object().integerValue()));
  }
}

}  // namespace tabs_testing
