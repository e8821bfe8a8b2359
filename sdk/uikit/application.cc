/*
 * Keeps the one application object of the process: its life-cycle state, windows, interface
 * orientation, touches and launch options. State changes go to the delegate first and then out as
 * notifications, and they run on the main thread. Input enters through handleTouch, which finds
 * the view under the finger, updates a single shared event and passes it through sendEvent to the
 * windows touched. run() turns the main run loop in the current mode, and tracking or termination
 * stops a turn so that the loop looks again. LaunchOptions::parse takes the options it knows out
 * of the command line and leaves the rest to the caller.
 */
#include "sdk/uikit/application.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/locale.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/url.h"
#include "sdk/uikit/drawing_memory.h"
#include "sdk/uikit/frame_clock.h"
#include "sdk/uikit/gesture_environment.h"
#include "sdk/uikit/gesture_recognizer.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/pasteboard.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/view_controller.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

// Read from any thread (Application::shared); set and cleared on the main thread.
std::atomic<Application*> gShared{nullptr};
// Never counted down, so an application made after an earlier one has gone still gets a serial of
// its own: 1, then 2.
uint64_t gApplications = 0;

// A touch that ends within kTapSlop of where it began is a tap; a tap that begins this
// close to the previous one, within kMultiTapInterval after it, counts on from it
// (sdk/uikit/gesture_recognizer.h).
// How long the interface takes to turn a quarter turn.
constexpr double kQuarterTurnDuration = 0.4;

CGFloat Distance(CGPoint a, CGPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Whether the view, or a view it lies in, handles touches exclusively.
bool IsExclusive(const View* view) {
  // The walk starts at the view itself, and a null view gives false.
  for (const View* v = view; v; v = v->superview())
    if (v->isExclusiveTouch()) return true;
  return false;
}

}  // namespace

// Null before an application is constructed and again after it is destroyed, so callers must
// check.
Application* Application::shared() { return gShared; }

Application::Application(std::shared_ptr<ApplicationDelegate> delegate, LaunchOptions options)
    : delegate_(std::move(delegate)),
      serial_(++gApplications),
      options_(std::move(options)),
      statusBarOrientation_(options_.orientation) {
  CheckMainThread("Application");
  if (gShared) {
    std::fprintf(stderr, "Application: a second application was made while one exists\n");
    std::abort();
  }
  gShared = this;
  FrameClock::shared();
  // The device is held the way the interface starts: it stands upright.
  Device::setOrientation(static_cast<DeviceOrientation>(statusBarOrientation_));
}

Application::~Application() {
  CheckMainThread("~Application");
  // Both timers and the observer added in launch() hold a bare pointer to this object, so they are
  // cut off before it goes.
  if (backgroundTimer_) backgroundTimer_->invalidate();
  if (midnightTimer_) midnightTimer_->invalidate();
  NotificationCenter::defaultCenter().removeObserver(this);
  // Gestures under way hold their touches, which hold their views.
  GestureEnvironment::shared().abandonAll();
  // Cleared last, so code that runs while the gestures are abandoned can still find the
  // application.
  gShared = nullptr;
}

void Application::post(const char* name) { NotificationCenter::defaultCenter().post(name); }

// --- Life cycle ---

bool Application::launch() {
  // The pasteboard is filled before the delegate is called, so launch code can read it. Both
  // delegate methods run even if the first returns false. The URL is handed over only if both
  // agreed; otherwise, or with no delegate, launchURLRefused_ is set. The application becomes
  // active either way, and the result tells only what the two launch methods answered, not what
  // became of the URL.
  CheckMainThread("Application::launch");
  Value options;
  if (!options_.url.empty()) options = Value(Value::Dictionary{{kApplicationLaunchOptionsURLKey, options_.url}});
  if (options_.pasteboardText) Pasteboard::general().setString(*options_.pasteboardText);
  state_ = ApplicationState::Inactive;
  bool will = !delegate_ || delegate_->applicationWillFinishLaunchingWithOptions(this, options);
  bool did = !delegate_ || delegate_->applicationDidFinishLaunchingWithOptions(this, options);
  post(kApplicationDidFinishLaunchingNotification);
  NotificationCenter::defaultCenter().addObserver(this, kSystemTimeZoneDidChangeNotification, nullptr,
                                                  [this](const Notification&) { significantTimeChange(); });
  scheduleMidnightTimer();
  if (!options_.url.empty()) launchURLRefused_ = !(will && did && handleOpenURL(options_.url, ""));
  becomeActive();
  return will && did;
}

