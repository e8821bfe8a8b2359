/*
 * Tests command-line parsing, whole runs of ApplicationMain, the application's life cycle and
 * touch delivery, mostly by comparing a log of strings in exact order. Delegates, windows,
 * controllers and views append to one vector that the fixture owns, so a single log shows who
 * heard what and when. The ApplicationMain tests run on real time in a temporary home and judge a
 * launch by its exit status, its screenshot and its standard error. The tests on Application
 * itself switch to the virtual clock and move time with RunLoop::advance. The device settings, the
 * pasteboard, the log sink, the window factory and the clock are shared by the process, so a test
 * that changes one must not let the next depend on it.
 */
#include "sdk/uikit/application.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/locale.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/url_protocol.h"
#include "sdk/uikit/application_main.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/desktop.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/first_screen.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/pasteboard.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/testing/fake_web_engine.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/testing/tree.h"
#include "sdk/uikit/view.h"
#include "sdk/uikit/view_controller.h"
#include "sdk/uikit/web_view.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// parse takes out what it knows, in both spellings ("--idiom pad" and
// "--orientation=landscape-left"), and leaves the rest in order. The program's own "-cleanapp"
// stays for the program, and "--home" with its value stays for the code that reads the home
// folder. The URL holds a '=' of its own, which must not be taken for the option's.
TEST(LaunchOptionsTest, TheSdksOptionsAreTakenOutAndCheckedTheRestStays) {
  std::vector<std::string> args = {"zarvo",
                                   "-cleanapp",
                                   "--idiom",
                                   "pad",
                                   "--orientation=landscape-left",
                                   "--home",
                                   "/tmp/h",
                                   "--url",
                                   "zarvo-https://example.com/?a=b",
                                   "--headless"};
  LaunchOptions options;
  std::string error;
  ASSERT_TRUE(LaunchOptions::parse(&args, &options, &error)) << error;
  EXPECT_THAT(args, ElementsAre("zarvo", "-cleanapp", "--home", "/tmp/h"));
  EXPECT_EQ(options.idiom, UserInterfaceIdiom::Pad);
  EXPECT_EQ(options.screenSize, CGSizeMake(768, 1024)) << "the tablet's usual screen";
  EXPECT_EQ(options.screenScale, 2);
  EXPECT_EQ(options.orientation, InterfaceOrientation::LandscapeLeft);
  EXPECT_EQ(options.url, "zarvo-https://example.com/?a=b");
  EXPECT_TRUE(options.headless);
  EXPECT_FALSE(options.tap) << "no tap unless asked";
  // A tap may lie between whole points: "160.5,40" becomes the point (160.5, 40).
  std::vector<std::string> tapping = {"p", "--tap", "160.5,40"};
  ASSERT_TRUE(LaunchOptions::parse(&tapping, &options, &error)) << error;
  ASSERT_TRUE(options.tap);
  EXPECT_EQ(*options.tap, CGPointMake(160.5, 40));
  EXPECT_EQ(options.screenshotLoadWait, 30) << "the screenshot's usual wait for loads";
  std::vector<std::string> waiting = {"p", "--load-wait", "300"};
  ASSERT_TRUE(LaunchOptions::parse(&waiting, &options, &error)) << error;
  EXPECT_EQ(options.screenshotLoadWait, 300);

  // Each row is parsed on its own. A row with a null error must succeed and give the size and
  // scale; a row with an error must fail with that text in its message, and its size and scale are
  // not looked at. Without "@" the scale is 2, so "1024x768" gives 1024 x 768 at 2, while
  // "375x667@3" gives 3.
  struct Case {
    std::vector<std::string> args;
    CGSize size;
    CGFloat scale;
    const char* error;  // a part of the message, or null for success
  } cases[] = {
      {{"p"}, {320, 568}, 2, nullptr},
      {{"p", "--screen", "375x667@3"}, {375, 667}, 3, nullptr},
      {{"p", "--screen=1024x768"}, {1024, 768}, 2, nullptr},
      {{"p", "--screen", "320.5x480@1.5"}, {320.5, 480}, 1.5, nullptr},
      {{"p", "--screen", "320x"}, {}, 0, "--screen: expected WIDTHxHEIGHT"},
      {{"p", "--screen", "0x568"}, {}, 0, "got '0x568'"},
      {{"p", "--screen", "320x568@"}, {}, 0, "--screen"},
      {{"p", "--screen", "320x568@2x"}, {}, 0, "--screen"},
      {{"p", "--screen", "nanx568"}, {}, 0, "--screen"},
      {{"p", "--screen"}, {}, 0, "--screen needs a value"},
      {{"p", "--idiom", "watch"}, {}, 0, "--idiom: expected phone or pad, got 'watch'"},
      {{"p", "--orientation", "sideways"}, {}, 0, "--orientation: expected"},
      {{"p", "--url="}, {}, 0, "--url needs a value"},
      {{"p", "--after", "-1"}, {}, 0, "--after: expected seconds, 0 or more, got '-1'"},
      {{"p", "--after", "2s"}, {}, 0, "--after: expected seconds"},
      {{"p", "--load-wait", "0"}, {}, 0, "--load-wait: expected seconds above 0, got '0'"},
      {{"p", "--load-wait=-3"}, {}, 0, "--load-wait: expected seconds above 0"},
      {{"p", "--load-wait", "inf"}, {}, 0, "--load-wait: expected seconds above 0"},
      {{"p", "--load-wait"}, {}, 0, "--load-wait needs a value"},
      {{"p", "--zoom", "0"}, {}, 0, "--zoom: expected a factor above 0 and at most 8, got '0'"},
      {{"p", "--zoom=9"}, {}, 0, "--zoom: expected a factor"},
      {{"p", "--screenshot"}, {}, 0, "--screenshot needs a value"},
      {{"p", "--can-open", "tel,,mailto"}, {}, 0, "--can-open: expected URL schemes"},
      {{"p", "--can-open", "1tel"}, {}, 0, "got '1tel'"},
      {{"p", "--can-open="}, {}, 0, "--can-open needs a value"},
      {{"p", "--pasteboard"}, {}, 0, "--pasteboard needs a value"},
      {{"p", "--tap", "160"}, {}, 0, "--tap: expected X,Y in points, 0 or more (as 160,40), got '160'"},
      {{"p", "--tap", "-1,40"}, {}, 0, "got '-1,40'"},
      {{"p", "--tap=1,2,3"}, {}, 0, "--tap: expected X,Y"},
      {{"p", "--tap", "a,b"}, {}, 0, "--tap: expected X,Y"},
      {{"p", "--tap", ",40"}, {}, 0, "--tap: expected X,Y"},
      {{"p", "--tap"}, {}, 0, "--tap needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // parse edits the vector it is given, so it works on a copy, and the row stays as the measure
    // for what a failed parse must leave alone.
    std::vector<std::string> a = c.args;
    LaunchOptions o;
    // A value that no row asks for: if a failing parse wrote into the options before it found the
    // error, this would be lost and the check below would see it.
    o.orientation = InterfaceOrientation::PortraitUpsideDown;
    std::string e;
    bool ok = LaunchOptions::parse(&a, &o, &e);
    if (c.error) {
      EXPECT_FALSE(ok);
      // Compares a part of the message, so a row can pin just the option's name or the refused
      // value and leave the rest of the wording free.
      EXPECT_THAT(e, HasSubstr(c.error));
      EXPECT_EQ(o.orientation, InterfaceOrientation::PortraitUpsideDown) << "unchanged";
      EXPECT_EQ(a, c.args) << "unchanged";
    } else {
      EXPECT_TRUE(ok) << e;
      EXPECT_EQ(o.screenSize, c.size);
      EXPECT_EQ(o.screenScale, c.scale);
    }
  }
}

// Schemes are brought to lower case when parsed ("MailTo" is kept as "mailto"), and the scheme of
// a URL is compared without case too, so "MAILTO:" finds it. A text without a scheme matches
// nothing.
TEST(LaunchOptionsTest, OtherApplicationsOpenTheSchemesGiven) {
  std::vector<std::string> args = {"zarvo", "--can-open", "tel,MailTo,itms-apps"};
  LaunchOptions options;
  std::string error;
  ASSERT_TRUE(LaunchOptions::parse(&args, &options, &error)) << error;
  EXPECT_THAT(options.canOpenURLSchemes, ElementsAre("tel", "mailto", "itms-apps"));
  // Built with no delegate and never launched: asking for and opening other applications' URLs
  // needs just the options.
  Application app(nullptr, options);
  EXPECT_TRUE(app.canOpenURL("tel:5550100"));
  EXPECT_TRUE(app.canOpenURL("MAILTO:a@example.com")) << "schemes compare without case";
  EXPECT_FALSE(app.canOpenURL("http://example.com/")) << "not listed";
  EXPECT_FALSE(app.canOpenURL("no scheme"));
  // Opening succeeds for a listed scheme and is written down in openedURLs; the refused "sms:1"
  // after it must leave no entry there.
  EXPECT_TRUE(app.openURL("itms-apps://app/1"));
  EXPECT_FALSE(app.openURL("sms:1"));
  EXPECT_THAT(app.openedURLs(), ElementsAre("itms-apps://app/1")) << "only what an application opened";
}

// An application delegate that writes down its calls and builds the launch screen.
class RecordingDelegate : public ApplicationDelegate, public Responder {
 public:
  // The log is borrowed, not owned: the vector must outlive the delegate, which may still write to
  // it when the application terminates.
  explicit RecordingDelegate(std::vector<std::string>* log) : log_(log) {}
  // Writes down the launch URL as the options carry it. Without a URL the entry ends in a space,
  // "willFinishLaunching ", and tests that launch without one expect exactly that.
  bool applicationWillFinishLaunchingWithOptions(Application*, const Value& options) override {
    log_->push_back("willFinishLaunching " + options[kApplicationLaunchOptionsURLKey].string());
    return true;
  }
  // The window and its root controller are made before onLaunch is called, so a hook can use both.
  // With buildWindow false they stay null.
  bool applicationDidFinishLaunchingWithOptions(Application* app, const Value&) override {
    log_->push_back("didFinishLaunching");
    if (buildWindow) {
      window = std::make_shared<Window>(Screen::mainScreen()->bounds());
      root = std::make_shared<ViewController>();
      window->setRootViewController(root);
      window->makeKeyAndVisible();
    }
    if (onLaunch) onLaunch(app);
    return true;
  }
  bool applicationOpenURLSourceApplicationAnnotation(Application*, const std::string& url, const std::string& source,
                                                     const Value&) override {
    // Logged before the answer, so a URL that the delegate refuses shows in the log as well. The
    // quotes make an empty source visible, as ''.
    log_->push_back("openURL " + url + " from '" + source + "'");
    return opensURLs;
  }
  void applicationDidBecomeActive(Application*) override { log_->push_back("didBecomeActive"); }
  void applicationWillResignActive(Application*) override { log_->push_back("willResignActive"); }
  void applicationDidEnterBackground(Application*) override { log_->push_back("didEnterBackground"); }
  void applicationWillEnterForeground(Application*) override { log_->push_back("willEnterForeground"); }
  void applicationWillTerminate(Application*) override { log_->push_back("willTerminate"); }
  void applicationDidReceiveMemoryWarning(Application*) override { log_->push_back("didReceiveMemoryWarning"); }
  // The delegate is a Responder too, which puts it at the end of the responder chain: this entry
  // appears when no view, controller or window has kept the touch.
  void touchesBegan(const TouchSet&, Event*) override { log_->push_back("delegate touchesBegan"); }

  // Set before the launch. Tests that bring their own window, or look at the life cycle alone,
  // turn it off.
  bool buildWindow = true;
  // What openURL answers.
  bool opensURLs = true;
  // Called inside didFinishLaunching, so before the launch URL is delivered and before the
  // application is active. A check that needs the finished launch has to be posted to the main
  // loop from here, as ApplicationMainTest::run does.
  std::function<void(Application*)> onLaunch;
  // Keeps the window alive past the launch method, for as long as the delegate lives or until a
  // test resets it.
  std::shared_ptr<Window> window;
  std::shared_ptr<ViewController> root;

 private:
  std::vector<std::string>* log_;
};

// What another program left on the pasteboard is there before the delegate hears of the
// launch, as given (spaces too); without the option the pasteboard keeps what it had.
TEST(LaunchOptionsTest, ThePasteboardHoldsTheGivenTextBeforeTheLaunchIsTold) {
  for (bool given : {true, false}) {
    // Set anew in each pass: the first pass leaves its own text on the shared pasteboard, and the
    // second must find a known one there to show that a launch without the option keeps it.
    Pasteboard::general().setString("left by a test");
    std::vector<std::string> args = {"zarvo"};
    if (given) args.insert(args.end(), {"--pasteboard", " http://clip.example/ "});
    LaunchOptions options;
    std::string error;
    ASSERT_TRUE(LaunchOptions::parse(&args, &options, &error)) << error;
    EXPECT_THAT(args, ElementsAre("zarvo"));
    std::vector<std::string> log;
    auto delegate = std::make_shared<RecordingDelegate>(&log);
    delegate->buildWindow = false;
    std::string seen;
    // Reads the pasteboard from within the launch method, so the text must already be there at
    // that moment; a check after launch() would also pass if it came later.
    delegate->onLaunch = [&seen](Application*) { seen = Pasteboard::general().string(); };
    Application app(delegate, options);
    app.launch();
    EXPECT_EQ(seen, given ? " http://clip.example/ " : "left by a test") << given;
  }
}

// Gives each test a temporary home folder of its own, and run(), which launches a recording
// delegate and ends the application after a check.
class ApplicationMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarvo-uikit-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer it is given, so it needs the string's writable data,
    // and `pattern` holds the real path afterwards. The home is set from it after the call for
    // that reason.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
  }
  void TearDown() override {
    std::filesystem::remove_all(home_);
    // ApplicationMain sets the idiom and the screen for the whole process; without the reset the
    // next test would start on this one's device.
    Device::reset();
  }

  // Runs ApplicationMain with the arguments; the delegate checks the launched state and
  // ends the application from the main loop.
  int run(std::vector<std::string> args, std::function<void(Application*, RecordingDelegate*)> check) {
    // argv points into the strings of `args`, which run() holds by value, so they live until
    // ApplicationMain has returned. The strings must not be added to or moved once the pointers
    // are taken.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return ApplicationMain(static_cast<int>(argv.size()), argv.data(), [this, check] {
      auto delegate = std::make_shared<RecordingDelegate>(&log_);
      // The hook gets a plain pointer: the delegate owns the hook, so a shared pointer captured in
      // it would keep the delegate alive for good.
      RecordingDelegate* d = delegate.get();
      delegate->onLaunch = [d, check](Application* app) {
        // Posted and not called directly: the main loop runs it after the launch is over, so
        // `check` sees an active application that has already had its URL.
        RunLoop::main().perform([d, check, app] {
          check(app, d);
          // Ends the main loop. Without it ApplicationMain would go on running and the test would
          // hang.
          app->terminate();
        });
      };
      return delegate;
    });
  }

  // The path of the temporary folder, removed with what is in it after the test.
  std::string home_;
  // What the delegates wrote. It belongs to the fixture, so it can be read after ApplicationMain
  // has returned and the delegate is gone.
  std::vector<std::string> log_;
};

