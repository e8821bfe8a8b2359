#include "sdk/uikit/application_main.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/desktop.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/drawing_memory.h"
#include "sdk/uikit/first_screen.h"
#include "sdk/uikit/frame_clock.h"
#include "sdk/uikit/idle_work.h"
#include "sdk/uikit/renderer.h"
#include "sdk/uikit/turn_trace.h"
#include "sdk/uikit/web_view.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

// How long no web view must have been loading, and no view of a window waiting for its
// content, before the picture is drawn: the end of one load often starts the next on a
// later turn (a placeholder page, then the page asked for), and a page's pieces are
// painted over several turns.
constexpr double kScreenshotQuietTime = 0.5;
// How often the screenshot looks whether the screen has come to rest: once a frame, so
// that the picture is drawn within a frame of the quiet time's end.
constexpr double kScreenshotCheckInterval = 1.0 / 60;

// Whether the view or one of its subviews is still waiting for what it shows.
bool AnyContentPending(View& view) {
  if (view.isContentPending()) return true;
  for (const std::shared_ptr<View>& subview : view.subviews())
    if (AnyContentPending(*subview)) return true;
  return false;
}

bool AnyWindowContentPending(const Application& application) {
  for (Window* window : application.windows())
    if (window && AnyContentPending(*window)) return true;
  return false;
}

// Turns SIGINT and SIGTERM, blocked in every thread (BlockTerminationSignals), into a
// call on the main loop while it lives; signals that came before it are read then.
class TerminationSignals {
 public:
  explicit TerminationSignals(std::function<void()> onSignal) {
    sigset_t set = TerminationSignalSet();
    fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) {
      std::perror("ApplicationMain: signalfd (SIGINT and SIGTERM are not heard)");
      return;
    }
    source_ = FdSource::create(fd_, FdSource::kReadable, [this, onSignal](FdSource&, unsigned) {
      signalfd_siginfo info;
      while (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      }
      onSignal();
    });
    RunLoop::main().addSource(source_, {kCommonRunLoopModes});
  }

  ~TerminationSignals() {
    if (fd_ < 0) return;
    source_->invalidate();
    close(fd_);
  }

  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  static sigset_t TerminationSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
  }

 private:
  int fd_ = -1;
  std::shared_ptr<FdSource> source_;
};

// Puts back the calling thread's signal mask of before ApplicationMain.
class SignalMaskRestorer {
 public:
  explicit SignalMaskRestorer(const sigset_t& previous) : previous_(previous) {}
  ~SignalMaskRestorer() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalMaskRestorer(const SignalMaskRestorer&) = delete;
  SignalMaskRestorer& operator=(const SignalMaskRestorer&) = delete;

 private:
  sigset_t previous_;
};

// The command line ApplicationMain reads, for --help and for a bad command line.
std::string Usage(const std::string& program, const std::string& description) {
  return "usage: " + program + " [options]\n" +
         (description.empty() ? std::string("Runs the application in a desktop window, or headless.") : description) +
         "\n"
         "  --headless               no desktop window; without --screenshot the application runs\n"
         "                           until it is stopped (Ctrl+C, SIGTERM)\n"
         "  --screenshot FILE        draw the screen into the PNG file FILE and end\n"
         "  --after SECONDS          draw it no sooner than this after launch (default 0); it\n"
         "                           also waits until no page has been loading or painting for a\n"
         "                           while (30 s at most, or as --load-wait says)\n"
         "  --load-wait SECONDS      how long, after --after, the screenshot waits at most for\n"
         "                           the pages to load and the screen to settle (default 30)\n"
         "  --settle-times           with --screenshot: before drawing, print on standard error the\n"
         "                           monotonic seconds when the launch was through, when the last\n"
         "                           page load ended, when the screen settled (web engines\n"
         "                           drawing count as unsettled too) and when the first screen\n"
         "                           was drawn (no view of a window waiting for its content): with\n"
         "                           a window, the window's first paint of such a screen; headless,\n"
         "                           the first check finding it\n"
         "  --idiom phone|pad        the device (default phone)\n"
         "  --screen WxH[@S]         the screen in points and its scale (default 320x568@2 on a\n"
         "                           phone, 768x1024@2 on a pad)\n"
         "  --orientation O          portrait, portrait-upside-down, landscape-left or\n"
         "                           landscape-right (default portrait)\n"
         "  --url URL                a URL to open at launch, handed over as another application\n"
         "                           hands it (as http://example.com/); one the application does\n"
         "                           not take ends it with status 2 (one it takes to tell the\n"
         "                           person why it is not opened does not)\n"
         "  --pasteboard TEXT        text another program left on the pasteboard before launch\n"
         "  --tap X,Y                once the screen has settled, one finger taps the point X,Y of\n"
         "                           the screen (points); a screenshot then waits to settle again\n"
         "  --zoom FACTOR            window pixels per screen point, above 0 and at most 8\n"
         "  --turn-trace FILE        record in FILE, as they happen, the main thread's busy\n"
         "                           stretches between two waits of its loop, the window's painted\n"
         "                           frames and lifted fingers (monotonic seconds; for benchmarks)\n"
         "  --can-open SCHEMES       URL schemes other applications open, as tel,mailto\n"
         "                           (default none)\n"
         "  --home DIR               the application's home (default: $ZARVO_HOME, else\n"
         "                           $XDG_DATA_HOME/zarvo or ~/.local/share/zarvo)\n"
         "  --bundle DIR             the folder of the files it ships with\n"
         "Each option with a value may also be written --option=value.\n";
}