bool Application::handleOpenURL(const std::string& url, const std::string& sourceApplication) {
  CheckMainThread("Application::handleOpenURL");
  return delegate_ && delegate_->applicationOpenURLSourceApplicationAnnotation(this, url, sourceApplication, Value());
}

bool Application::canOpenURL(const std::string& url) const {
  // A URL without a scheme is refused. The scheme is lowercased because LaunchOptions::parse
  // stores its list in lower case and the search compares exactly: "MAILTO:a" matches "mailto".
  std::optional<std::string> scheme = URL::URLWithString(url).scheme();
  if (!scheme) return false;
  const std::string lower = AsciiLowercase(*scheme);
  const std::vector<std::string>& schemes = options_.canOpenURLSchemes;
  return std::find(schemes.begin(), schemes.end(), lower) != schemes.end();
}

bool Application::openURL(const std::string& url) {
  CheckMainThread("Application::openURL");
  // Nothing is started here: an accepted URL is only added to openedURLs_, in the order of the
  // calls. True means that its scheme is on the list.
  if (!canOpenURL(url)) return false;
  openedURLs_.push_back(url);
  return true;
}

// Replaces any timer already set, so at most one is pending. Each timer fires once, and its
// callback sets the next before posting, so observers run with the following midnight already
// scheduled.
void Application::scheduleMidnightTimer() {
  if (midnightTimer_) midnightTimer_->invalidate();
  const double now = Clock::now();
  // Timers fire on the frame ticks, a little before or after the instant asked for: from
  // a fired timer, "now" may still read as the day before.
  const double from = now + 1.0;
  // The next midnight on the local wall clock, with the offset in force at that moment (a
  // daylight-saving change during the day moves it by the change).
  const double local = from + TimeZone::secondsFromGMT(from);
  // Rounds local time up to the next whole day of 86400 seconds. With now = 96399 and an offset of
  // 3600, from is 96400 and local is 100000; the next local midnight is 172800, which is 169200 in
  // GMT, so the timer runs for 72801 seconds.
  const double nextLocalMidnight = (std::floor(local / 86400.0) + 1.0) * 86400.0;
  // The inner call turns local midnight into an approximate instant using today's offset; the
  // outer one looks up the offset in force at that instant.
  double midnight = nextLocalMidnight - TimeZone::secondsFromGMT(nextLocalMidnight - TimeZone::secondsFromGMT(from));
  // Written as a negation so that a NaN also falls back to a day from now; the interval given to
  // the timer is therefore above zero.
  if (!(midnight > now)) midnight = now + 86400.0;
  midnightTimer_ = Timer::create(midnight - now, false, [this](Timer&) {
    scheduleMidnightTimer();
    post(kApplicationSignificantTimeChangeNotification);
  });
  RunLoop::main().addTimer(midnightTimer_, {kCommonRunLoopModes});
}

void Application::significantTimeChange() {
  // The midnight already scheduled was worked out with the old offset, so it is computed again
  // before observers are told.
  scheduleMidnightTimer();
  post(kApplicationSignificantTimeChangeNotification);
}

void Application::resignActive() {
  CheckMainThread("Application::resignActive");
  // Does nothing unless active, so enterBackground() can call it without checking. The delegate
  // and observers still see Active while they are told, since the state changes last.
  if (state_ != ApplicationState::Active) return;
  if (delegate_) delegate_->applicationWillResignActive(this);
  post(kApplicationWillResignActiveNotification);
  state_ = ApplicationState::Inactive;
}