TEST_F(ApplicationMainTest, APhoneLaunchesFromItsOptionsInTheGivenHome) {
  // The expectations in the check count for nothing if it never runs, so the flag proves that it
  // did.
  bool checked = false;
  int status = run({"zarvo", "--idiom", "phone", "--home", home_, "--headless", "--url", "zarvo-http://a.example/"},
                   [&](Application* app, RecordingDelegate* d) {
                     checked = true;
                     EXPECT_EQ(Application::shared(), app);
                     EXPECT_EQ(Device::current().idiom, UserInterfaceIdiom::Phone);
                     EXPECT_EQ(Screen::mainScreen()->bounds(), CGRectMake(0, 0, 320, 568));
                     // The home is reported as a normalized path, so the expected one is
                     // normalized too: a doubled or trailing separator in the temporary folder's
                     // name would otherwise differ.
                     EXPECT_EQ(AppHome::home(), std::filesystem::path(home_).lexically_normal().string());
                     // The launch itself makes the documents folder; the test made just the home
                     // above it.
                     EXPECT_TRUE(std::filesystem::is_directory(AppHome::documents()));
                     EXPECT_EQ(app->applicationState(), ApplicationState::Active);
                     EXPECT_TRUE(app->launchOptions().headless);
                     EXPECT_EQ(app->keyWindow(), d->window.get());
                     EXPECT_EQ(d->root->view()->frame(), CGRectMake(0, 0, 320, 568));
                   });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(checked);
  // The URL arrives twice: in the options of willFinishLaunching, and through openURL once
  // didFinishLaunching has returned but before the application becomes active. The source is
  // empty, since no other application sent it.
  EXPECT_THAT(log_, ElementsAre("willFinishLaunching zarvo-http://a.example/", "didFinishLaunching",
                                "openURL zarvo-http://a.example/ from ''", "didBecomeActive", "willTerminate"));
  EXPECT_EQ(Application::shared(), nullptr) << "gone with ApplicationMain";
}

// The interface turns, not the window: the window keeps the upright 768 x 1024 of the screen,
// while the root view's bounds become 1024 x 768. The launch is not headless, yet it opens no
// desktop window because no factory is installed here.
TEST_F(ApplicationMainTest, ATabletLaunchesInLandscape) {
  bool checked = false;
  int status = run({"zarvo", "--idiom=pad", "--orientation", "landscape-right", "--home=" + home_},
                   [&](Application* app, RecordingDelegate* d) {
                     checked = true;
                     EXPECT_EQ(Device::current().idiom, UserInterfaceIdiom::Pad);
                     EXPECT_EQ(Device::current().screenScale, 2);
                     EXPECT_EQ(d->window->frame(), CGRectMake(0, 0, 768, 1024));
                     EXPECT_EQ(app->statusBarOrientation(), InterfaceOrientation::LandscapeRight);
                     EXPECT_EQ(d->root->view()->bounds(), CGRectMake(0, 0, 1024, 768));
                     EXPECT_FALSE(app->launchOptions().headless);
                   });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(checked);
}

