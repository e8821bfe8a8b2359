// The application: the one object that runs the interface. It keeps the visible windows
// and the key window, takes touches in and sends them to the windows, lays out marked
// views once per main-loop turn, carries the life cycle (launch, active, inactive,
// background, termination, memory warnings) to its delegate and to the notification
// center, and keeps background tasks.
//
// One application exists at a time; ApplicationMain (sdk/uikit/application_main.h) makes
// it for the process, tests make their own. The life-cycle entries below are what the
// desktop window and the tests call where the phone's system would act; each calls the
// delegate and posts the platform's notification, in the platform's order.
//
// Main thread only: it must be made, used and destroyed on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/value.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/event.h"
#include "sdk/uikit/interface_orientation.h"
#include "sdk/uikit/responder.h"

namespace sdk {

class Application;
class Timer;
class View;
class Window;

// Life-cycle notifications, posted through the default notification center on the main
// thread, object null.
inline constexpr char kApplicationDidFinishLaunchingNotification[] = "UIApplicationDidFinishLaunchingNotification";
inline constexpr char kApplicationDidBecomeActiveNotification[] = "UIApplicationDidBecomeActiveNotification";
inline constexpr char kApplicationWillResignActiveNotification[] = "UIApplicationWillResignActiveNotification";
inline constexpr char kApplicationDidEnterBackgroundNotification[] = "UIApplicationDidEnterBackgroundNotification";
inline constexpr char kApplicationWillEnterForegroundNotification[] = "UIApplicationWillEnterForegroundNotification";
inline constexpr char kApplicationWillTerminateNotification[] = "UIApplicationWillTerminateNotification";
inline constexpr char kApplicationDidReceiveMemoryWarningNotification[] =
    "UIApplicationDidReceiveMemoryWarningNotification";
// Posted from launch on at each local midnight and whenever the system time zone changes:
// what shows "today" must be worked out again.
inline constexpr char kApplicationSignificantTimeChangeNotification[] =
    "UIApplicationSignificantTimeChangeNotification";

// The launch-options key of the URL the application was launched to open.
inline constexpr char kApplicationLaunchOptionsURLKey[] = "UIApplicationLaunchOptionsURLKey";

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

using BackgroundTaskIdentifier = uint64_t;
inline constexpr BackgroundTaskIdentifier kBackgroundTaskInvalid = 0;

// How the application is started: the device it runs as, the orientation it starts in,
// a URL to open, and whether it shows a desktop window. ApplicationMain reads them from
// the command line.
struct LaunchOptions {
  UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone;
  CGSize screenSize{320, 568};  // points, portrait
  CGFloat screenScale = 2;
  InterfaceOrientation orientation = InterfaceOrientation::Portrait;
  std::string url;  // empty: none
  // No desktop window: the interface is only drawn for screenshots.
  bool headless = false;
  // A PNG file the application's windows are drawn into `screenshotAfter` seconds after
  // launch (0: at the first turn of the main loop after launching), after which the
  // application terminates. Empty: none.
  std::string screenshot;
  double screenshotAfter = 0;
  // How long, from `screenshotAfter`, the screenshot waits at most for the pages to load
  // and the screen to settle before it draws what there is (seconds, above 0).
  double screenshotLoadWait = 30;
  // Pixels of the desktop window per point of the screen.
  double zoom = 1;
  // The URL schemes that other installed applications open (lower case): what
  // canOpenURL answers. None by default.
  std::vector<std::string> canOpenURLSchemes;
  // Text another program left on the general pasteboard (sdk/uikit/pasteboard.h), put
  // there before the launch begins; none: the pasteboard is left as it is.
  std::optional<std::string> pasteboardText;
  // A point of the screen one finger taps once the screen has settled (as a screenshot
  // waits for it); a screenshot then waits for the screen to settle again. None: no tap.
  std::optional<CGPoint> tap;
  // With a screenshot: before drawing it, one line on standard error gives the monotonic
  // clock's seconds (Clock::monotonic) when the launch was through, when the pages' loads
  // had ended, when the screen had settled, as the screenshot tells them (see
  // ApplicationMain; the screen also waits for web engines to stop drawing), and when the
  // first screen was drawn (the first check finding no view of a window waiting for its
  // content, whatever loads): what benchmarks of page loads and launches read.
  bool reportSettleTimes = false;

  // Takes the sdk's options out of `arguments` (the first argument, the program, stays;
  // other arguments stay in order): "--idiom phone|pad", "--screen WxH[@S]",
  // "--orientation portrait|portrait-upside-down|landscape-left|landscape-right",
  // "--url URL", "--headless", "--screenshot FILE", "--after SECONDS" (0 or more), "--load-wait SECONDS"
  // (above 0) and
  // "--zoom FACTOR" (above 0, at most 8), "--can-open SCHEME,SCHEME..." (the schemes other
  // applications open), "--pasteboard TEXT" (any text, empty too), "--tap X,Y" (points, 0 or more); each value also as
  // "--option=value". Without --screen
  // the idiom's usual screen: 320x568@2 on a phone, 768x1024@2 on a tablet. False, with
  // `error` naming the option and the value, for a missing or bad value; `options` is then
  // unchanged.
  static bool parse(std::vector<std::string>* arguments, LaunchOptions* options, std::string* error);
};

// The application's delegate. Every method is optional; the launch methods answer true
// unless overridden.
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;