void Application::enterBackground() {
  CheckMainThread("Application::enterBackground");
  if (state_ == ApplicationState::Background) return;
  // An active application passes through Inactive first, so the resign messages come before the
  // background ones. Here the state is set before the delegate is told, the reverse of
  // resignActive().
  resignActive();
  state_ = ApplicationState::Background;
  if (delegate_) delegate_->applicationDidEnterBackground(this);
  post(kApplicationDidEnterBackgroundNotification);
  if (backgroundTimer_) backgroundTimer_->invalidate();
  backgroundTimer_ = Timer::create(kBackgroundTaskTime, false, [this](Timer&) { backgroundTimeExpired(); });
  RunLoop::main().addTimer(backgroundTimer_, {kCommonRunLoopModes});
}

void Application::enterForeground() {
  CheckMainThread("Application::enterForeground");
  // The expiry timer is dropped before anyone is told, so returning in time spares the running
  // background tasks. The delegate and observers still see Background during their calls; the
  // state then becomes Inactive, and becomeActive() does the last step.
  if (state_ != ApplicationState::Background) return;
  if (backgroundTimer_) {
    backgroundTimer_->invalidate();
    backgroundTimer_.reset();
  }
  if (delegate_) delegate_->applicationWillEnterForeground(this);
  post(kApplicationWillEnterForegroundNotification);
  state_ = ApplicationState::Inactive;
}

void Application::becomeActive() {
  CheckMainThread("Application::becomeActive");
  // Coming straight from the background sends the foreground messages first, so observers get the
  // full sequence from a single call.
  if (state_ == ApplicationState::Background) enterForeground();
  if (state_ == ApplicationState::Active) return;
  state_ = ApplicationState::Active;
  if (delegate_) delegate_->applicationDidBecomeActive(this);
  post(kApplicationDidBecomeActiveNotification);
}

void Application::terminate() {
  CheckMainThread("Application::terminate");
  // The flag is set before the delegate is called, so a terminate() from inside these callbacks
  // returns at once and the messages go out once.
  if (terminated_) return;
  terminated_ = true;
  if (delegate_) delegate_->applicationWillTerminate(this);
  post(kApplicationWillTerminateNotification);
  // Only a running loop is stopped: a stop left pending would end some later run.
  if (!RunLoop::main().currentMode().empty()) RunLoop::main().stop();
}

// --- Main loop ---

void Application::run() {
  CheckMainThread("Application::run");
  // Each pass asks for the mode afresh. A turn has no practical time limit, so it is a stop() from
  // modeMayHaveChanged() or terminate() that brings control back here to check terminated_ and
  // pick up the new mode.
  running_ = true;
  while (!terminated_) RunLoop::main().runMode(runLoopMode(), kDistantFuture);
  running_ = false;
}

// Calls nest through a count. The mode is read before and after the count changes, so only a real
// change of mode interrupts the running turn.
void Application::beginTracking() {
  const char* before = runLoopMode();
  tracking_++;
  modeMayHaveChanged(before);
}

void Application::endTracking() {
  const char* before = runLoopMode();
  // An end without a begin leaves the count at zero; going below would make a later begin fail to
  // register.
  if (tracking_ > 0) tracking_--;
  modeMayHaveChanged(before);
}

// Compares the text of the mode names, not the pointers. Outside run() there is no turn to end, so
// nothing is stopped.
void Application::modeMayHaveChanged(const char* before) {
  // The running turn ends, and run() goes on in the new mode.
  if (running_ && std::string(before) != runLoopMode()) RunLoop::main().stop();
}

void Application::receiveMemoryWarning() {
  CheckMainThread("Application::receiveMemoryWarning");
  if (delegate_) delegate_->applicationDidReceiveMemoryWarning(this);
  post(kApplicationDidReceiveMemoryWarningNotification);
}

// --- Background tasks ---