// A launch that shows one window: white, with a red box at (10, 10) of 30 x 20 points.
class PaintingDelegate : public ApplicationDelegate {
 public:
  bool applicationDidFinishLaunchingWithOptions(Application*, const Value&) override {
    window = std::make_shared<Window>(Screen::mainScreen()->bounds());
    window->setBackgroundColor(Color::whiteColor());
    auto box = std::make_shared<View>(CGRectMake(10, 10, 30, 20));
    box->setBackgroundColor(Color::redColor());
    window->addSubview(box);
    window->makeKeyAndVisible();
    return true;
  }
  // A member, because a local pointer would end with the launch method, long before the picture is
  // drawn.
  std::shared_ptr<Window> window;
};

// The size of the picture is in pixels: 100 x 80 points at scale 2 give 200 x 160. The box covers
// points 10 to 40 across and 10 to 30 down, so the point (20, 15), pixel (40, 30), is red, and
// (60, 60) lies outside it and is the window's white.
TEST_F(ApplicationMainTest, AHeadlessLaunchDrawsItsWindowsIntoTheScreenshotAndEnds) {
  const std::string file = home_ + "/shot.png";
  // Both no delay and a short one must end in a picture and status 0; the test does not measure
  // the delay.
  for (const char* after : {"0", "0.05"}) {
    std::vector<std::string> args = {"zarvo",    "--home",       home_, "--headless", "--screen",
                                     "100x80@2", "--screenshot", file,  "--after",    after};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    int status = ApplicationMain(int(argv.size()), argv.data(), [] { return std::make_shared<PaintingDelegate>(); });
    EXPECT_EQ(status, 0);
    auto image = Image::imageWithContentsOfFile(file);
    ASSERT_TRUE(image) << after;
    EXPECT_EQ(CGImageGetWidth(image->CGImage()), 200u);
    EXPECT_EQ(CGImageGetHeight(image->CGImage()), 160u);
    EXPECT_EQ(sdk_test::pixelAt(image.get(), 2 * 20, 2 * 15), 0xFFFF0000u);
    EXPECT_EQ(sdk_test::pixelAt(image.get(), 2 * 60, 2 * 60), 0xFFFFFFFFu);
    // Removed so that the second pass cannot mistake the first one's picture for its own.
    std::filesystem::remove(file);
    Device::reset();
  }
  // The folders on this path do not exist, so the picture cannot be written, and the launch that
  // otherwise went well ends with status 1.
  std::vector<std::string> args = {"zarvo",      "--home",       home_,
                                   "--headless", "--screenshot", home_ + "/no/such/folder.png"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  EXPECT_EQ(ApplicationMain(int(argv.size()), argv.data(), [] { return std::make_shared<PaintingDelegate>(); }), 1);
}

// A launch that shows a button over the whole box: a tap on it turns the box green.
class TappedDelegate : public ApplicationDelegate {
 public:
  bool applicationDidFinishLaunchingWithOptions(Application*, const Value&) override {
    window = std::make_shared<Window>(Screen::mainScreen()->bounds());
    window->setBackgroundColor(Color::whiteColor());
    auto button = std::make_shared<Button>(CGRectMake(10, 10, 30, 20));
    button->setBackgroundColor(Color::redColor());
    // The button holds the function, so a shared pointer to the button inside it would be a cycle.
    // The plain pointer is good for as long as the button itself.
    Button* raw = button.get();
    button->addTarget(
        this, [raw](Control*) { raw->setBackgroundColor(Color::greenColor()); }, ControlEventTouchUpInside);
    window->addSubview(button);
    window->makeKeyAndVisible();
    return true;
  }
  std::shared_ptr<Window> window;
};

// The tap at (20, 15) falls in the button, which spans 10 to 40 and 10 to 30, and turns it green;
// the one at (60, 60) misses it and leaves it red. At scale 1 a point is a pixel, so the same (20,
// 15) is read from the picture. Green there also shows that the tap came before the drawing.
TEST_F(ApplicationMainTest, ATapAtLaunchReachesTheButtonBeforeTheScreenshot) {
  const std::string file = home_ + "/tapped.png";
  struct Case {
    const char* tap;
    // The color expected inside the button once the picture is drawn.
    uint32_t box;
  } cases[] = {{"20,15", 0xFF00FF00u}, {"60,60", 0xFFFF0000u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tap);
    std::vector<std::string> args = {"zarvo",    "--home",       home_, "--headless", "--screen",
                                     "100x80@1", "--screenshot", file,  "--tap",      c.tap};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    EXPECT_EQ(ApplicationMain(int(argv.size()), argv.data(), [] { return std::make_shared<TappedDelegate>(); }), 0);
    auto image = Image::imageWithContentsOfFile(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(sdk_test::pixelAt(image.get(), 20, 15), c.box);
    std::filesystem::remove(file);
    Device::reset();
  }
}

// A painting launch that gives work for after its first screen, and may end at once.
class FirstScreenDelegate : public PaintingDelegate {
 public:
  bool applicationDidFinishLaunchingWithOptions(Application* app, const Value& options) override {
    PaintingDelegate::applicationDidFinishLaunchingWithOptions(app, options);
    // Read during the launch, when the first screen must still be ahead; the test looks at the
    // value after the run.
    awaitedAtLaunch = IsFirstScreenAwaited();
    // Notes that it ran and whether the picture's file existed by then, which is how the test
    // tells that the work came before the drawing.
    PerformAfterFirstScreen([this] {
      ran = true;
      pictureDrawnBefore = std::filesystem::exists(picture);
    });
    // Posted to the loop, so the application ends in an early turn after the launch and not from
    // within the launch method.
    if (endAtOnce) RunLoop::main().perform([app] { app->terminate(); });
    return true;
  }
  // The path of the screenshot, filled in by the test before the launch.
  std::string picture;
  bool endAtOnce = false;
  bool awaitedAtLaunch = false;
  bool ran = false;
  bool pictureDrawnBefore = false;
};

// Work given at launch for after the first screen waits for it: headless, until the first
// check finds no view waiting for its content, before the picture is drawn. A launch that
// ends before its first screen drops what waited; neither leaves a first screen awaited.
TEST_F(ApplicationMainTest, WorkForAfterTheFirstScreenWaitsForItAndGoesWithTheLaunch) {
  // The two passes differ in the delay as well. Drawn: "--after 0", so the first screen comes and
  // the work runs. Ended at once: "--after 60" puts the picture far beyond the posted terminate,
  // so neither the picture nor the work happens, and the test does not take the 60 seconds.
  const std::string file = home_ + "/shot.png";
  for (bool endAtOnce : {false, true}) {
    SCOPED_TRACE(endAtOnce ? "ended at once" : "drawn");
    std::vector<std::string> args = {"zarvo",    "--home",       home_, "--headless", "--screen",
                                     "100x80@1", "--screenshot", file,  "--after",    endAtOnce ? "60" : "0"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // Held by the test as well, so the delegate's flags can be read after ApplicationMain has let
    // go of it.
    std::shared_ptr<FirstScreenDelegate> delegate;
    const int status = ApplicationMain(int(argv.size()), argv.data(), [&] {
      delegate = std::make_shared<FirstScreenDelegate>();
      delegate->picture = file;
      delegate->endAtOnce = endAtOnce;
      return delegate;
    });
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(delegate);
    EXPECT_TRUE(delegate->awaitedAtLaunch);
    EXPECT_EQ(delegate->ran, !endAtOnce);
    // False in both passes, for different reasons: the work ran before the picture was written, or
    // it did not run.
    EXPECT_FALSE(delegate->pictureDrawnBefore);
    EXPECT_EQ(std::filesystem::exists(file), !endAtOnce);
    EXPECT_FALSE(IsFirstScreenAwaited());
    // With no first screen awaited the function is called at once, before PerformAfterFirstScreen
    // returns; no turn of the loop lies between the call and the check.
    bool atOnce = false;
    PerformAfterFirstScreen([&atOnce] { atOnce = true; });
    EXPECT_TRUE(atOnce);
    // Gives the loop a chance to run anything left over from the launch, so the check that follows
    // shows that the dropped work is really gone and not just late.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(delegate->ran, !endAtOnce) << "what waited ran after the launch";
    std::filesystem::remove(file);
    Device::reset();
  }
}

// A web view that loads a placeholder page first and, a moment after that page has
// loaded, the page it shows; the box turns from red to green when that second page has
// loaded.
class LoadingDelegate : public ApplicationDelegate,
                        public WebViewDelegate,
                        public std::enable_shared_from_this<LoadingDelegate> {
 public:
  bool applicationDidFinishLaunchingWithOptions(Application*, const Value&) override {
    window = std::make_shared<Window>(Screen::mainScreen()->bounds());
    window->setBackgroundColor(Color::whiteColor());
    box = std::make_shared<View>(CGRectMake(10, 10, 30, 20));
    box->setBackgroundColor(Color::redColor());
    window->addSubview(box);
    webView = std::make_shared<WebView>(CGRectMake(50, 50, 40, 20));
    // shared_from_this works here because the delegate is already owned by a shared pointer; in
    // the constructor it would throw. The cast picks the web view side of the delegate's two
    // interfaces.
    webView->setDelegate(std::static_pointer_cast<WebViewDelegate>(shared_from_this()));
    window->addSubview(webView);
    window->makeKeyAndVisible();
    webView->loadRequest(URLRequest(URL::URLWithString("http://a.test/placeholder")));
    return true;
  }
  // Called for both pages, and the path tells them apart: "/page" turns the box green, anything
  // else is the placeholder and starts the timer for the second load.
  void webViewDidFinishLoad(WebView*) override {
    if (webView->request().url().path() == "/page") {
      box->setBackgroundColor(Color::greenColor());
      return;
    }
    // For 0.2 s nothing is loading. A screenshot taken as soon as the first load ended would fall
    // in this gap and show the red box.
    next = Timer::create(
        0.2, false, [this](Timer&) { webView->loadRequest(URLRequest(URL::URLWithString("http://a.test/page"))); });
    RunLoop::main().addTimer(next, {kCommonRunLoopModes});
  }
  std::shared_ptr<Window> window;
  std::shared_ptr<View> box;
  std::shared_ptr<WebView> webView;
  // Kept so that a test can invalidate the timer: its function uses the delegate through a plain
  // `this`.
  std::shared_ptr<Timer> next;
};

// The fake page engine installed and the two pages LoadingDelegate loads served; the
// table, for the test to unregister.
std::shared_ptr<sdk_test::TestURLProtocolTable> ServeLoadingDelegatesPages() {
  // Must come before the launch makes its web view. The caller undoes both steps: it unregisters
  // the table's protocol class and removes the engine.
  sdk_test::FakeWebEngine::install();
  std::shared_ptr<sdk_test::TestURLProtocolTable> table = sdk_test::TestURLProtocolTable::create();
  table->add("http://a.test/placeholder", sdk_test::TestURLPage("<p>placeholder</p>"));
  table->add("http://a.test/page", sdk_test::TestURLPage("<p>page</p>"));
  URLProtocol::registerClass(table->protocolClass());
  return table;
}

TEST_F(ApplicationMainTest, AScreenshotWaitsUntilNoWebViewIsLoading) {
  std::shared_ptr<sdk_test::TestURLProtocolTable> table = ServeLoadingDelegatesPages();
  const std::string file = home_ + "/shot.png";
  std::vector<std::string> args = {"zarvo",    "--home",   home_,          "--headless",
                                   "--screen", "100x80@2", "--screenshot", file};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // Kept outside the maker so that the delegate, and with it the timer, can still be reached after
  // the run.
  std::shared_ptr<LoadingDelegate> delegate;
  int status = ApplicationMain(int(argv.size()), argv.data(), [&delegate] {
    delegate = std::make_shared<LoadingDelegate>();
    return delegate;
  });
  // The protocol and the engine are taken away before the first assertion that can leave the test,
  // so a failure here does not leave them in place for later tests.
  URLProtocol::unregisterClass(table->protocolClass());
  sdk_test::FakeWebEngine::remove();
  EXPECT_EQ(status, 0);
  // One load of the second page: the launch waited for it and did not cause another.
  EXPECT_EQ(table->loadsOf("http://a.test/page").size(), 1u);
  auto image = Image::imageWithContentsOfFile(file);
  ASSERT_TRUE(image);
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 2 * 20, 2 * 15), 0xFF00FF00u) << "drawn before the page had loaded";
  if (delegate && delegate->next) delegate->next->invalidate();
}

// The loading launch whose screen, once the page it shows has loaded, keeps moving for
// 0.3 s more: its box fades, or the page engine goes on drawing the page.
class BusyAfterLoadDelegate : public LoadingDelegate {
 public:
  explicit BusyAfterLoadDelegate(bool enginePaints) : enginePaints_(enginePaints) {}
  void webViewDidFinishLoad(WebView* view) override {
    // The base goes first. For the placeholder it arms the timer for the second page and this
    // override then returns; for "/page" it turns the box green, and the movement below starts
    // from there.
    LoadingDelegate::webViewDidFinishLoad(view);
    if (webView->request().url().path() != "/page") return;
    if (!enginePaints_) {
      // The fade keeps the screen changing for 0.3 s although nothing loads any more.
      View::animateWithDuration(0.3, [this] { box->setAlpha(0.5); });
      return;
    }
    // The time to stop at, copied into the timer's function. With a paint each 0.03 s that makes
    // about ten before the timer ends itself, and the screen counts as moving until the last of
    // them.
    const double until = Clock::monotonic() + 0.3;
    painting = Timer::create(0.03, true, [until](Timer& timer) {
      WebView::engineDidPaint();
      if (Clock::monotonic() >= until) timer.invalidate();
    });
    RunLoop::main().addTimer(painting, {kCommonRunLoopModes});
  }
  std::shared_ptr<Timer> painting;

 private:
  bool enginePaints_;
};

// Runs the same load twice, with two kinds of movement after it, and checks the order and the
// distance of the times that --settle-times prints on standard error.
TEST_F(ApplicationMainTest, SettleTimesTellWhenTheLoadsEndedAndWhenTheScreenSettled) {
  for (bool enginePaints : {false, true}) {
    SCOPED_TRACE(enginePaints ? "the engine paints after the load" : "a fade after the load");
    std::shared_ptr<sdk_test::TestURLProtocolTable> table = ServeLoadingDelegatesPages();
    const std::string file = home_ + "/shot.png";
    std::vector<std::string> args = {"zarvo",    "--home",         home_,          "--headless", "--screen",
                                     "100x80@1", "--settle-times", "--screenshot", file};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    std::shared_ptr<BusyAfterLoadDelegate> delegate;
    ::testing::internal::CaptureStderr();
    int status = ApplicationMain(int(argv.size()), argv.data(), [&delegate, enginePaints] {
      delegate = std::make_shared<BusyAfterLoadDelegate>(enginePaints);
      return delegate;
    });
    // Ends the capture before anything is checked, so that a failed assertion cannot leave
    // standard error captured for the tests that follow.
    std::string errors = ::testing::internal::GetCapturedStderr();
    // The printed `drawn` is the time of the first screen, not of the picture. The picture was
    // finished by the time ApplicationMain returned, so this reading is the latest it can have
    // been.
    const double drawnBy = Clock::monotonic();
    // Everything shared is put back before the assertions, since a fatal one returns from the test
    // at once.
    URLProtocol::unregisterClass(table->protocolClass());
    sdk_test::FakeWebEngine::remove();
    if (delegate && delegate->next) delegate->next->invalidate();
    if (delegate && delegate->painting) delegate->painting->invalidate();
    std::filesystem::remove(file);
    Device::reset();
    EXPECT_EQ(status, 0);
    double launched = 0, loaded = 0, settled = 0, drawn = 0;
    const size_t line = errors.find("settle-times:");
    ASSERT_NE(line, std::string::npos) << errors;
    // sscanf returns how many numbers it filled, so 4 means that the whole line was there in this
    // form. The times are on the scale of Clock::monotonic, which is why they can be compared with
    // `drawnBy`.
    ASSERT_EQ(std::sscanf(errors.c_str() + line, "settle-times: launched %lf loaded %lf settled %lf drawn %lf",
                          &launched, &loaded, &settled, &drawn),
              4)
        << errors;
    // Nothing of the window waits for its content: its first screen does not wait for
    // the loads.
    EXPECT_GE(drawn, launched);
    // The loads take 0.2 s at the least, because of the timer between the two pages, so a first
    // screen that waited for them could not come before `loaded`.
    EXPECT_LT(drawn, loaded);
    // The second page is asked for 0.2 s after the placeholder has loaded; the screen
    // keeps moving 0.3 s after it (less the 50 ms between checks); the picture comes after
    // the quiet time that follows.
    EXPECT_GE(loaded - launched, 0.2);
    // 0.3 s of movement less the 0.05 s between two checks leaves 0.25 s as the least that can be
    // measured.
    EXPECT_GE(settled - loaded, 0.25);
    // Half a second of quiet has to pass after the screen settled before the picture is taken.
    EXPECT_GE(drawnBy - settled, 0.5);
  }
  // The times are told with a screenshot, never without one.
  LaunchOptions options;
  std::string error;
  std::vector<std::string> alone = {"zarvo", "--settle-times"};
  // Refused by parse itself, with a message that names the option it needs.
  EXPECT_FALSE(LaunchOptions::parse(&alone, &options, &error));
  EXPECT_THAT(error, HasSubstr("--screenshot"));
}

// A view whose content comes in two steps, 0.4 s apart (together longer than the quiet
// time a screenshot waits for): red, then blue while still pending, then green and done.
// It is nested below the window's own subviews.
class SlowContentView : public View {
 public:
  using View::View;
  // Answers the flag that the delegate clears with the second step. The view decides nothing by
  // itself.
  bool isContentPending() override { return pending; }
  bool pending = true;
};

class SlowContentDelegate : public ApplicationDelegate {
 public:
  bool applicationDidFinishLaunchingWithOptions(Application*, const Value&) override {
    window = std::make_shared<Window>(Screen::mainScreen()->bounds());
    window->setBackgroundColor(Color::whiteColor());
    // The box sits one level further down, so a look at the window's direct subviews would miss
    // that it is pending; the search has to go through the tree. The holder starts at (0, 0), so
    // the box is still at (10, 10) in the window.
    auto holder = std::make_shared<View>(CGRectMake(0, 0, 60, 40));
    box = std::make_shared<SlowContentView>(CGRectMake(10, 10, 30, 20));
    box->setBackgroundColor(Color::redColor());
    holder->addSubview(box);
    window->addSubview(holder);
    window->makeKeyAndVisible();
    // Fires at 0.4 s, which changes the color but not the flag, and at 0.8 s, which finishes the
    // content. The change at 0.4 s shows that movement followed by quiet is not enough while a
    // view is pending.
    step = Timer::create(0.4, true, [this](Timer& timer) {
      if (++steps == 1) {
        box->setBackgroundColor(Color::blueColor());
        return;
      }
      box->setBackgroundColor(Color::greenColor());
      // The color, the flag and the time change in one call on the main loop, so a picture cannot
      // show the box as done but still blue.
      box->pending = false;
      contentAt = Clock::monotonic();
      timer.invalidate();
    });
    RunLoop::main().addTimer(step, {kCommonRunLoopModes});
    return true;
  }
  std::shared_ptr<Window> window;
  std::shared_ptr<SlowContentView> box;
  std::shared_ptr<Timer> step;
  int steps = 0;
  double contentAt = 0;  // when the box had its content
};

TEST_F(ApplicationMainTest, AScreenshotWaitsUntilNoViewWaitsForItsContent) {
  const std::string file = home_ + "/shot.png";
  std::vector<std::string> args = {"zarvo",    "--home",   home_,          "--headless", "--settle-times",
                                   "--screen", "100x80@2", "--screenshot", file};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // Outlives the run, so that contentAt can be compared with the printed times.
  std::shared_ptr<SlowContentDelegate> delegate;
  ::testing::internal::CaptureStderr();
  int status = ApplicationMain(int(argv.size()), argv.data(), [&delegate] {
    delegate = std::make_shared<SlowContentDelegate>();
    return delegate;
  });
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0);
  // The first screen is drawn once the box has its content, two steps of 0.4 s after the
  // delegate's launch (the times told start after it, when the launch is done).
  double launched = 0, loaded = 0, settled = 0, drawn = 0;
  const size_t line = errors.find("settle-times:");
  ASSERT_NE(line, std::string::npos) << errors;
  ASSERT_EQ(std::sscanf(errors.c_str() + line, "settle-times: launched %lf loaded %lf settled %lf drawn %lf", &launched,
                        &loaded, &settled, &drawn),
            4)
      << errors;
  ASSERT_TRUE(delegate);
  EXPECT_GT(delegate->contentAt, 0) << "the box never had its content";
  // The first screen may not come before the box has its content. Both times are read from the
  // monotonic clock, so they compare directly.
  EXPECT_GE(drawn, delegate->contentAt);
  // The first screen is drawn no later than the moment from which the screen counts as settled.
  EXPECT_LE(drawn, settled);
  auto image = Image::imageWithContentsOfFile(file);
  ASSERT_TRUE(image);
  EXPECT_EQ(sdk_test::pixelAt(image.get(), 2 * 20, 2 * 15), 0xFF00FF00u) << "drawn before the view had its content";
  if (delegate && delegate->step) delegate->step->invalidate();
}