  // `options` is a dictionary (kApplicationLaunchOptionsURLKey) or null.
  virtual bool applicationWillFinishLaunchingWithOptions(Application* /*application*/, const Value& /*options*/) {
    return true;
  }
  virtual bool applicationDidFinishLaunchingWithOptions(Application* /*application*/, const Value& /*options*/) {
    return true;
  }
  // A URL handed over by another application (or given at launch); true when opened.
  virtual bool applicationOpenURLSourceApplicationAnnotation(Application* /*application*/, const std::string& /*url*/,
                                                             const std::string& /*sourceApplication*/,
                                                             const Value& /*annotation*/) {
    return false;
  }
  virtual void applicationDidBecomeActive(Application* /*application*/) {}
  virtual void applicationWillResignActive(Application* /*application*/) {}
  virtual void applicationDidEnterBackground(Application* /*application*/) {}
  virtual void applicationWillEnterForeground(Application* /*application*/) {}
  virtual void applicationWillTerminate(Application* /*application*/) {}
  virtual void applicationDidReceiveMemoryWarning(Application* /*application*/) {}
  // The interface is about to turn to the orientation, taking `duration` seconds.
  virtual void applicationWillChangeStatusBarOrientationDuration(Application* /*application*/,
                                                                 InterfaceOrientation /*orientation*/,
                                                                 double /*duration*/) {}
};

class Application : public Responder {
 public:
  // The time a background task may run after the application entered the background.
  static constexpr double kBackgroundTaskTime = 180;

  // The present application; null when none exists.
  static Application* shared();

  // Becomes the present application (one at a time: making a second one aborts); the
  // frame clock (sdk/uikit/frame_clock.h) lays out its windows' marked views at the end
  // of every main-loop turn.
  explicit Application(std::shared_ptr<ApplicationDelegate> delegate, LaunchOptions options = {});
  ~Application() override;

  ApplicationDelegate* delegate() const { return delegate_.get(); }
  // Tells this application from earlier ones (which may have had the same address): 1
  // for the first one made, and so on.
  uint64_t serial() const { return serial_; }
  const LaunchOptions& launchOptions() const { return options_; }
  ApplicationState applicationState() const { return state_; }
  bool isTerminated() const { return terminated_; }

  // --- Life cycle ---

  // Will-finish and did-finish launching (with the launch URL in the options), the
  // launch URL handed to the delegate when both answered true, then active. Returns
  // what the two launch methods answered together.
  bool launch();
  // Whether launch() was given a URL (LaunchOptions::url) that was not opened: a launch
  // method or the delegate's openURL answered false.
  bool launchURLRefused() const { return launchURLRefused_; }
  // A URL from another application: the delegate's answer.
  bool handleOpenURL(const std::string& url, const std::string& sourceApplication);
  // Each does nothing when the application is already in the state it leads to.
  void resignActive();     // active -> inactive
  void enterBackground();  // -> background (resigning active first)
  void enterForeground();  // background -> inactive
  void becomeActive();     // inactive -> active
  // The delegate's and the notification's last word; then the main loop's run in
  // ApplicationMain ends. Once only.
  void terminate();
  void receiveMemoryWarning();

  // --- Main loop ---

  // The mode the main loop runs in: the tracking mode while a scroll view is being
  // dragged (sdk/uikit/scroll_view.h), so that only what is attached to the common modes
  // runs meanwhile; else the default mode.
  const char* runLoopMode() const { return tracking_ > 0 ? kTrackingRunLoopMode : kDefaultRunLoopMode; }
  // Runs the main loop in the application's mode, following it as it changes, until the
  // application terminates.
  void run();

  // --- Background tasks ---

  // A task that asks for time to finish after the application entered the background;
  // when kBackgroundTaskTime has passed there and the task has not ended, its handler
  // runs (on the main thread) and the task ends.
  BackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
  // Ending kBackgroundTaskInvalid does nothing; ending a task that is not running logs.
  void endBackgroundTask(BackgroundTaskIdentifier identifier);

  // --- Windows ---

  // The visible windows, back to front (by level, then in the order they were shown).
  std::vector<Window*> windows() const { return windows_; }
  Window* keyWindow() const { return keyWindow_; }

  // --- Orientation and status bar ---