// Takes "--turn-trace FILE" (or "--turn-trace=FILE") out of the arguments; false, with
// `error` set, for one without a file name.
bool TakeTurnTraceOption(std::vector<std::string>* arguments, std::string* path, std::string* error) {
  static const std::string kOption = "--turn-trace";
  std::vector<std::string> kept;
  for (size_t i = 0; i < arguments->size(); i++) {
    const std::string& a = (*arguments)[i];
    if (i > 0 && a == kOption && i + 1 < arguments->size()) {
      *path = (*arguments)[++i];
    } else if (i > 0 && (a == kOption || a.rfind(kOption + "=", 0) == 0)) {
      *path = a.size() > kOption.size() ? a.substr(kOption.size() + 1) : "";
      if (path->empty()) {
        *error = "--turn-trace needs a file name";
        return false;
      }
    } else {
      kept.push_back(a);
      continue;
    }
    if (path->empty()) {
      *error = "--turn-trace needs a file name";
      return false;
    }
  }
  *arguments = std::move(kept);
  return true;
}

// What the screenshot timer of a launch with --screenshot or --tap keeps between its checks,
// and what it reads of the launch.
struct ScreenshotCheck {
  Application& application;
  const LaunchOptions& options;
  const std::string& program;
  bool windowed;          // a desktop window paints the screen (and tells its first screen)
  double& firstScreenAt;  // when the first screen was drawn; below 0 until then
  int& status;            // ApplicationMain's status, 1 when the picture cannot be written
  std::optional<CGPoint> tap;
  double giveUp = 0;
  double quietSince = -1;
  double launchedAt = Clock::monotonic();
  double lastCheck = launchedAt;

  // One tick of the timer: the tap, then the picture, once the screen has settled (or the
  // wait has run out).
  void check(Timer& timer);
};