// A desktop window that paints every 0.25 s, and only then: its paints are the times a
// person sees the screen.
class PaintingDesktopWindow : public DesktopWindow {
 public:
  explicit PaintingDesktopWindow(std::vector<double>* paints) : paints_(paints) {
    timer_ = Timer::create(0.25, true, [this](Timer&) {
      // The time is noted before didPaint tells of the paint, so a noted time is never later than
      // the one the application takes for the same paint. The test relies on this when it expects
      // `drawn` to be at or after it.
      paints_->push_back(Clock::monotonic());
      didPaint();
    });
    RunLoop::main().addTimer(timer_, {kCommonRunLoopModes});
  }
  // The timer's function uses the window through `this`, so the timer must stop before the window
  // is gone; the run loop was given the timer as well.
  ~PaintingDesktopWindow() override { timer_->invalidate(); }

 private:
  // Borrowed from the test, which reads the times after the window has been destroyed.
  std::vector<double>* paints_;
  std::shared_ptr<Timer> timer_;
};

// With a window, the first screen is the window's first paint once no view waits for its
// content, not the check that found none: the paint after the box had its content.
TEST_F(ApplicationMainTest, WithAWindowTheFirstScreenIsItsFirstPaintOfTheContent) {
  std::vector<double> paints;
  // The window is made by ApplicationMain through this factory, since the command line has no
  // --headless. It writes into the test's local `paints`.
  SetDesktopWindowFactory([&paints](Application*, std::string*) -> std::unique_ptr<DesktopWindow> {
    return std::make_unique<PaintingDesktopWindow>(&paints);
  });
  const std::string file = home_ + "/shot.png";
  std::vector<std::string> args = {"zarvo",    "--home",   home_,          "--settle-times",
                                   "--screen", "100x80@2", "--screenshot", file};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  std::shared_ptr<SlowContentDelegate> delegate;
  ::testing::internal::CaptureStderr();
  int status = ApplicationMain(int(argv.size()), argv.data(), [&delegate] {
    delegate = std::make_shared<SlowContentDelegate>();
    return delegate;
  });
  const std::string errors = ::testing::internal::GetCapturedStderr();
  // Taken out before the assertions: the factory refers to the local `paints` and would otherwise
  // open windows for later launches.
  SetDesktopWindowFactory(nullptr);
  if (delegate && delegate->step) delegate->step->invalidate();
  EXPECT_EQ(status, 0);
  double launched = 0, loaded = 0, settled = 0, drawn = 0;
  const size_t line = errors.find("settle-times:");
  ASSERT_NE(line, std::string::npos) << errors;
  ASSERT_EQ(std::sscanf(errors.c_str() + line, "settle-times: launched %lf loaded %lf settled %lf drawn %lf", &launched,
                        &loaded, &settled, &drawn),
            4)
      << errors;
  ASSERT_TRUE(delegate);
  ASSERT_GT(delegate->contentAt, 0) << "the box never had its content";
  // Finds the first paint at or after the moment the content was there. With paints at 0.75 s and
  // 1.0 s and the content at 0.8 s, that is the one at 1.0 s.
  auto after = std::find_if(paints.begin(), paints.end(), [&](double t) { return t >= delegate->contentAt; });
  ASSERT_NE(after, paints.end()) << "no paint after the box had its content";
  // That paint's time (taken as it told of itself), before the next paint's.
  EXPECT_GE(drawn, *after);
  // The application may have ended before another paint, and then there is no upper limit to
  // check.
  if (after + 1 != paints.end()) {
    EXPECT_LT(drawn, *(after + 1));
  }
}