BackgroundTaskIdentifier Application::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
  CheckMainThread("Application::beginBackgroundTask");
  // Identifiers come from a counter and are not reused when a task ends, so a late end for an old
  // task cannot hit a newer one.
  BackgroundTaskIdentifier id = nextBackgroundTask_++;
  backgroundTasks_[id] = std::move(handler);
  return id;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier identifier) {
  CheckMainThread("Application::endBackgroundTask");
  if (identifier == kBackgroundTaskInvalid) return;
  if (backgroundTasks_.erase(identifier) == 0)
    Log::write("Application: background task %llu cannot end: it is not running",
               static_cast<unsigned long long>(identifier));
}

void Application::backgroundTimeExpired() {
  backgroundTimer_.reset();
  // Works from a copy of the identifiers because a handler may begin or end tasks, which changes
  // the map. A task begun by a handler is not in the copy and is not expired in this pass.
  std::vector<BackgroundTaskIdentifier> ids;
  for (const auto& [id, handler] : backgroundTasks_) ids.push_back(id);
  for (BackgroundTaskIdentifier id : ids) {
    auto it = backgroundTasks_.find(id);
    if (it == backgroundTasks_.end()) continue;  // ended by an earlier handler
    // Copied out of the map: a handler normally ends its own task, which would otherwise destroy
    // the function while it is running.
    std::function<void()> handler = it->second;
    if (handler) handler();
    // Erasing succeeds only if the handler did not end the task itself, so the log names just the
    // tasks that had to be ended here.
    if (backgroundTasks_.erase(id))
      Log::write("Application: background task %llu was still running when its time ran out; it is ended",
                 static_cast<unsigned long long>(id));
  }
}

// --- Windows ---

void Application::windowDidShow(Window* window) {
  // The list is kept from the lowest window level to the highest. A new window goes before the
  // first one with a higher level, so it lands above its equals: with levels 0, 0, 5, another 0 is
  // inserted at index 2. A window already listed keeps its place.
  if (std::find(windows_.begin(), windows_.end(), window) != windows_.end()) return;
  auto above = std::find_if(windows_.begin(), windows_.end(),
                            [window](Window* w) { return w->windowLevel() > window->windowLevel(); });
  windows_.insert(above, window);
}

void Application::windowDidHide(Window* window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  // No other window is made key here, and without a key window the status bar counts as not
  // hidden.
  if (keyWindow_ == window) {
    keyWindow_ = nullptr;
    updateStatusBarAppearance();
  }
}

void Application::setKeyWindow(Window* window) {
  keyWindow_ = window;
  updateStatusBarAppearance();
}

void Application::updateStatusBarAppearance() {
  ViewController* root = keyWindow_ ? keyWindow_->rootViewController().get() : nullptr;
  statusBarHidden_ = root && root->prefersStatusBarHidden();
}

void Application::attemptRotationToDeviceOrientation() {
  CheckMainThread("Application::attemptRotationToDeviceOrientation");
  // Controllers called during the turn may ask for another rotation; this stops the method from
  // entering itself.
  if (rotating_) return;
  DeviceOrientation device = Device::orientation();
  // The cast below relies on the two enumerations sharing their values from Portrait to
  // LandscapeRight. Device orientations outside that range leave the interface as it is.
  if (device < DeviceOrientation::Portrait || device > DeviceOrientation::LandscapeRight) return;
  auto target = static_cast<InterfaceOrientation>(device);
  // The key window's controller alone decides, and without one there is no turn. Once it agrees,
  // the controllers of every listed window are told.
  ViewController* decider = keyWindow_ ? keyWindow_->rotationDecider() : nullptr;
  if (target == statusBarOrientation_ || !decider || !decider->shouldAutorotate() ||
      !(decider->supportedInterfaceOrientations() & InterfaceOrientationMaskOf(target)))
    return;
  rotating_ = true;
  InterfaceOrientation from = statusBarOrientation_;
  // The target is known to differ from the current orientation, so two portraits or two landscapes
  // are a half turn apart and take 0.8 seconds. Portrait to landscape is a quarter turn and takes
  // 0.4.
  bool halfTurn = InterfaceOrientationIsLandscape(from) == InterfaceOrientationIsLandscape(target);
  double duration = halfTurn ? 2 * kQuarterTurnDuration : kQuarterTurnDuration;
  if (delegate_) delegate_->applicationWillChangeStatusBarOrientationDuration(this, target, duration);
  // The controllers are held until the turn has ended.
  std::vector<std::shared_ptr<ViewController>> controllers;
  for (Window* w : windows_) {
    std::vector<std::shared_ptr<ViewController>> of = w->rotationControllers();
    controllers.insert(controllers.end(), of.begin(), of.end());
  }
  for (const auto& c : controllers) c->willRotateToInterfaceOrientation(target, duration);
  // Changed after the willRotate calls, which still see the old orientation, and before the layout
  // below, which needs the new one.
  statusBarOrientation_ = target;
  View::animateWithDuration(
      duration,
      [this, &controllers, target, duration] {
        std::vector<Window*> windows = windows_;
        for (Window* w : windows) {
          w->placeInterfaceViews();
          w->layoutIfNeeded();
        }
        for (const auto& c : controllers) c->willAnimateRotationToInterfaceOrientation(target, duration);
      },
      [controllers, from](bool) {
        // This block holds its own copy of the controllers, which keeps them alive until it has
        // run, after the local list is gone.
        for (const auto& c : controllers) c->didRotateFromInterfaceOrientation(from);
      });
  rotating_ = false;
}