void ScreenshotCheck::check(Timer& timer) {
  double now = Clock::monotonic();
  if (giveUp == 0) giveUp = now + options.screenshotLoadWait;
  // A load may start and end between two checks: one that ended since the last check
  // counts as loading. Timed (--settle-times), a web engine that drew since then is
  // still painting the page, as a plain web view's drawing is timed.
  const bool loadEnded = WebView::lastLoadEnded() >= lastCheck;
  const bool painted = options.reportSettleTimes && WebView::lastEnginePaint() >= lastCheck;
  lastCheck = now;
  const bool contentPending = AnyWindowContentPending(application);
  if (!windowed && firstScreenAt < 0 && !contentPending && !application.windows().empty()) {
    firstScreenAt = now;
    FirstScreenDrawn();
  }
  if (WebView::anyLoading() || loadEnded || painted || contentPending || FrameClock::shared().hasEndingAnimations())
    quietSince = -1;
  else if (quietSince < 0)
    quietSince = now;
  if (quietSince < 0 || now - quietSince < kScreenshotQuietTime) {
    if (now < giveUp) return;  // again at the next tick
    std::fprintf(stderr, "%s: screenshot: pages still loading after %g s; drawing what there is\n", program.c_str(),
                 options.screenshotLoadWait);
    for (const std::string& line : WebView::busyDescriptions())
      std::fprintf(stderr, "%s: screenshot: %s\n", program.c_str(), line.c_str());
    if (AnyWindowContentPending(application))
      std::fprintf(stderr, "%s: screenshot: a window's content is still pending\n", program.c_str());
    if (FrameClock::shared().hasEndingAnimations())
      std::fprintf(stderr, "%s: screenshot: an animation is still running\n", program.c_str());
  }
  if (tap) {
    // The tap goes through the windows' own touch delivery; what it opens settles
    // before the picture is drawn.
    application.handleTouch(0, TouchPhase::Began, *tap);
    application.handleTouch(0, TouchPhase::Ended, *tap);
    tap.reset();
    quietSince = -1;
    giveUp = 0;
    if (!options.screenshot.empty()) return;
    timer.invalidate();
    return;
  }
  timer.invalidate();
  if (options.reportSettleTimes)
    std::fprintf(stderr, "%s: settle-times: launched %.6f loaded %.6f settled %.6f drawn %.6f\n", program.c_str(),
                 launchedAt, std::max(launchedAt, WebView::lastLoadEnded()), quietSince < 0 ? now : quietSince,
                 firstScreenAt < 0 ? now : firstScreenAt);
  std::string error = Renderer::writeScreenshot(options.screenshot);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: screenshot: %s\n", program.c_str(), error.c_str());
    status = 1;
  }
  application.terminate();
}

}  // namespace

void BlockTerminationSignals(sigset_t* previous) {
  sigset_t set = TerminationSignals::TerminationSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, previous);
}

void BlockTerminationSignalsAtLoad(int, char**, char**) { BlockTerminationSignals(); }