// The same red box in the interface of a root view controller, which turns with the
// interface.
class TurningDelegate : public ApplicationDelegate {
 public:
  bool applicationDidFinishLaunchingWithOptions(Application*, const Value&) override {
    window = std::make_shared<Window>(Screen::mainScreen()->bounds());
    auto root = std::make_shared<ViewController>();
    root->view()->setBackgroundColor(Color::whiteColor());
    auto box = std::make_shared<View>(CGRectMake(10, 10, 30, 20));
    box->setBackgroundColor(Color::redColor());
    // Added to the root view and not to the window, because the root view is what turns with the
    // interface; a box in the window itself would stay put.
    root->view()->addSubview(box);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    return true;
  }
  std::shared_ptr<Window> window;
};

// A landscape interface gives a landscape picture, standing as the interface stands: the
// box at the interface's top left is at the picture's top left.
TEST_F(ApplicationMainTest, AScreenshotStandsAsTheInterfaceStands) {
  const std::string file = home_ + "/shot.png";
  for (const char* orientation : {"landscape-left", "landscape-right"}) {
    std::vector<std::string> args = {"zarvo",    "--home",        home_,       "--headless",   "--screen",
                                     "100x80@2", "--orientation", orientation, "--screenshot", file};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    EXPECT_EQ(ApplicationMain(int(argv.size()), argv.data(), [] { return std::make_shared<TurningDelegate>(); }), 0);
    auto image = Image::imageWithContentsOfFile(file);
    ASSERT_TRUE(image) << orientation;
    // The screen is 100 x 80 points, and a quarter turn swaps the sides: the interface is 80 x 100
    // points, at scale 2 a picture of 160 x 200 pixels. With this screen the landscape picture is
    // higher than it is wide.
    EXPECT_EQ(CGImageGetWidth(image->CGImage()), 160u) << orientation;
    EXPECT_EQ(CGImageGetHeight(image->CGImage()), 200u) << orientation;
    // The box must cover 10 to 40 across and 10 to 30 down. (12, 12) and (38, 28) lie just inside
    // opposite corners; (45, 15) is to its right and (15, 35) below it. A box drawn with its sides
    // swapped would reach 40 down, cover (15, 35) and fail.
    EXPECT_EQ(sdk_test::pixelAt(image.get(), 2 * 12, 2 * 12), 0xFFFF0000u) << orientation;
    EXPECT_EQ(sdk_test::pixelAt(image.get(), 2 * 38, 2 * 28), 0xFFFF0000u) << orientation;
    EXPECT_EQ(sdk_test::pixelAt(image.get(), 2 * 45, 2 * 15), 0xFFFFFFFFu) << orientation;
    EXPECT_EQ(sdk_test::pixelAt(image.get(), 2 * 15, 2 * 35), 0xFFFFFFFFu) << orientation;
    EXPECT_EQ(sdk_test::pixelAt(image.get(), 2 * 70, 2 * 90), 0xFFFFFFFFu) << orientation;
    std::filesystem::remove(file);
    Device::reset();
  }
}