  // The orientation the interface stands in: the launch orientation, then the one the
  // interface last turned to.
  InterfaceOrientation statusBarOrientation() const { return statusBarOrientation_; }
  // Turns the interface to the device's orientation (sdk/uikit/device.h) when it is a
  // standing one (not flat, not unknown), differs from the present one, and the key
  // window's deciding controller (the topmost full-screen presented controller, else the
  // root) should autorotate and supports it. A turn takes 0.4 s for a quarter turn and
  // 0.8 s for a half turn; in this order:
  //   the delegate's applicationWillChangeStatusBarOrientationDuration;
  //   willRotateToInterfaceOrientation of the visible windows' controllers (each
  //   window's root controller and its children, parents first, then its presented
  //   controllers and theirs), the orientation still the old one;
  //   the new orientation; then, in an animation block of the turn's duration, the
  //   windows' root and presented views take their new bounds and turn, the windows lay
  //   out, and the controllers get willAnimateRotationToInterfaceOrientation;
  //   when the animation has ended, didRotateFromInterfaceOrientation.
  // A call made while the turn is being set up (from the delegate's callback, or a
  // controller's will-rotate) does nothing.
  void attemptRotationToDeviceOrientation();
  // What the key window's root view controller prefers.
  bool isStatusBarHidden() const { return statusBarHidden_; }
  // The status bar's network activity indicator; shown while the system's loads run.
  bool isNetworkActivityIndicatorVisible() const { return networkActivityIndicatorVisible_; }
  void setNetworkActivityIndicatorVisible(bool visible) { networkActivityIndicatorVisible_ = visible; }

  // --- Events ---

  // While the count is above zero, fingers that go down are not handed to any view (their
  // later changes neither); touches already down go on. Balanced calls, main thread.
  void beginIgnoringInteractionEvents() { ++ignoringInteraction_; }
  void endIgnoringInteractionEvents();
  bool isIgnoringInteractionEvents() const { return ignoringInteraction_ > 0; }

  // Hands the event to the windows of its touches.
  virtual void sendEvent(Event* event);
  // One finger's change at a point of the screen, from the desktop window or a test.
  // Began: the frontmost visible window that hit-tests the point fixes the touch's view
  // (nothing happens when none does); other phases move or end the finger's touch (the
  // point is ignored for Cancelled). The event goes out through sendEvent; the other
  // touches on the screen are stationary in it. A finger that is already down (for
  // Began) or not down (for the others) is refused with a logged error.
  void handleTouch(int finger, TouchPhase phase, CGPoint screenPoint);
  // Whether the finger is down and a gesture recognizer that cancels touches in the view
  // has taken its touch from the view (a long press that opened a menu): the desktop then
  // keeps the press from ending as a click in a live page under it.
  bool isTouchTakenFromView(int finger) const;
  // The view a touch going down at the screen point would be given, and its window.
  View* touchTarget(CGPoint screenPoint, Window** window = nullptr);
  // A step of the desktop's mouse wheel over the screen point: the innermost scroll view
  // there that can move that way scrolls by `delta` (ScrollView::scrollByWheel).
  void handleScrollWheel(CGPoint screenPoint, CGPoint delta);

  // --- Other applications ---

  // Whether an installed application opens the URL: its scheme is one of the launch
  // options' canOpenURLSchemes (compared without regard to case).
  bool canOpenURL(const std::string& url) const;
  // Hands the URL to the application that opens it: on this platform it is only written
  // down (openedURLs). False, with nothing written, when none opens it.
  bool openURL(const std::string& url);
  const std::vector<std::string>& openedURLs() const { return openedURLs_; }

  // The delegate, when it is a responder.
  Responder* nextResponder() const override;

 private:
  friend class FrameClock;
  friend class ScrollView;
  friend class ViewController;
  friend class Window;

  void windowDidShow(Window* window);
  void windowDidHide(Window* window);
  void setKeyWindow(Window* window);
  void updateStatusBarAppearance();
  void layoutWindows();
  // A scroll view starts or stops being dragged.
  void beginTracking();
  void endTracking();
  void modeMayHaveChanged(const char* before);
  void backgroundTimeExpired();
  void post(const char* name);
  // The next local midnight's timer, set again each time it fires and when the zone changes.
  void scheduleMidnightTimer();
  void significantTimeChange();

  std::shared_ptr<ApplicationDelegate> delegate_;
  uint64_t serial_;
  LaunchOptions options_;
  // Read from other threads too (the proxy connection's asks whether the application is
  // active); changed on the main thread only.
  std::atomic<ApplicationState> state_{ApplicationState::Inactive};
  bool terminated_ = false;
  bool launchURLRefused_ = false;
  std::vector<Window*> windows_;
  Window* keyWindow_ = nullptr;
  bool statusBarHidden_ = false;
  bool networkActivityIndicatorVisible_ = false;
  InterfaceOrientation statusBarOrientation_;
  bool rotating_ = false;  // a turn is being set up
  int tracking_ = 0;       // scroll views being dragged
  int ignoringInteraction_ = 0;
  std::set<int> ignoredFingers_;  // went down while interaction was ignored
  bool running_ = false;          // run() runs the main loop
  std::map<BackgroundTaskIdentifier, std::function<void()>> backgroundTasks_;
  BackgroundTaskIdentifier nextBackgroundTask_ = 1;
  std::shared_ptr<Timer> backgroundTimer_;
  std::shared_ptr<Timer> midnightTimer_;
  std::vector<std::string> openedURLs_;
  // Touches on the screen by finger, and the one event that carries them.
  std::map<int, std::shared_ptr<Touch>> touches_;
  Event event_;
  struct LastTap {
    CGPoint point;
    double time = -1;
    int64_t count = 0;
  } lastTap_;
};

}  // namespace sdk