void Application::layoutWindows() {
  std::vector<Window*> windows = windows_;  // layout may show or hide windows
  // Looking the pointer up again skips a window that an earlier layout hid; the search compares
  // addresses and does not touch the window itself.
  for (Window* w : windows)
    if (std::find(windows_.begin(), windows_.end(), w) != windows_.end()) w->layoutIfNeeded();
}

// --- Events ---

View* Application::touchTarget(CGPoint screenPoint, Window** window) {
  // Goes from the back of the list, so the topmost window is asked first. A window whose hit test
  // finds nothing lets the point through to the one below. The window result is written only on a
  // hit.
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    Window* w = *it;
    if (View* view = w->hitTest(w->convertPointFromWindow(screenPoint, nullptr), &event_)) {
      if (window) *window = w;
      return view;
    }
  }
  return nullptr;
}

void Application::sendEvent(Event* event) {
  CheckMainThread("Application::sendEvent");
  if (!event) return;
  // The windows are gathered first and held, so they outlive whatever the handlers do to the
  // touches. Two fingers in one window give that window the event once.
  std::vector<std::shared_ptr<Window>> windows;
  for (const std::shared_ptr<Touch>& touch : event->allTouches()) {
    if (!touch->window_) continue;
    if (std::find(windows.begin(), windows.end(), touch->window_) == windows.end()) windows.push_back(touch->window_);
  }
  for (const auto& w : windows) w->sendEvent(event);
}

void Application::endIgnoringInteractionEvents() {
  if (ignoringInteraction_ == 0) {
    Log::write("Application: endIgnoringInteractionEvents without a matching begin; ignored");
    return;
  }
  --ignoringInteraction_;
}