TEST_F(ApplicationMainTest, ABadCommandLineEndsBeforeAnythingStarts) {
  // A folder that does not exist yet: if it is there afterwards, something was made before the
  // command line had been checked.
  const std::string home = home_ + "/home";
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"zarvo", "--screen", "wide", "--home", home},
                                             {"zarvo", "--home"},
                                             {"zarvo", "--home", home, "--no-such"},
                                             {"zarvo", "--home", home, "stray"}}) {
    // Four kinds of mistake: a bad value, a missing value, an unknown option and a stray argument.
    // Had one of them launched, run() would have terminated the application normally and the
    // status would be 0.
    EXPECT_EQ(run(args, [](Application*, RecordingDelegate*) {}), 2) << args.back();
    EXPECT_FALSE(std::filesystem::exists(home)) << args.back();
  }
  EXPECT_TRUE(log_.empty());
}

// An address given on its own, as a desktop browser takes one, is no option: the error
// says how an address is given.
TEST_F(ApplicationMainTest, AnAddressGivenWithoutItsOptionIsToldHowToGiveIt) {
  ::testing::internal::CaptureStderr();
  // The address is repeated in the advice, so the message shows the argument exactly as it has to
  // be typed.
  const int status = run({"zarvo", "--home", home_, "http://example.com/"}, [](Application*, RecordingDelegate*) {});
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 2);
  EXPECT_THAT(errors, HasSubstr("unexpected argument http://example.com/ (an address to open is given with --url "
                                "http://example.com/)"));
  EXPECT_TRUE(log_.empty()) << "nothing launched";
}

TEST_F(ApplicationMainTest, ALaunchURLTheApplicationRefusesEndsItWithStatus2NamingTheURL) {
  std::vector<std::string> args = {"zarvo", "--home", home_, "--headless", "--url", "javascript:alert(1)"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  ::testing::internal::CaptureStderr();
  // Does not go through run(), because nothing here terminates the application: the refused URL
  // alone must end it. The delegate also has to be set to refuse before the launch.
  int status = ApplicationMain(int(argv.size()), argv.data(), [this] {
    auto delegate = std::make_shared<RecordingDelegate>(&log_);
    delegate->opensURLs = false;
    return delegate;
  });
  std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 2);
  EXPECT_THAT(errors, HasSubstr("--url: 'javascript:alert(1)'"));
  // The refusal does not cut the launch short. The application still becomes active and hears
  // willTerminate, and the status 2 comes after that.
  EXPECT_THAT(log_, ElementsAre("willFinishLaunching javascript:alert(1)", "didFinishLaunching",
                                "openURL javascript:alert(1) from ''", "didBecomeActive", "willTerminate"))
      << "launched, then ended as the system ends it";
}

TEST_F(ApplicationMainTest, ADelegateMakerThatCannotMakeOneEndsWithStatus1) {
  std::vector<std::string> args = {"zarvo", "--home", home_, "--headless"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // The maker returns an empty pointer, so there is nothing to launch: the status is 1, and no
  // shared application is left behind.
  EXPECT_EQ(ApplicationMain(int(argv.size()), argv.data(), [] { return std::shared_ptr<ApplicationDelegate>(); }), 1);
  EXPECT_EQ(Application::shared(), nullptr);
}

// Whether the calling thread blocks the signal.
bool Blocks(int signal) {
  sigset_t mask;
  // With a null set the call changes nothing and just hands out the current mask; the first
  // argument is then without effect.
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  // sigismember answers 1 for a member and 0 for none; -1, for a signal that does not exist,
  // counts as not blocked.
  return sigismember(&mask, signal) == 1;
}

// SIGTERM and SIGINT reach no thread: a thread that the delegate's maker starts (as a web
// engine does) inherits the block, and the main loop reads the signals and ends the
// application through its delegate, a signal during the launch once the launch is over.
TEST_F(ApplicationMainTest, TerminationSignalsAreBlockedInEveryThreadAndEndTheApplication) {
  // A precondition: if the signal were blocked already, neither the helper's result nor the check
  // of the restored mask at the end would prove anything.
  ASSERT_FALSE(Blocks(SIGTERM));
  const pthread_t mainThread = pthread_self();
  for (int signal : {SIGTERM, SIGINT}) {
    // Both signals go through the same run, with the log emptied in between because the fixture's
    // log is shared by the passes.
    log_.clear();
    bool helperBlocks[2] = {false, false};
    std::thread helper;
    std::vector<std::string> args = {"zarvo", "--home", home_, "--headless", "--url", "zarvo-http://a.example/"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    int status = ApplicationMain(int(argv.size()), argv.data(), [&] {
      // The thread starts inside the maker, after ApplicationMain has set the mask and before
      // there is an application, and it reports the mask it inherited.
      helper = std::thread([&] {
        helperBlocks[0] = Blocks(SIGTERM);
        helperBlocks[1] = Blocks(SIGINT);
      });
      auto delegate = std::make_shared<RecordingDelegate>(&log_);
      // Sent to the main thread while it launches: heard once the launch is over.
      delegate->onLaunch = [mainThread, signal](Application*) { pthread_kill(mainThread, signal); };
      return delegate;
    });
    // The join comes before the flags are read, since the helper writes them; it also has to come
    // before the std::thread is destroyed, which would otherwise end the process.
    helper.join();
    EXPECT_EQ(status, 0) << signal;
    EXPECT_TRUE(helperBlocks[0] && helperBlocks[1]) << "a thread started before the application let a signal through";
    // Nothing in this test calls terminate, so the signal is what ended the loop. It was sent
    // during didFinishLaunching, yet openURL and didBecomeActive come before willTerminate: it
    // stayed pending until the launch was over.
    EXPECT_THAT(log_, ElementsAre("willFinishLaunching zarvo-http://a.example/", "didFinishLaunching",
                                  "openURL zarvo-http://a.example/ from ''", "didBecomeActive", "willTerminate"))
        << signal;
  }
  EXPECT_FALSE(Blocks(SIGTERM)) << "the caller's mask is put back";
}

// An application on the virtual clock, with a recording delegate and an observer of the
// life-cycle notifications.
class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Switched before the application is made, so that whatever it times from its start runs on
    // the virtual clock.
    Clock::useVirtualTime();
    delegate_ = std::make_shared<RecordingDelegate>(&log_);
    app_ = std::make_unique<Application>(delegate_);
    for (const char* name : {kApplicationDidFinishLaunchingNotification, kApplicationDidBecomeActiveNotification,
                             kApplicationWillResignActiveNotification, kApplicationDidEnterBackgroundNotification,
                             kApplicationWillEnterForegroundNotification, kApplicationWillTerminateNotification,
                             kApplicationDidReceiveMemoryWarningNotification}) {
      // Cuts the prefix, so "UIApplicationDidBecomeActiveNotification" is logged as
      // "DidBecomeActiveNotification". Delegate entries start with a small letter and
      // notifications with a capital, which keeps the two apart in one log. The fixture is the
      // observer, and TearDown removes it by the same pointer.
      NotificationCenter::defaultCenter().addObserver(this, name, nullptr, [this](const Notification& n) {
        log_.push_back(n.name().substr(std::string("UIApplication").size()));
      });
    }
  }
  // The observer goes first, so nothing more is written into the log from here on. The delegate's
  // window goes while the application still exists, then the application, and real time returns
  // after both.
  void TearDown() override {
    NotificationCenter::defaultCenter().removeObserver(this);
    delegate_->window.reset();
    app_.reset();
    Clock::useRealTime();
    Device::reset();
  }

  std::vector<std::string> log_;
  std::shared_ptr<RecordingDelegate> delegate_;
  std::unique_ptr<Application> app_;
};