int ApplicationMain(int argc, char** argv, const std::function<std::shared_ptr<ApplicationDelegate>()>& makeDelegate,
                    const std::string& description) {
  // Before anything can start a thread: a thread that let the signals through would be
  // killed by them, and the process with it, before the application could end.
  sigset_t previousMask;
  BlockTerminationSignals(&previousMask);
  KeepDrawingMemory();
  SignalMaskRestorer restoreMask(previousMask);
  std::vector<std::string> arguments(argv, argv + argc);
  const std::string program = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "zarvo";
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; i++) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(Usage(program, description).c_str(), stdout);
      return 0;
    }
  }
  LaunchOptions options;
  std::string error;
  std::string turnTrace;
  AppHome::LaunchFolders folders;
  bool parsed = TakeTurnTraceOption(&arguments, &turnTrace, &error) &&
                LaunchOptions::parse(&arguments, &options, &error) &&
                AppHome::foldersFromLaunch(&arguments, &folders, &error);
  if (parsed && arguments.size() > 1) {
    // A word without a dash is most often an address given as a browser on a desktop
    // takes one.
    error = arguments[1].rfind('-', 0) == 0 ? "unknown option " + arguments[1]
                                            : "unexpected argument " + arguments[1] +
                                                  " (an address to open is given with --url " + arguments[1] + ")";
    parsed = false;
  }
  if (!parsed) {
    std::fprintf(stderr, "%s: %s\n%s", program.c_str(), error.c_str(), Usage(program, description).c_str());
    return 2;
  }
  if (!turnTrace.empty() && !TurnTrace::start(turnTrace, &error)) {
    std::fprintf(stderr, "%s: --turn-trace: %s\n", program.c_str(), error.c_str());
    return 1;
  }
  if (!AppHome::setup(folders.home, folders.bundle, "com.zarvo.browser", &error)) {
    std::fprintf(stderr, "%s: the home cannot be used: %s\n", program.c_str(), error.c_str());
    return 1;
  }
  if (options.headless && options.screenshot.empty()) {
    std::fprintf(stderr, "%s: running without a window until stopped (Ctrl+C); --screenshot FILE draws the screen\n",
                 program.c_str());
  }
  DeviceConfiguration device = Device::current();
  device.idiom = options.idiom;
  device.screenWidth = options.screenSize.width;
  device.screenHeight = options.screenSize.height;
  device.screenScale = options.screenScale;
  Device::configure(device);

  // From here on, work the first frame does not need waits for it (the delegate's maker
  // may already give some); what still waits when the application has ended is dropped.
  ExpectFirstScreen();
  struct FirstScreenWait {
    ~FirstScreenWait() { ForgetFirstScreen(); }
  } firstScreenWait;
  std::shared_ptr<ApplicationDelegate> delegate;
  if (makeDelegate) {
    delegate = makeDelegate();
    // The program said why on standard error.
    if (!delegate) return 1;
  }
  Application application(std::move(delegate), options);
  // A signal during the launch ends the application once it has launched: ending it
  // half-way would leave the launch going on over what the end took down.
  bool launched = false;
  bool stopAsked = false;
  TerminationSignals signals([&] {
    if (launched)
      application.terminate();
    else
      stopAsked = true;
  });
  // The main loop never runs dry, as the system's event source keeps it from doing.
  std::shared_ptr<Timer> keepAlive = Timer::create(0, false, [](Timer&) {});
  keepAlive->setFireDate(kDistantFuture);
  RunLoop& loop = RunLoop::main();
  loop.addTimer(keepAlive, {kCommonRunLoopModes});

  application.launch();
  launched = true;
  if (application.launchURLRefused()) {
    std::fprintf(stderr, "%s: --url: '%s' is no URL %s opens\n", program.c_str(), options.url.c_str(), program.c_str());
    application.terminate();
    keepAlive->invalidate();
    return 2;
  }
  if (stopAsked) application.terminate();
  int status = 0;
  std::unique_ptr<DesktopWindow> desktop;
  if (!options.headless && GetDesktopWindowFactory() && !application.isTerminated()) {
    std::string why;
    desktop = GetDesktopWindowFactory()(&application, &why);
    if (!desktop) {
      std::fprintf(stderr, "%s: no desktop window (%s); use --headless to run without one\n", program.c_str(),
                   why.c_str());
      application.terminate();
      keepAlive->invalidate();
      return 1;
    }
  }
  // The first screen: with a window, its first paint in which no view waits for its
  // content; headless, where nothing is painted until the picture, the first check that
  // finds no view waiting.
  double firstScreenAt = -1;
  if (desktop) {
    desktop->setPaintObserver([&firstScreenAt, &application] {
      if (firstScreenAt < 0 && !application.windows().empty() && !AnyWindowContentPending(application)) {
        firstScreenAt = Clock::monotonic();
        FirstScreenDrawn();
      }
    });
  }
  std::shared_ptr<Timer> screenshot;
  // The screenshot timer's state: it fires from the main loop below, so it lives as long
  // as this call, not the block that sets the timer up.
  ScreenshotCheck check{application, options, program, desktop != nullptr, firstScreenAt, status, options.tap};
  if (!options.screenshot.empty() || check.tap) {
    // A page is drawn once it has loaded and been painted and the screen has come to
    // rest: the picture waits until no web view has been loading, no view of a window
    // waiting for its content, no animation that ends running and, timed, no web engine
    // drawing for kScreenshotQuietTime, screenshotLoadWait seconds at most.
    screenshot = Timer::create(kScreenshotCheckInterval, true, [&check](Timer& timer) { check.check(timer); });
    screenshot->setFireDate(Clock::now() + options.screenshotAfter);
    loop.addTimer(screenshot, {kCommonRunLoopModes});
  }
  // Headless without a picture to draw, no first screen comes: nothing waits for one.
  if (!desktop && !screenshot) FirstScreenDrawn();
  // The launch has faulted in the heap it used; what the first tap draws into would be fresh
  // pages, faulted in one by one while a person waits for its frame.
  PerformWhenIdle([] { WarmDrawingMemory(nullptr, kDrawingHeapFirstTap); });
  application.run();
  if (screenshot) screenshot->invalidate();
  if (desktop) desktop->setPaintObserver(nullptr);
  desktop.reset();
  keepAlive->invalidate();
  TurnTrace::stop();
  return status;
}

}  // namespace sdk