void Application::handleTouch(int finger, TouchPhase phase, CGPoint screenPoint) {
  CheckMainThread("Application::handleTouch");
  // A finger that goes down while interaction is ignored stays ignored until it lifts, even if
  // ignoring ends meanwhile, so no view sees a touch without its beginning. Fingers already down
  // carry on as normal.
  if (phase == TouchPhase::Began && ignoringInteraction_ > 0 && !touches_.count(finger)) {
    ignoredFingers_.insert(finger);
    return;
  }
  if (ignoredFingers_.count(finger)) {
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) ignoredFingers_.erase(finger);
    return;
  }
  const double now = Clock::monotonic();
  auto found = touches_.find(finger);
  std::shared_ptr<Touch> touch;
  if (phase == TouchPhase::Began) {
    if (found != touches_.end()) {
      Log::write("Application: finger %d went down while it was down; ignored", finger);
      return;
    }
    Window* window = nullptr;
    View* view = touchTarget(screenPoint, &window);
    if (!view) return;
    // Exclusivity works both ways within a window: the new touch is refused if its view or that of
    // a touch already down is exclusive. The finger is then ignored until it lifts.
    for (const auto& entry : touches_) {
      const std::shared_ptr<Touch>& down = entry.second;
      if (down->window_.get() != window || !(IsExclusive(view) || IsExclusive(down->view_.get()))) continue;
      ignoredFingers_.insert(finger);
      return;
    }
    // The touch must share ownership of its window. Locking the weak pointer gives null for a
    // window not held by a shared_ptr, where shared_from_this() would throw.
    std::shared_ptr<View> heldWindow = window->weak_from_this().lock();
    if (!heldWindow) {
      Log::write("Application: a touch went down in a window that is not shared-owned; ignored");
      return;
    }
    touch.reset(new Touch);
    touch->view_ = view->shared_from_this();
    touch->window_ = std::static_pointer_cast<Window>(heldWindow);
    touch->location_ = touch->previousLocation_ = window->convertPointFromWindow(screenPoint, nullptr);
    touch->startScreenPoint_ = screenPoint;
    // A negative time means there is no earlier tap to follow. A touch close enough in time and
    // place to a tap of count 1 starts with count 2, so views see the count from the moment the
    // finger goes down.
    bool follows = lastTap_.time >= 0 && now - lastTap_.time <= kMultiTapInterval &&
                   Distance(screenPoint, lastTap_.point) <= kTapSlop;
    touch->tapCount_ = follows ? lastTap_.count + 1 : 1;
    touches_[finger] = touch;
    event_.touches_.push_back(touch);
    NoteTouchBegan();
  } else {
    if (found == touches_.end() || phase == TouchPhase::Stationary) {
      Log::write("Application: finger %d is not down (or the phase is not a change); ignored", finger);
      return;
    }
    touch = found->second;
    // A cancelled touch keeps its last location, and the point passed in is not used.
    if (phase != TouchPhase::Cancelled) {
      touch->previousLocation_ = touch->location_;
      touch->location_ = touch->window_->convertPointFromWindow(screenPoint, nullptr);
    }
  }
  // One event carries all the touches that are down, but each call changes one finger. Marking the
  // others stationary lets receivers tell which touch changed.
  for (const std::shared_ptr<Touch>& other : event_.touches_)
    if (other != touch) other->phase_ = TouchPhase::Stationary;
  touch->phase_ = phase;
  touch->timestamp_ = event_.timestamp_ = now;

  // Sent before the touch is removed below, so an ended or cancelled touch is still in the event
  // when the windows look at it.
  sendEvent(&event_);

  if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
    // Only the start and end points count: a finger that wanders off and comes back still taps. A
    // drag or a cancelled touch clears the last tap, so the next touch starts again at 1.
    if (phase == TouchPhase::Ended && Distance(screenPoint, touch->startScreenPoint_) <= kTapSlop) {
      lastTap_ = {screenPoint, now, touch->tapCount_};
    } else {
      lastTap_.time = -1;
    }
    touches_.erase(finger);
    event_.touches_.erase(std::remove(event_.touches_.begin(), event_.touches_.end(), touch), event_.touches_.end());
  }
}

bool Application::isTouchTakenFromView(int finger) const {
  auto found = touches_.find(finger);
  return found != touches_.end() && found->second->takenFromView_;
}

void Application::handleScrollWheel(CGPoint screenPoint, CGPoint delta) {
  CheckMainThread("Application::handleScrollWheel");
  // Starts at the innermost view and goes outward until a scroll view accepts the movement, so an
  // inner one that declines passes it on to the one around it.
  for (View* v = touchTarget(screenPoint); v; v = v->superview())
    if (auto* scroll = dynamic_cast<ScrollView*>(v); scroll && scroll->scrollByWheel(delta)) return;
}

// Null if there is no delegate or if it is not a Responder, and the chain then ends here.
Responder* Application::nextResponder() const { return dynamic_cast<Responder*>(delegate_.get()); }

// --- Launch options ---