// In each step the delegate hears before the notification is posted. Calls that repeat the current
// state add nothing: the second becomeActive, enterBackground and terminate have no entry.
TEST_F(ApplicationTest, TheLifeCycleRunsInThePlatformsOrder) {
  delegate_->buildWindow = false;
  app_->launch();
  app_->becomeActive();  // already active: nothing
  // An active application resigns first, so this one call gives four entries: willResignActive and
  // didEnterBackground, each with its notification.
  app_->enterBackground();
  app_->enterBackground();
  EXPECT_EQ(app_->applicationState(), ApplicationState::Background);
  app_->becomeActive();  // from the background: through the foreground first
  app_->resignActive();
  app_->receiveMemoryWarning();
  app_->terminate();
  app_->terminate();
  EXPECT_THAT(log_, ElementsAre("willFinishLaunching ", "didFinishLaunching", "DidFinishLaunchingNotification",
                                "didBecomeActive", "DidBecomeActiveNotification",  //
                                "willResignActive", "WillResignActiveNotification", "didEnterBackground",
                                "DidEnterBackgroundNotification",  //
                                "willEnterForeground", "WillEnterForegroundNotification", "didBecomeActive",
                                "DidBecomeActiveNotification",                                     //
                                "willResignActive", "WillResignActiveNotification",                //
                                "didReceiveMemoryWarning", "DidReceiveMemoryWarningNotification",  //
                                "willTerminate", "WillTerminateNotification"));
  EXPECT_TRUE(app_->isTerminated());
  log_.clear();
  // A URL handed over directly goes straight to the delegate with the source it came from, and the
  // delegate's answer is the result.
  EXPECT_TRUE(app_->handleOpenURL("zarvo-https://x.example/", "com.example.other"));
  EXPECT_THAT(log_, ElementsAre("openURL zarvo-https://x.example/ from 'com.example.other'"));
}

TEST_F(ApplicationTest, BackgroundTasksThatOutliveTheirTimeAreEndedThroughTheirHandlers) {
  std::vector<std::string> lines;
  Log::setSink([&lines](const std::string& line) { lines.push_back(line); });
  delegate_->buildWindow = false;
  app_->launch();
  BackgroundTaskIdentifier saved = kBackgroundTaskInvalid;
  BackgroundTaskIdentifier a = kBackgroundTaskInvalid, b = kBackgroundTaskInvalid, c = kBackgroundTaskInvalid;
  // Captured by reference, because the handler needs the identifier that this very call is about
  // to return. It ends its own task and clears `a`; `saved` keeps the number for the attempt to
  // end the task a second time.
  a = app_->beginBackgroundTaskWithExpirationHandler([&] {
    log_.push_back("a expired");
    app_->endBackgroundTask(a);
    saved = a;
    a = kBackgroundTaskInvalid;
  });
  // This handler does not end its task, so the application has to do it and says so in the log.
  // Task c is ended before the time is up, and its handler must stay silent.
  b = app_->beginBackgroundTaskWithExpirationHandler([&] { log_.push_back("b expired"); });
  c = app_->beginBackgroundTaskWithExpirationHandler([&] { log_.push_back("c expired"); });
  EXPECT_NE(a, b);
  app_->enterBackground();
  log_.clear();
  app_->endBackgroundTask(c);
  // One second short of the time nothing may have expired; the next second reaches it exactly, and
  // the handlers run in the order in which the tasks began.
  RunLoop::main().advance(Application::kBackgroundTaskTime - 1);
  EXPECT_TRUE(log_.empty());
  RunLoop::main().advance(1);
  EXPECT_THAT(log_, ElementsAre("a expired", "b expired"));
  ASSERT_EQ(lines.size(), 1u) << "b did not end itself";
  EXPECT_THAT(lines[0], HasSubstr("background task " + std::to_string(b) + " was still running"));
  app_->endBackgroundTask(a);  // the invalid identifier: silently nothing
  // A real identifier whose task has already ended: unlike the invalid one, this is reported.
  app_->endBackgroundTask(saved);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[1], HasSubstr("cannot end: it is not running"));

  // Back in the foreground before the time is up: nothing expires.
  log_.clear();
  // The task is never ended, so its handler would be due if the time went on counting. The virtual
  // clock does not move until the application is back in the foreground, and then twice the
  // allowed time passes without a call.
  app_->beginBackgroundTaskWithExpirationHandler([&] { log_.push_back("d expired"); });
  app_->enterForeground();
  app_->enterBackground();
  app_->enterForeground();
  RunLoop::main().advance(2 * Application::kBackgroundTaskTime);
  EXPECT_THAT(log_, testing::Not(testing::Contains("d expired")));
  // The sink refers to the local `lines`, so it must be taken out before the test returns.
  Log::setSink(nullptr);
}

TEST_F(ApplicationTest, SignificantTimeChangesComeAtLocalMidnightAndWithANewZone) {
  // Ten seconds before midnight in Oslo (UTC+1 in January).
  Clock::useVirtualTime(1767225600.0 - 3600 - 10);
  TimeZone::setSystemTimeZoneName("Europe/Oslo");
  int changes = 0;
  NotificationCenter::defaultCenter().addObserver(this, kApplicationSignificantTimeChangeNotification, nullptr,
                                                  [&](const Notification&) { ++changes; });
  delegate_->buildWindow = false;
  app_->launch();
  // Nine seconds stop one second short of midnight, and two more pass it by one, so the change
  // falls within the second step.
  RunLoop::main().advance(9);
  EXPECT_EQ(changes, 0);
  RunLoop::main().advance(2);
  EXPECT_EQ(changes, 1) << "local midnight";
  RunLoop::main().advance(60);
  EXPECT_EQ(changes, 1) << "the next one is a day away";
  // Counted as soon as the zone is set, without a turn of the loop. Setting the same name again is
  // no change.
  TimeZone::setSystemTimeZoneName("Asia/Tokyo");
  EXPECT_EQ(changes, 2) << "a new zone";
  TimeZone::setSystemTimeZoneName("Asia/Tokyo");
  EXPECT_EQ(changes, 2) << "the same zone again";
  Locale::reset();
}

TEST_F(ApplicationTest, MarkedViewsOfVisibleWindowsAreLaidOutAtTheEndOfTheTurn) {
  app_->launch();
  // Counts its layouts, so the test can tell one pass from two and a mark from a layout.
  struct Counting : View {
    void layoutSubviews() override { count++; }
    int count = 0;
  };
  auto view = std::make_shared<Counting>();
  delegate_->root->view()->addSubview(view);
  // Adding the view marks it for layout, and the end of this turn does the first one.
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(view->count, 1);
  // Marks the view and nothing more: the count stays at 1 until a turn of the loop ends.
  view->setNeedsLayout();
  EXPECT_EQ(view->count, 1);
  // An empty piece of work, so that the loop has a turn to run; the layout happens at its end.
  RunLoop::main().perform([] {});
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(view->count, 2);
  delegate_->window->setHidden(true);
  view->setNeedsLayout();
  RunLoop::main().advance(0.1);
  EXPECT_EQ(view->count, 2) << "a hidden window is not the application's";
}

// A window that sees every event first, as the system's key window does for its
// interceptors, and may keep the touches from its views.
class InterceptingWindow : public Window {
 public:
  InterceptingWindow(const CGRect& frame, std::vector<std::string>* log) : Window(frame), log_(log) {}
  // Logs before it passes the event on, and gives the phase of the last touch in the event as a
  // number: 0 began, 1 moved, 2 stationary, 3 ended, 4 cancelled. When finger 1 moves while finger
  // 2 rests, the last touch is finger 2's, so the entry reads "2 touch(es), phase 2". The event
  // must hold at least one touch.
  void sendEvent(Event* event) override {
    const TouchSet& touches = event->allTouches();
    log_->push_back("window sees " + std::to_string(touches.size()) + " touch(es), phase " +
                    std::to_string(static_cast<int>(touches.back()->phase())));
    // Delivery to the views happens in the base, so leaving out this call keeps the touches from
    // them while the window has still seen the event.
    if (!consume) Window::sendEvent(event);
  }
  void touchesBegan(const TouchSet& touches, Event* event) override {
    log_->push_back("window touchesBegan");
    // The base passes the touch up the chain; without the call it would end here and never reach
    // the application's delegate.
    Window::touchesBegan(touches, event);
  }
  bool consume = false;

 private:
  std::vector<std::string>* log_;
};

// A link between the views and the window: it writes down that a touch came by and lets it climb
// on.
class ChainController : public ViewController {
 public:
  explicit ChainController(std::vector<std::string>* log) : log_(log) {}
  void touchesBegan(const TouchSet& touches, Event* event) override {
    log_->push_back("controller touchesBegan");
    ViewController::touchesBegan(touches, event);
  }

 private:
  std::vector<std::string>* log_;
};

// A view that writes down its touches. `handles` decides whether a beginning touch stops here or
// climbs to the next responder; the other phases are recorded and go no further.
class TouchView : public View {
 public:
  TouchView(const char* name, const CGRect& frame, std::vector<std::string>* log, bool handles)
      : View(frame), name_(name), log_(log), handles_(handles) {}
  void touchesBegan(const TouchSet& touches, Event* event) override {
    record("touchesBegan", touches);
    if (!handles_) View::touchesBegan(touches, event);
  }
  void touchesMoved(const TouchSet& touches, Event*) override { record("touchesMoved", touches); }
  void touchesEnded(const TouchSet& touches, Event*) override { record("touchesEnded", touches); }
  void touchesCancelled(const TouchSet& touches, Event*) override { record("touchesCancelled", touches); }

 private:
  void record(const char* what, const TouchSet& touches) {
    std::string line = name_ + " " + what;
    for (const auto& t : touches) {
      // In this view's own coordinates, cut to whole points. A finger at (20, 120) in the window
      // gives (10, 10) in the button, which lies at (10, 10) in a container at (0, 100).
      CGPoint p = t->locationInView(this);
      line += " (" + std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y)) + " x" +
              std::to_string(t->tapCount()) + ")";
    }
    log_->push_back(line);
  }
  std::string name_;
  std::vector<std::string>* log_;
  bool handles_;
};

class TouchTest : public ApplicationTest {
 protected:
  void SetUp() override {
    ApplicationTest::SetUp();
    // No window from the delegate, so the intercepting window made below is the one that takes the
    // touches.
    delegate_->buildWindow = false;
    app_->launch();
    window_ = std::make_shared<InterceptingWindow>(CGRectMake(0, 0, 320, 568), &log_);
    controller_ = std::make_shared<ChainController>(&log_);
    window_->setRootViewController(controller_);
    window_->makeKeyAndVisible();
    View* root = controller_->view().get();
    // A plain container under the root view with a button-like view that handles touches,
    // a view that passes them on, and covers that must be looked through.
    container_ = std::make_shared<TouchView>("container", CGRectMake(0, 100, 320, 300), &log_, false);
    button_ = std::make_shared<TouchView>("button", CGRectMake(10, 10, 100, 50), &log_, true);
    passer_ = std::make_shared<TouchView>("passer", CGRectMake(150, 10, 100, 50), &log_, false);
    // Both covers are added last and so lie above the button and the passer. They would keep a
    // touch if they got it, so a hit test that failed to skip hidden or inert views would show one
    // of them in the log.
    auto hiddenCover = std::make_shared<TouchView>("hidden cover", CGRectMake(0, 0, 320, 300), &log_, true);
    hiddenCover->setHidden(true);
    auto inertCover = std::make_shared<TouchView>("inert cover", CGRectMake(0, 0, 320, 300), &log_, true);
    inertCover->setUserInteractionEnabled(false);
    root->addSubview(container_);
    container_->addSubview(button_);
    container_->addSubview(passer_);
    container_->addSubview(hiddenCover);
    container_->addSubview(inertCover);
    // Drops what the launch has written, so that each test starts with an empty log.
    log_.clear();
  }
  void TearDown() override {
    // This fixture's window and controller go first; the application they belong to is destroyed
    // by the base.
    window_.reset();
    controller_.reset();
    ApplicationTest::TearDown();
  }

  std::shared_ptr<InterceptingWindow> window_;
  std::shared_ptr<ChainController> controller_;
  std::shared_ptr<TouchView> container_, button_, passer_;
};

TEST_F(TouchTest, ATapReachesTheHitViewThroughTheWindowPastHiddenAndInertViews) {
  EXPECT_EQ(sdk_test::viewAt({20, 120}), button_.get());
  sdk_test::tap({20, 120});
  EXPECT_THAT(log_, ElementsAre("window sees 1 touch(es), phase 0", "button touchesBegan (10,10 x1)",
                                "window sees 1 touch(es), phase 3", "button touchesEnded (10,10 x1)"));
  log_.clear();
  // The window still sees the beginning and the end of the tap, but the button hears of neither.
  window_->consume = true;
  sdk_test::tap({20, 120});
  EXPECT_THAT(log_, ElementsAre("window sees 1 touch(es), phase 0", "window sees 1 touch(es), phase 3"));
  log_.clear();
  window_->consume = false;
  // The window is 568 points high, so a point at 600 is below it and hits no view.
  EXPECT_EQ(sdk_test::viewAt({20, 600}), nullptr);
  std::vector<std::string> lines;
  Log::setSink([&lines](const std::string& line) { lines.push_back(line); });
  sdk_test::tap({20, 600});  // outside every window: no touch, so lifting it is refused
  Log::setSink(nullptr);
  EXPECT_TRUE(log_.empty());
  EXPECT_THAT(lines, ElementsAre(HasSubstr("finger 0 is not down")));
}

TEST_F(TouchTest, FingersThatGoDownWhileInteractionIsIgnoredAreDroppedWhole) {
  // This finger goes down before the ignoring starts, so its touch must be carried through to its
  // end.
  sdk_test::touchDown(0, {20, 120});
  app_->beginIgnoringInteractionEvents();
  EXPECT_TRUE(app_->isIgnoringInteractionEvents());
  // A finger already down goes on; a new one is not seen, from its start to its end.
  sdk_test::touchDown(1, {30, 120});
  sdk_test::touchMove(1, {35, 125});
  sdk_test::touchUp(1, {35, 125});
  sdk_test::touchUp(0, {20, 120});
  // Finger 1 leaves no trace, not even in the count: the window sees one touch when finger 0 is
  // lifted.
  EXPECT_THAT(log_, ElementsAre("window sees 1 touch(es), phase 0", "button touchesBegan (10,10 x1)",
                                "window sees 1 touch(es), phase 3", "button touchesEnded (10,10 x1)"));
  log_.clear();
  // Balanced calls: interaction comes back with the last end.
  app_->beginIgnoringInteractionEvents();
  // The calls are counted. One was still open from above and one was just added, so the first end
  // goes from 2 to 1 and ignoring goes on; the next one reaches 0.
  app_->endIgnoringInteractionEvents();
  EXPECT_TRUE(app_->isIgnoringInteractionEvents());
  app_->endIgnoringInteractionEvents();
  EXPECT_FALSE(app_->isIgnoringInteractionEvents());
  sdk_test::tap({20, 120});
  // A whole tap again: the window and the button each log its beginning and its end.
  EXPECT_EQ(log_.size(), 4u);
}

TEST_F(TouchTest, UnhandledTouchesClimbTheResponderChainToTheApplicationsDelegate) {
  // The passer lies at (150, 110) in the window, so the finger is at (10, 10) in it and at (160,
  // 20) in the container. Neither handles the touch, and it climbs through the controller and the
  // window to the delegate. The root view is a plain view and logs nothing.
  sdk_test::touchDown(1, {160, 120});
  EXPECT_THAT(log_, ElementsAre("window sees 1 touch(es), phase 0", "passer touchesBegan (10,10 x1)",
                                "container touchesBegan (160,20 x1)", "controller touchesBegan", "window touchesBegan",
                                "delegate touchesBegan"));
  log_.clear();
  // The touch stays with its view wherever the finger goes.
  sdk_test::touchMove(1, {5, 500});
  sdk_test::touchCancel(1);
  // Far outside the passer the touch is still its own, hence a place with a negative side: 5 - 150
  // = -145 and 500 - 110 = 390. The moves and the cancel are kept by the passer and do not climb.
  EXPECT_THAT(log_, ElementsAre("window sees 1 touch(es), phase 1", "passer touchesMoved (-145,390 x1)",
                                "window sees 1 touch(es), phase 4", "passer touchesCancelled (-145,390 x1)"));
}

TEST_F(TouchTest, QuickTapsCountUpAndOtherFingersStandStill) {
  sdk_test::tap({20, 120});
  // Two points to the side with no time in between still counts as the same series, so this tap is
  // the second; the one after it is the third.
  sdk_test::tap({22, 121});
  sdk_test::tap({20, 120});
  // Half a second of virtual time ends the series, and the next tap counts as 1 again.
  RunLoop::main().advance(0.5);
  sdk_test::tap({20, 120});
  std::vector<std::string> ends;
  // Picks the ends of the taps on the button, which carry the final count; the window's entries
  // and the beginnings are left out.
  for (const auto& line : log_)
    if (line.rfind("button touchesEnded", 0) == 0) ends.push_back(line);
  EXPECT_THAT(ends, ElementsAre("button touchesEnded (10,10 x1)", "button touchesEnded (12,11 x2)",
                                "button touchesEnded (10,10 x3)", "button touchesEnded (10,10 x1)"));
  log_.clear();

  // Two fingers: the event carries both; only the changed one is delivered.
  RunLoop::main().advance(1);
  sdk_test::touchDown(1, {20, 120});
  sdk_test::touchDown(2, {160, 120});
  // Moves the first finger to (20, 20) in the button, which lies at (10, 110) in the window. The
  // event carries both touches, but the passer gets no entry because its finger did not change.
  sdk_test::touchMove(1, {30, 130});
  EXPECT_THAT(
      log_, ElementsAre("window sees 1 touch(es), phase 0", "button touchesBegan (10,10 x1)",
                        "window sees 2 touch(es), phase 0", "passer touchesBegan (10,10 x1)",
                        "container touchesBegan (160,20 x1)", "controller touchesBegan", "window touchesBegan",
                        "delegate touchesBegan", "window sees 2 touch(es), phase 2", "button touchesMoved (20,20 x1)"));
  std::vector<std::string> lines;
  Log::setSink([&lines](const std::string& line) { lines.push_back(line); });
  // Neither call starts or ends a touch; each gives one line in the log sink.
  sdk_test::touchDown(1, {0, 0});
  sdk_test::touchUp(3, {0, 0});
  Log::setSink(nullptr);
  EXPECT_EQ(lines.size(), 2u) << "a finger already down, a finger never down";
  // Lifts both fingers, so that no touch is left down when the fixture takes the window away.
  sdk_test::touchUp(1, {30, 130});
  sdk_test::touchUp(2, {160, 120});
}

}  // namespace
}  // namespace sdk