namespace {

bool ParseNumber(std::string_view text, CGFloat* value) {
  // The whole text must be a number: "12x" is refused, and so are a leading space or plus sign. A
  // refused text may still have written to value, so the callers parse into locals.
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(*value);
}

// "X,Y": a point of the screen, each coordinate 0 or more.
bool ParsePoint(std::string_view text, CGPoint* point) {
  // Splits at the first comma, so "1,2,3" fails because "2,3" is not a number.
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  CGFloat x = 0, y = 0;
  if (!ParseNumber(text.substr(0, comma), &x) || !ParseNumber(text.substr(comma + 1), &y)) return false;
  if (x < 0 || y < 0) return false;
  *point = {x, y};
  return true;
}

// "WxH" or "WxH@S".
bool ParseScreen(std::string_view text, CGSize* size, CGFloat* scale) {
  // For "320x568@2", x is 3 and at is 7, so the height is the three characters from index 4.
  // Without "@" the scale stays 2. The results are written only when all parts pass.
  size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  size_t at = text.find('@', x);
  std::string_view height = text.substr(x + 1, at == std::string_view::npos ? std::string_view::npos : at - x - 1);
  CGFloat w = 0, h = 0, s = 2;
  if (!ParseNumber(text.substr(0, x), &w) || !ParseNumber(height, &h)) return false;
  if (at != std::string_view::npos && !ParseNumber(text.substr(at + 1), &s)) return false;
  if (!(w > 0 && w <= 10000 && h > 0 && h <= 10000 && s > 0 && s <= 10)) return false;
  *size = {w, h};
  *scale = s;
  return true;
}

}  // namespace

bool LaunchOptions::parse(std::vector<std::string>* arguments, LaunchOptions* options, std::string* error) {
  static const char* const kValued[] = {"--idiom", "--screen",   "--orientation", "--url", "--screenshot", "--after",
                                        "--zoom",  "--can-open", "--pasteboard",  "--tap", "--load-wait"};
  // Works on copies and writes both results back only at the end, so a failed parse leaves the
  // caller's arguments and options untouched.
  LaunchOptions result = *options;
  bool screenGiven = false;
  std::vector<std::string> kept;
  auto fail = [error](std::string message) {
    if (error) *error = std::move(message);
    return false;
  };
  for (size_t i = 0; i < arguments->size(); i++) {
    const std::string& a = (*arguments)[i];
    // The first argument is the program's name and is kept without being looked at.
    if (i == 0) {
      kept.push_back(a);
      continue;
    }
    if (a == "--headless") {
      result.headless = true;
      continue;
    }
    if (a == "--settle-times") {
      result.reportSettleTimes = true;
      continue;
    }
    std::string name, value;
    for (const char* option : kValued) {
      std::string o = option;
      if (a == o) {
        if (i + 1 >= arguments->size()) return fail(o + " needs a value");
        name = o;
        // Takes the next argument as the value whatever it looks like, even if it starts with
        // "--", and steps over it.
        value = (*arguments)[++i];
      } else if (a.rfind(o + "=", 0) == 0) {
        // The "=" is part of the prefix compared, so "--screenshot=a.png" is not mistaken for
        // "--screen".
        name = o;
        value = a.substr(o.size() + 1);
      }
    }
    if (name.empty()) {
      kept.push_back(a);
      continue;
    }
    if (name == "--idiom") {
      if (value == "phone") {
        result.idiom = UserInterfaceIdiom::Phone;
      } else if (value == "pad") {
        result.idiom = UserInterfaceIdiom::Pad;
      } else {
        return fail("--idiom: expected phone or pad, got '" + value + "'");
      }
    } else if (name == "--screen") {
      if (!ParseScreen(value, &result.screenSize, &result.screenScale))
        return fail(
            "--screen: expected WIDTHxHEIGHT or WIDTHxHEIGHT@SCALE in points (as 320x568@2), got "
            "'" +
            value + "'");
      screenGiven = true;
    } else if (name == "--orientation") {
      static const std::pair<const char*, InterfaceOrientation> kNames[] = {
          {"portrait", InterfaceOrientation::Portrait},
          {"portrait-upside-down", InterfaceOrientation::PortraitUpsideDown},
          {"landscape-left", InterfaceOrientation::LandscapeLeft},
          {"landscape-right", InterfaceOrientation::LandscapeRight}};
      auto match =
          std::find_if(std::begin(kNames), std::end(kNames), [&value](const auto& n) { return value == n.first; });
      if (match == std::end(kNames))
        return fail(
            "--orientation: expected portrait, portrait-upside-down, landscape-left or "
            "landscape-right, got '" +
            value + "'");
      result.orientation = match->second;
    } else if (name == "--screenshot") {
      if (value.empty()) return fail("--screenshot needs a file name");
      result.screenshot = value;
    } else if (name == "--can-open") {
      if (value.empty()) return fail("--can-open needs a value");
      std::vector<std::string> schemes;
      size_t start = 0;
      // The bound includes the size so that a trailing comma is caught: for "tel," start becomes
      // 4, the size, and the empty scheme is refused. For "tel,mailto" the pieces begin at 0 and
      // 4.
      while (start <= value.size()) {
        size_t comma = value.find(',', start);
        std::string scheme =
            AsciiLowercase(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // A scheme is a letter followed by letters, digits, "+", "-" or ".". The cast matters
        // because isalpha is undefined for negative char values.
        bool valid = !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme[0])) &&
                     std::all_of(scheme.begin(), scheme.end(),
                                 [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
        if (!valid)
          return fail("--can-open: expected URL schemes separated by commas (as tel,mailto), got '" + value + "'");
        schemes.push_back(scheme);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      result.canOpenURLSchemes = std::move(schemes);
    } else if (name == "--pasteboard") {
      // Empty text is accepted here and still counts as given, so launch() sets the pasteboard to
      // an empty string.
      result.pasteboardText = value;
    } else if (name == "--tap") {
      CGPoint point{};
      if (!ParsePoint(value, &point)) return fail("--tap: expected X,Y in points, 0 or more (as 160,40), got '" + value + "'");
      result.tap = point;
    } else if (name == "--load-wait") {
      char* end = nullptr;
      double number = std::strtod(value.c_str(), &end);
      if (value.empty() || !end || *end != 0 || !std::isfinite(number) || number <= 0)
        return fail("--load-wait: expected seconds above 0, got '" + value + "'");
      result.screenshotLoadWait = number;
    } else if (name == "--after" || name == "--zoom") {
      char* end = nullptr;
      double number = std::strtod(value.c_str(), &end);
      bool zoom = name == "--zoom";
      // strtod stops at the first character it cannot use, so "2.5s" fails the check on end. Empty
      // text needs its own test: it would read as 0 with end at the terminator, which is a valid
      // number of seconds.
      bool ok = !value.empty() && end && *end == 0 && std::isfinite(number) &&
                (zoom ? number > 0 && number <= 8 : number >= 0);
      if (!ok)
        return fail(name + (zoom ? ": expected a factor above 0 and at most 8" : ": expected seconds, 0 or more") +
                    ", got '" + value + "'");
      (zoom ? result.zoom : result.screenshotAfter) = number;
    } else {
      // "--url" is the only name in kValued without a branch above. A new option added there needs
      // its own branch, or its value would be stored as the URL.
      if (value.empty()) return fail("--url needs a value");
      result.url = value;
    }
  }
  // Checked after the loop so that the two options may come in either order.
  if (result.reportSettleTimes && result.screenshot.empty()) return fail("--settle-times needs --screenshot");
  // The default size depends on the idiom, which may come anywhere on the line, so it is chosen
  // last. A size already in the options passed in is replaced too, unless "--screen" was given.
  if (!screenGiven) {
    bool pad = result.idiom == UserInterfaceIdiom::Pad;
    result.screenSize = pad ? CGSize{768, 1024} : CGSize{320, 568};
    result.screenScale = 2;
  }
  *options = std::move(result);
  *arguments = std::move(kept);
  return true;
}

}  // namespace sdk
