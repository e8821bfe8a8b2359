// The Vark page view end to end: the bundle's program, on the real runtime with every table
// the launch installs, loads the sample page from the test page server; a 320 x 480 Vark
// browser view at scale 1 in a window shows it as the tile renderer paints it. The
// picture must match the one `vesk-fetch --program` paints of the same page (the golden of
// tests/golden), a drag and a pinch must move what the page's view is told and what is
// shown, and a tap must reach the program's tap exports in order. In a Vesk-mode tab (the
// content host with its history over the same view) a tapped link opens the next page as
// a new entry, back and forward move in the program's history and bring each page back at
// its offset, and a restored history shows the page its present entry kept, with the
// server down; a long press on text selects it with the edit menu, whose Copy takes the
// words, and a tapped text field takes typed text through the program's text box. Each
// load adds its bytes to the program's data-usage totals, which a reset empties.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/launch/app_launch.h"
#include "bindings/vm_entry.h"
#include "browser/content/content_browser_view.h"
#include "browser/content/content_host_services.h"
#include "browser/content/testing/fake_content_services.h"
#include "browser/model/browser_manager.h"
#include "browser/model/focus_element.h"
#include "browser/model/testing/test_browser.h"
#include "browser/vark/ios_native_text_box.h"
#include "browser/vark/vark_browser_listener.h"
#include "browser/vark/vark_browser_view.h"
#include "browser/vark/vark_history_point.h"
#include "browser/vark/vark_text_selection_view.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_localization.h"
#include "runtime/host/nvx_vm_instance.h"
#include "runtime/host/pellix_runtime.h"
#include "runtime/io/testing/nvx_test_home.h"
#include "runtime/natives/nvx_vm_entry.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/keyed_archive.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/graphics/cg_context.h"
#include "sdk/security/keychain.h"
#include "sdk/uikit/alert_view.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/bar_button_item.h"
#include "sdk/uikit/gesture_recognizer.h"
#include "sdk/uikit/pasteboard.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/testing/alerts.h"
#include "sdk/uikit/testing/keyboard.h"
#include "sdk/uikit/testing/menus.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/toolbar.h"
#include "sdk/uikit/view_controller.h"
#include "services/shell/page_load_reason.h"
#include "vesk/connection/quor_connection.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/page/nvx_text_selection.h"
#include "vesk/params/quor_parameter_format.h"
#include "vesk/testing/test_page_server.h"
#include "vesk/tiles/nvx_tiles_container.h"
#include "vesk/vark/testing/vark_test_writer.h"
#include "vesk/view/vark_page_view.h"

namespace {

using sdk::CGPoint;
using zarvo::ContentBrowserView;
using zarvo::VarkBrowserView;

constexpr int kWidth = 320, kHeight = 480;
constexpr char kSampleURL[] = "http://sample.zarvo/index.html";
// Where the sample page's "Read the news" link leads.
constexpr char kNewsURL[] = "http://sample.zarvo/news.html";
constexpr char kNewsTitle[] = "Sample news";

// A page of 320 x 900 document units: a white sheet with a blue band at its top.
vark_test::Bytes NewsPage() {
  vark_test::Header h;
  h.width = kWidth;
  h.height = 900;
  h.title = kNewsTitle;
  h.urlBase = "http://sample.zarvo/";
  h.pageURL = kNewsURL;
  return vark_test::Document({}, vark_test::Join({vark_test::HeaderNode(h), vark_test::B(0, 0, kWidth, 900, 0xFFFFFFFF),
                                                  vark_test::B(0, 0, kWidth, 60, 0xFF1A4FD0)}));
}

// A page of two form fields: a password field "pw" (empty) at 20-120 x 100-120 and a
// field of several lines "note" (holding "line") at 20-120 x 200-220, document units.
constexpr char kFormURL[] = "http://sample.zarvo/form.html";
constexpr char kFormTitle[] = "Sample form";

vark_test::Bytes FormPage() {
  using vark_test::Bytes;
  vark_test::Header h;
  h.width = kWidth;
  h.height = kHeight;
  h.title = kFormTitle;
  h.urlBase = "http://sample.zarvo/";
  h.pageURL = kFormURL;
  // Box nodes place themselves from the box node before them.
  Bytes header = vark_test::HeaderNode(h), sheet = vark_test::B(0, 0, kWidth, kHeight, 0xFFFFFFFF);
  Bytes password = vark_test::F(h.version, 20, 100, 'p', 0, "pw", "");
  Bytes note = vark_test::F(h.version, 0, 100, 'a', 0, "note", "line");
  const uint32_t passwordAt = uint32_t(header.size() + sheet.size()), noteAt = passwordAt + uint32_t(password.size());
  auto input = [&](uint32_t at, int y) {
    vark_test::Bytes field = vark_test::Writer().u24(at).bytes();
    return vark_test::Element(h.version, 'I', {{20, y, 100, 20}}, std::string(field.begin(), field.end()));
  };
  Bytes first = input(passwordAt, 100), second = input(noteAt, 200);
  Bytes elements = vark_test::Join({first, second});
  // The element list's entries are the elements' offsets in the nodes, inside the 'S'
  // node after its four-byte head.
  const uint32_t listAt = noteAt + uint32_t(note.size()) + 4;
  return vark_test::Document({}, vark_test::Join({header, sheet, password, note, vark_test::S(elements),
                                                  vark_test::L(listAt, listAt + uint32_t(first.size()))}));
}

// The golden's tolerance, as vesk-golden-compare has it: a pixel differs when a channel
// differs by more than 40; at most 0.005% of the pixels may.
constexpr int kChannelTolerance = 40;
constexpr double kDifferingShare = 0.00005;

// How many pixels of the picture's rows [top, top + rows) differ from the golden's rows
// [goldenTop, goldenTop + rows), over the picture's width.
int DifferingPixels(const sdk::Image* picture, int top, const sdk::Image* golden, int goldenTop, int rows) {
  int differing = 0;
  for (int y = 0; y < rows; y++)
    for (int x = 0; x < kWidth; x++)
      if (sdk_test::channelDifference(sdk_test::pixelAt(picture, x, top + y),
                                      sdk_test::pixelAt(golden, x, goldenTop + y)) > kChannelTolerance)
        differing++;
  return differing;
}

int AllowedDifferences(int rows) { return int(std::floor(kDifferingShare * kWidth * rows)); }

// What the program reports for a long press at a document point, as the view asks it.
std::shared_ptr<zarvo::FocusElement> ElementAt(VarkBrowserView& view, int32_t x, int32_t y) {
  view.varkView()->withDovraBrowser(
      [&](dovra_ref_t* browser) { VMEntry::nativeui_api_NativeUIBrowser_requestContextMenuInfo(x, y, *browser); });
  return view.focusElement();
}

class VarkViewEndToEndTest : public nvx_test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    // Archived Vesk entries decode as their class, as the browser's launch registers it.
    zarvo::VarkHistoryPoint::registerClass();
    // Each test starts the runtime afresh, with the process's keychain and defaults empty.
    sdk::Keychain::resetShared();
    sdk::UserDefaults::resetStandard();
    ASSERT_TRUE(server_.ok());
    std::string document = bundle() + "/sample.vark";
    std::string command = std::string(ZARVO_SAMPLE_PAGE_TOOL) + " '" + document + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string page = ReadFile(document);
    ASSERT_FALSE(page.empty());
    samplePageSize_ = int64_t(page.size());
    vark_test::Bytes news = NewsPage(), form = FormPage();
    // The sample page's first link leads to the news page, the form page has an address
    // of its own; every other address is the sample page. While the server is down it answers nothing and closes the
    // connection.
    server_.setHandler(
        [this, page, news, form](test_page_server::Session& session, const test_page_server::Request& request) {
          if (serverDown_) return session.disconnect();
          const test_page_server::DecodedParameter* url = request.find(QUOR_PARAM_URL);
          if (url && url->bytes == kNewsURL)
            session.respond(request.channel, std::string(news.begin(), news.end()));
          else if (url && url->bytes == kFormURL)
            session.respond(request.channel, std::string(form.begin(), form.end()));
          else
            session.respond(request.channel, page);
        });
    for (const char* file : {"ui.dat", "elements.png"})
      std::filesystem::copy_file(std::string(ZARVO_BUNDLE_DIR) + "/" + file, bundle() + "/" + file);
    // The test page server is the configured cluster, reached over its socket.
    WriteFile(bundle() + "/prepellix.ini", ClientSettings());
    sdk::LaunchOptions options;
    options.screenSize = {kWidth, kHeight};
    options.screenScale = 1;
    // The page server answers over real sockets and the tile renderer works on its own
    // thread: time has to run.
    scene_ = std::make_unique<sdk_test::TestScene>(options, nullptr, sdk_test::SceneTime::Real);
    sdk::Log::setSink([this](const std::string& line) { log_.push_back(line); });
    PellixRuntime::setProgramLogObserver([this](const std::string& line) { program_.push_back(line); });
    ASSERT_EQ(AppLaunch::installTables(), NVX_OK);
    ASSERT_EQ(PellixRuntime::setup(), NVX_OK) << Joined(log_);
    Open();
  }

  // The client's settings the runtime starts with.
  virtual std::string ClientSettings() { return server_.plainClientSettings(); }

  // Shows the sample page in a browser view of the window.
  virtual void Open() {
    view_ = VarkBrowserView::initWithFrame({{0, 0}, {kWidth, kHeight}}, false);
    ASSERT_NE(view_, nullptr);
    scene_->window()->addSubview(view_);
    view_->setForeground(true);
    view_->loadURL(sdk::URL::URLWithString(kSampleURL), 1);
  }

  void TearDown() override {
    Close();
    if (view_) {
      view_->shutdown();
      view_->removeFromSuperview();
      view_.reset();
    }
    sdk_test::runUntilIdle();
    PellixRuntime::shutdown();
    // The runtime leaves the shared page-server connection to whoever made it.
    if (NvxGlobals_get()->session) QuorConnection_release(QuorConnection_getShared());
    PellixRuntime::setProgramLogObserver({});
    scene_.reset();
    sdk::Log::setSink({});
    sdk::UserDefaults::resetStandard();
    sdk::Keychain::resetShared();
    TempHomeTest::TearDown();
  }

  // Lets go of what Open made beyond the browser view.
  virtual void Close() {}

  // Runs the main loop a frame at a time until `done`.
  static bool PumpUntil(const std::function<bool()>& done, int frames = 1200) {
    for (int i = 0; i < frames; i++) {
      if (done()) return true;
      sdk::RunLoop::main().runUntil(sdk::Clock::now() + sdk_test::kFrameTick);
    }
    return done();
  }
  static void Pump(int frames) {
    PumpUntil([] { return false; }, frames);
  }
  // Runs frames until the view has said for half a second that no content is pending, as a
  // launch screenshot waits.
  bool PumpUntilQuiet() {
    double quiet = 0;
    return PumpUntil([&] {
      quiet = view_->isContentPending() ? 0 : quiet + sdk_test::kFrameTick;
      return quiet >= 0.5;
    });
  }

  bool Logged(const std::string& text) const {
    return std::any_of(program_.begin(), program_.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }
  // The program's lines about taps, in order.
  std::vector<std::string> TapLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : program_)
      if (line.rfind("ui: ", 0) == 0 && line.find("tap") != std::string::npos) lines.push_back(line);
    return lines;
  }

  // Loads the sample page and waits until the tiles of what is in view are painted.
  void LoadAndPaint() {
    ASSERT_TRUE(PumpUntil([this] { return Logged("document finished"); })) << Log();
    ASSERT_TRUE(PumpUntil([this] { return TileLayers() > 0; })) << "no tile reached the view\n" << Log();
    // The renderer finishes the rest of the visible tiles.
    Pump(60);
  }

  // A point of the page's text: the first one, down the left side, whose word selects.
  std::optional<CGPoint> TextPoint() {
    for (double y = 10; y < kHeight; y += 6) {
      view_->startSelectingTextAtPoint({40, y});
      bool selected = !view_->selectedText().empty();
      view_->cancelTextSelection();
      if (selected) return CGPoint{40, y};
    }
    return std::nullopt;
  }
  // A finger held still until the long press begins, then lifted.
  void LongPress(CGPoint p) {
    sdk_test::touchDown(0, p);
    Pump(int(0.7 / sdk_test::kFrameTick));
    sdk_test::touchUp(0, p);
    Pump(2);
  }
  // A tap, and the frames until it is the program's (no second tap followed).
  void TapAndWait(CGPoint p) {
    size_t before = TapLines().size();
    sdk_test::tap(p);
    ASSERT_TRUE(PumpUntil([&] { return TapLines().size() >= before + 3; })) << Log();
  }

  int TileLayers() const {
    int n = 0;
    for (const auto& layer : view_->varkView()->layers())
      if (layer->calayer->superlayer() && layer->calayer->contents()) n++;
    return n;
  }

  // The page's view as the program handed it the visible area.
  const VarkPageView* PageView() {
    const VarkPageView* pageView = nullptr;
    view_->varkView()->withDocument(
        [&](NvxDocumentLite* document) { pageView = NvxDocumentLite_getPageView(document); });
    return pageView;
  }

  std::shared_ptr<sdk::Image> Screen() { return sdk_test::renderImage(scene_->window(), 1); }

  static std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }
  std::string Log() const { return Joined(program_); }

  // How many loads the program has finished.
  int FinishedLoads() const {
    return int(std::count_if(program_.begin(), program_.end(), [](const std::string& line) {
      return line.find("document finished") != std::string::npos;
    }));
  }

  test_page_server::TestPageServer server_;
  int64_t samplePageSize_ = 0;
  std::atomic<bool> serverDown_{false};
  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<VarkBrowserView> view_;
  std::vector<std::string> program_, log_;
};

// A finger that starts a pan (moving just past the slop a touch may wobble by), moves the
// page `distance` points up over `steps` frames, then holds still long enough for the
// scroll view to see no speed left, and lifts.
void DragUp(CGPoint start, double distance, int steps) {
  sdk_test::touchDown(0, start);
  CGPoint from = {start.x, start.y - sdk::kTapSlop - 1};
  sdk_test::touchMove(0, from);
  CGPoint at = from;
  for (int i = 1; i <= steps; i++) {
    at = {from.x, from.y - distance * i / steps};
    sdk_test::touchMove(0, at);
    sdk::RunLoop::main().runUntil(sdk::Clock::now() + sdk_test::kFrameTick);
  }
  for (int i = 0; i < 10; i++) {
    sdk_test::touchMove(0, at);
    sdk::RunLoop::main().runUntil(sdk::Clock::now() + sdk_test::kFrameTick);
  }
  sdk_test::touchUp(0, at);
}

// Two fingers on a horizontal line through `centre` that start a pinch (spreading just past
// the slop), spread to `factor` times the distance they had then over `steps` frames, hold
// still and lift.
void PinchOut(CGPoint centre, double factor, int steps) {
  const double down = 100, begun = down + sdk::kTapSlop + 2;
  auto place = [&](double distance, bool first) {
    CGPoint left = {centre.x - distance / 2, centre.y}, right = {centre.x + distance / 2, centre.y};
    if (first) {
      sdk_test::touchDown(0, left);
      sdk_test::touchDown(1, right);
    } else {
      sdk_test::touchMove(0, left);
      sdk_test::touchMove(1, right);
    }
    sdk::RunLoop::main().runUntil(sdk::Clock::now() + sdk_test::kFrameTick);
  };
  place(down, true);
  place(begun, false);
  for (int i = 1; i <= steps; i++) place(begun + begun * (factor - 1) * i / steps, false);
  for (int i = 0; i < 10; i++) place(begun * factor, false);
  sdk_test::touchUp(0, {centre.x - begun * factor / 2, centre.y});
  sdk_test::touchUp(1, {centre.x + begun * factor / 2, centre.y});
}

TEST_F(VarkViewEndToEndTest, ThePaintedPageIsTheProgramsPicture) {
  LoadAndPaint();
  std::shared_ptr<sdk::Image> screen = Screen();
  std::shared_ptr<sdk::Image> golden = sdk::Image::imageWithContentsOfFile(ZARVO_SAMPLE_GOLDEN);
  ASSERT_NE(golden, nullptr);
  int differing = DifferingPixels(screen.get(), 0, golden.get(), 0, kHeight);
  EXPECT_LE(differing, AllowedDifferences(kHeight))
      << sdk_test::writePNG(screen.get(), home() + "/screen.png") << " the screen is in " << home() << "/screen.png";
}

// A launch screenshot draws once no view has had content pending for half a second: the
// page view is pending from the load it was asked for, and once it has been quiet that
// long the screen is the page's picture.
TEST_F(VarkViewEndToEndTest, ThePageIsPendingUntilItIsPainted) {
  EXPECT_TRUE(view_->isContentPending()) << "asked for, not shown yet";
  ASSERT_TRUE(PumpUntilQuiet()) << "still pending\n" << Log();
  EXPECT_TRUE(Logged("document finished")) << Log();
  std::shared_ptr<sdk::Image> screen = Screen();
  std::shared_ptr<sdk::Image> golden = sdk::Image::imageWithContentsOfFile(ZARVO_SAMPLE_GOLDEN);
  ASSERT_NE(golden, nullptr);
  EXPECT_LE(DifferingPixels(screen.get(), 0, golden.get(), 0, kHeight), AllowedDifferences(kHeight))
      << sdk_test::writePNG(screen.get(), home() + "/screen.png") << " the screen is in " << home() << "/screen.png";
}

TEST_F(VarkViewEndToEndTest, ThePageStaysPendingWhileItsTilesAreNotRendered) {
  // With the tile worker held, the view can only show its quick direct paint of the page.
  _NvxTilesContainer* tiles = NvxGlobals_get()->tiles;
  ASSERT_NE(tiles, nullptr);
  NvxTilesContainer_pause(tiles);
  VarkView* varkView = view_->varkView().get();
  ASSERT_TRUE(PumpUntil([&] {
    return Logged("document finished") && !view_->loading() && varkView->didHaveDocument() &&
           !varkView->layer()->needsLayout() && !varkView->needsAdditionalLayout();
  })) << "the page was never laid out and painted\n"
      << Log();
  EXPECT_TRUE(varkView->paintLeftTilesMissing());
  EXPECT_TRUE(view_->isContentPending()) << "painted, but without its tiles";
  EXPECT_FALSE(PumpUntil([&] { return !view_->isContentPending(); }, 60)) << "the held tiles cannot have arrived";

  NvxTilesContainer_resume(tiles);
  ASSERT_TRUE(PumpUntilQuiet()) << "still pending after the tiles were let through\n" << Log();
  EXPECT_FALSE(varkView->paintLeftTilesMissing());
  EXPECT_GT(TileLayers(), 0);
  std::shared_ptr<sdk::Image> screen = Screen();
  std::shared_ptr<sdk::Image> golden = sdk::Image::imageWithContentsOfFile(ZARVO_SAMPLE_GOLDEN);
  ASSERT_NE(golden, nullptr);
  EXPECT_LE(DifferingPixels(screen.get(), 0, golden.get(), 0, kHeight), AllowedDifferences(kHeight))
      << sdk_test::writePNG(screen.get(), home() + "/screen.png") << " the screen is in " << home() << "/screen.png";
}

// The part of the view drawn straight from the page into a context of its size.
std::shared_ptr<sdk::Image> Rendered(VarkView& view, const sdk::CGRect& part) {
  sdk::CGColorSpaceRef rgb = sdk::CGColorSpaceCreateDeviceRGB();
  sdk::CGContextRef context =
      sdk::CGBitmapContextCreate(nullptr, size_t(part.size.width), size_t(part.size.height), 8, 0, rgb,
                                 sdk::kCGBitmapByteOrder32Little | sdk::kCGImageAlphaPremultipliedFirst);
  sdk::CGColorSpaceRelease(rgb);
  // Top-left origin, as the contexts the view layer draws in have.
  sdk::CGContextTranslateCTM(context, 0, part.size.height);
  sdk::CGContextScaleCTM(context, 1, -1);
  view.renderInContext(context, part);
  sdk::CGImageRef image = sdk::CGBitmapContextCreateImage(context);
  sdk::CGContextRelease(context);
  std::shared_ptr<sdk::Image> result = sdk::Image::imageWithCGImage(image);
  sdk::CGImageRelease(image);
  return result;
}

TEST_F(VarkViewEndToEndTest, ThePageRendersIntoAContextWithoutTiles) {
  LoadAndPaint();
  std::shared_ptr<sdk::Image> golden = sdk::Image::imageWithContentsOfFile(ZARVO_SAMPLE_GOLDEN);
  ASSERT_NE(golden, nullptr);
  // The whole view, and a band of it: the band's top is the context's.
  std::shared_ptr<sdk::Image> whole = Rendered(*view_->varkView(), {{0, 0}, {kWidth, kHeight}});
  EXPECT_LE(DifferingPixels(whole.get(), 0, golden.get(), 0, kHeight), AllowedDifferences(kHeight))
      << sdk_test::writePNG(whole.get(), home() + "/whole.png") << " in " << home() << "/whole.png";
  std::shared_ptr<sdk::Image> band = Rendered(*view_->varkView(), {{0, 130}, {kWidth, 200}});
  EXPECT_LE(DifferingPixels(band.get(), 0, golden.get(), 130, 200), AllowedDifferences(200))
      << sdk_test::writePNG(band.get(), home() + "/band.png") << " in " << home() << "/band.png";
  // Scrolled, the part is taken from where the view shows the page.
  view_->varkScrollView()->setContentOffset({0, 60});
  std::shared_ptr<sdk::Image> scrolled = Rendered(*view_->varkView(), {{0, 0}, {kWidth, 400}});
  EXPECT_LE(DifferingPixels(scrolled.get(), 0, golden.get(), 60, 400), AllowedDifferences(400));
}

TEST_F(VarkViewEndToEndTest, ADragMovesTheReportedAreaAndThePicture) {
  LoadAndPaint();
  // At twice the page's width the page is 1120 points tall: room to scroll.
  sdk::ScrollView* scrollView = view_->varkScrollView().get();
  scrollView->setZoomScale(2);
  scrollView->setContentOffset({0, 0});
  ASSERT_EQ(view_->varkView()->paintWidth(), 640u);
  ASSERT_TRUE(PumpUntil([&] { return PageView()->zoomWidth == 640 && PageView()->scrollY == 0; }));
  Pump(60);
  std::shared_ptr<sdk::Image> before = Screen();

  DragUp({160, 400}, 200, 20);
  EXPECT_EQ(scrollView->contentOffset().y, 200);
  // The program hands the page's view the area shown, in pixels at the paint width.
  ASSERT_TRUE(PumpUntil([&] { return PageView()->scrollY == 200; })) << PageView()->scrollY;
  EXPECT_EQ(PageView()->visibleHeight, kHeight);
  Pump(60);
  std::shared_ptr<sdk::Image> after = Screen();
  // What was 200 points down is now at the top.
  int rows = kHeight - 200;
  EXPECT_LE(DifferingPixels(after.get(), 0, before.get(), 200, rows), AllowedDifferences(rows));
  // and the picture did not merely stay (the page's top part differs from its lower part).
  EXPECT_GT(DifferingPixels(after.get(), 0, before.get(), 0, rows), AllowedDifferences(rows));
}

TEST_F(VarkViewEndToEndTest, APinchToTwiceDoublesThePaintWidthAndThePageViewsZoom) {
  LoadAndPaint();
  ASSERT_EQ(view_->varkView()->paintWidth(), 320u);
  ASSERT_EQ(PageView()->zoomWidth, 320);
  PinchOut({160, 240}, 2, 20);
  PumpUntil([&] { return !view_->varkScrollView()->isZooming(); });
  EXPECT_EQ(view_->varkScrollView()->zoomScale(), 2);
  EXPECT_EQ(view_->varkView()->paintWidth(), 640u);
  ASSERT_TRUE(PumpUntil([&] { return PageView()->zoomWidth == 640; })) << PageView()->zoomWidth;
}

TEST_F(VarkViewEndToEndTest, ATapReachesTheProgramInOrder) {
  LoadAndPaint();
  sdk_test::tap({100, 300});
  // The tap is the program's once no second tap followed.
  ASSERT_TRUE(PumpUntil([&] { return TapLines().size() >= 3; })) << Log();
  EXPECT_EQ(TapLines(),
            (std::vector<std::string>{"ui: before tap : x=100, y=300", "ui: tap : x=100, y=300", "ui: after tap"}));
}

// ---- A page server the program cannot use ----

// Settings that name the configured page server without its key: the program cannot start
// a load, and fails the call. The tab's load fails at once, its owner is told, the server is
// asked nothing, and the application goes on (the program's failure used to end it).
class VarkUnkeyedServerTest : public VarkViewEndToEndTest {
 protected:
  class Finishes : public zarvo_test::RecordingNavigationDelegate {
   public:
    Finishes() : RecordingNavigationDelegate({Method::didStartLoading, Method::didFinishLoading}) {}
    void didFinishLoading(bool success, const std::optional<sdk::Error>& error) override {
      RecordingNavigationDelegate::didFinishLoading(success, error);
      errors.push_back(error);
    }
    std::vector<std::optional<sdk::Error>> errors;
  };

  std::string ClientSettings() override {
    std::string settings = server_.plainClientSettings();
    size_t key = settings.find(std::string(nvx_settings_format::kMasterKeyKey) + "=");
    if (key != std::string::npos) settings.erase(key, settings.find('\n', key) + 1 - key);
    return settings;
  }
  void Open() override {
    view_ = VarkBrowserView::initWithFrame({{0, 0}, {kWidth, kHeight}}, false);
    ASSERT_NE(view_, nullptr);
    scene_->window()->addSubview(view_);
    view_->setForeground(true);
    view_->setNavDelegate(finishes_);
  }
  std::shared_ptr<Finishes> finishes_ = std::make_shared<Finishes>();
};

TEST_F(VarkUnkeyedServerTest, ALoadTheProgramCannotStartFailsAtOnceAndIsReported) {
  ASSERT_EQ(ClientSettings().find(nvx_settings_format::kMasterKeyKey), std::string::npos);
  view_->loadURL(sdk::URL::URLWithString(kSampleURL), 1);
  ASSERT_EQ(finishes_->errors.size(), 1u) << Joined(log_);
  ASSERT_TRUE(finishes_->errors[0]);
  EXPECT_EQ(finishes_->errors[0]->domain(), zarvo::VarkBrowserListener::kPageServerErrorDomain);
  EXPECT_FALSE(finishes_->errors[0]->localizedDescription().empty());
  EXPECT_EQ(finishes_->calls.front().rfind("didStartLoading", 0), 0u) << "the failed load never started";
  EXPECT_TRUE(std::any_of(log_.begin(), log_.end(), [](const std::string& line) {
    return line.find("the program failed a call on its browser") != std::string::npos;
  })) << Joined(log_);
  Pump(10);
  EXPECT_TRUE(server_.requests().empty());
  // A second try fails the same way; nothing is left half done.
  view_->loadURL(sdk::URL::URLWithString(kSampleURL), 1);
  EXPECT_EQ(finishes_->errors.size(), 2u);
}

// ---- Text selection over the sample page ----

// The owner of the browser view: takes long presses and records the menu calls.
class MenuDelegate : public zarvo::WebBrowserDelegate {
 public:
  bool respondsTo(Method method) const override {
    return method == Method::longPressedElement || method == Method::showContextMenu ||
           method == Method::hideContextMenu;
  }
  void longPressedElement(const std::shared_ptr<zarvo::FocusElement>&) override { calls.push_back("element"); }
  void showContextMenu() override { calls.push_back("show"); }
  void hideContextMenu() override { calls.push_back("hide"); }
  std::vector<std::string> calls;
};

class VarkSelectionTest : public VarkViewEndToEndTest {
 protected:
  zarvo::VarkTextSelectionView& Overlay() { return *view_->textSelectionView(); }
  // Shows the sample page and selects a word of its text with a long press.
  void SelectAWord() {
    LoadAndPaint();
    view_->setDelegate(delegate_);
    std::optional<CGPoint> p = TextPoint();
    ASSERT_TRUE(p.has_value()) << "no text on the page";
    LongPress(*p);
    ASSERT_TRUE(view_->isSelectingText()) << Log();
  }
  std::shared_ptr<MenuDelegate> delegate_ = std::make_shared<MenuDelegate>();
};

TEST_F(VarkSelectionTest, ALongPressOnTextSelectsAWordWithAMarkerAtEachEnd) {
  LoadAndPaint();
  view_->setDelegate(delegate_);
  EXPECT_EQ(view_->selectedText(), "") << "nothing selected yet";
  EXPECT_FALSE(view_->isSelectingText());
  std::optional<CGPoint> p = TextPoint();
  ASSERT_TRUE(p.has_value()) << "no text on the page";
  delegate_->calls.clear();
  LongPress(*p);
  ASSERT_EQ(Overlay().superview(), view_.get()) << "the long press on text starts a selection\n" << Log();
  const std::string word = view_->selectedText();
  EXPECT_FALSE(word.empty());
  EXPECT_EQ(word.find(' '), std::string::npos) << word;
  EXPECT_TRUE(view_->isSelectingText());
  EXPECT_EQ(std::count(delegate_->calls.begin(), delegate_->calls.end(), "show"), 1)
      << "the menu once the selection settled: " << ::testing::PrintToString(delegate_->calls);

  // One run: one rectangle; at scale 1 and normal zoom document units are points.
  ASSERT_EQ(Overlay().rectangleCount(), 1u);
  const sdk::CGRect run = Overlay().drawnRectangles()[0];
  const auto& start = Overlay().start();
  const auto& end = Overlay().end();
  EXPECT_EQ(start.cursor, (sdk::CGRect{run.origin, {2, run.size.height}}));
  EXPECT_EQ(start.handle, (sdk::CGRect{{run.origin.x - 3, run.origin.y - 5}, {8, 8}})) << "above the line";
  EXPECT_EQ(end.cursor, (sdk::CGRect{{sdk::CGRectGetMaxX(run) - 2, run.origin.y}, {2, run.size.height}}));
  EXPECT_EQ(end.handle, (sdk::CGRect{{sdk::CGRectGetMaxX(run) - 5, sdk::CGRectGetMaxY(run) - 1}, {8, 8}}))
      << "below the line";
  EXPECT_EQ(Overlay().targetRect(), sdk::CGRectZero) << "no root view to place it in";
  scene_->window()->setRootViewController(std::make_shared<sdk::ViewController>());
  EXPECT_EQ(Overlay().targetRect(), run) << "the root view covers the window from its origin";
  scene_->window()->setRootViewController(nullptr);

  // The overlay takes touches up to 10 points from a marker's edges; the page the rest.
  const sdk::CGRect startArea = {{run.origin.x - 3, run.origin.y - 5}, {8, run.size.height + 5}};
  EXPECT_EQ(Overlay().hitTest({startArea.origin.x - 10, startArea.origin.y}, nullptr), &Overlay());
  EXPECT_EQ(Overlay().hitTest({startArea.origin.x - 11, startArea.origin.y}, nullptr), nullptr);
  EXPECT_EQ(Overlay().hitTest({startArea.origin.x, startArea.origin.y - 10.5}, nullptr), nullptr);

  Overlay().clear();
  EXPECT_EQ(Overlay().rectangleCount(), 0u);
  EXPECT_EQ(Overlay().targetRect(), sdk::CGRectZero);
  view_->cancelTextSelection();
  EXPECT_EQ(Overlay().superview(), nullptr);
  EXPECT_FALSE(view_->isSelectingText()) << "the program turned selection off";
}

TEST_F(VarkSelectionTest, DraggingTheEndExtendsTheSelectionAndTheMenuWaitsForTheFinger) {
  LoadAndPaint();
  view_->setDelegate(delegate_);
  std::optional<CGPoint> p = TextPoint();
  ASSERT_TRUE(p.has_value());
  view_->startSelectingTextAtPoint(*p);
  Pump(2);
  const std::string word = view_->selectedText();
  ASSERT_FALSE(word.empty());
  // A touch as far from both markers moves the end: made with a selection of about one
  // character, whose markers are within reach of one touch.
  const sdk::CGRect run = Overlay().drawnRectangles()[0];
  view_->withTextSelection([&](_NvxTextSelection* selection, const uint32_t* offsets, int32_t count) {
    NvxTextSelection_setEnd(selection, offsets, count, int32_t(run.origin.x + 14), int32_t(sdk::CGRectGetMidY(run)));
  });
  Overlay().layoutSubviews();
  std::optional<CGPoint> tie;
  const auto first = Overlay().start();
  const auto end = Overlay().end();
  for (double y = first.handle.origin.y - 10; y <= sdk::CGRectGetMaxY(end.handle) + 10 && !tie; y++)
    for (double x = first.handle.origin.x - 10; x <= sdk::CGRectGetMaxX(end.handle) + 10 && !tie; x++) {
      double a = Overlay().distanceToMarker({x, y}, first), b = Overlay().distanceToMarker({x, y}, end);
      if (a == b && a <= 10) tie = CGPoint{x, y};
    }
  ASSERT_TRUE(tie.has_value()) << "selected: " << view_->selectedText();
  sdk_test::touchDown(0, *tie);
  EXPECT_TRUE(Overlay().changingSelectionEnd());
  sdk_test::touchUp(0, *tie);
  Pump(2);
  // The whole word again.
  view_->startSelectingTextAtPoint(*p);
  Pump(2);
  const auto wordEnd = Overlay().end();
  const CGPoint grab = {sdk::CGRectGetMidX(wordEnd.handle), sdk::CGRectGetMidY(wordEnd.handle)};
  delegate_->calls.clear();
  sdk_test::touchDown(0, grab);
  EXPECT_TRUE(Overlay().changingSelectionEnd());
  CGPoint at = grab;
  for (int i = 1; i <= 8; i++) {
    at = {grab.x + 10 * i, sdk::CGRectGetMidY(wordEnd.cursor)};
    sdk_test::touchMove(0, at);
    Pump(1);
  }
  EXPECT_EQ(std::count(delegate_->calls.begin(), delegate_->calls.end(), "show"), 0)
      << "no menu while the finger moves: " << ::testing::PrintToString(delegate_->calls);
  sdk_test::touchUp(0, at);
  Pump(2);
  EXPECT_EQ(std::count(delegate_->calls.begin(), delegate_->calls.end(), "show"), 1)
      << ::testing::PrintToString(delegate_->calls);
  const std::string longer = view_->selectedText();
  EXPECT_GT(longer.size(), word.size()) << longer;
  EXPECT_EQ(longer.rfind(word, 0), 0u) << "the start stayed: " << longer;

  // A touch near the start moves the start.
  const auto& s = Overlay().start();
  const CGPoint nearStart = {s.handle.origin.x - 2, s.handle.origin.y};
  sdk_test::touchDown(0, nearStart);
  EXPECT_FALSE(Overlay().changingSelectionEnd());
  sdk_test::touchUp(0, nearStart);
}

// While text is selected a tap on the page only ends the selection, through the program:
// the link under it opens on the next tap.
TEST_F(VarkSelectionTest, ATapOnThePageEndsTheSelectionAndDoesNothingElse) {
  ASSERT_NO_FATAL_FAILURE(SelectAWord());
  // The sample page's "Read the news" link.
  TapAndWait({50, 110});
  EXPECT_FALSE(view_->isSelectingText());
  EXPECT_EQ(Overlay().superview(), nullptr);
  Pump(5);
  EXPECT_FALSE(Logged("open : url=\"http://sample.zarvo/news.html\"")) << Log();
  TapAndWait({50, 110});
  ASSERT_TRUE(PumpUntil([&] { return Logged("open : url=\"http://sample.zarvo/news.html\""); })) << Log();
}

// A page the program opens while text is selected ends the selection.
TEST_F(VarkSelectionTest, ANewPageEndsTheSelection) {
  ASSERT_NO_FATAL_FAILURE(SelectAWord());
  view_->loadURL(sdk::URL::URLWithString(kNewsURL), 1);
  EXPECT_FALSE(view_->isSelectingText());
  EXPECT_EQ(Overlay().superview(), nullptr);
  ASSERT_TRUE(PumpUntil([this] { return Logged("document finished : title=\"Sample news\""); })) << Log();
}

// ---- A Vesk-mode tab: a followed link, back and forward, a restored history ----

// The content host's services, with the Vark browser view for Vark pages.
class VarkTabServices : public zarvo_test::FakeContentServices {
 public:
  std::shared_ptr<zarvo::CommonWebBrowser> createBrowser(zarvo::ContentViewType type, const sdk::CGRect& frame,
                                                         bool incognito) override {
    if (type != zarvo::kContentViewVark) return FakeContentServices::createBrowser(type, frame, incognito);
    return VarkBrowserView::initWithFrame(frame, incognito);
  }
  zarvo::ContentViewType contentType(const sdk::View* view) override {
    if (dynamic_cast<const VarkBrowserView*>(view)) return zarvo::kContentViewVark;
    return FakeContentServices::contentType(view);
  }
};

// The sample page in a tab of the Vesk mode, whose host makes the Vark browser view.
class VarkTabTest : public VarkViewEndToEndTest {
 protected:
  void Open() override {
    zarvo::BrowserManager::shared()->setVarkMode(true);
    services_ = std::make_shared<VarkTabServices>();
    ShowTab(ContentBrowserView::create(services_, false, true));
    tab_->loadURL(sdk::URL::URLWithString(kSampleURL), kPageLoadReasonTyped);
    view_ = std::dynamic_pointer_cast<VarkBrowserView>(tab_->browser());
    ASSERT_NE(view_, nullptr);
  }
  void Close() override {
    CloseTab();
    zarvo::BrowserManager::shared()->setVarkMode(false);
  }

  void ShowTab(std::shared_ptr<ContentBrowserView> tab) {
    tab_ = std::move(tab);
    scene_->window()->addSubview(tab_);
    tab_->setActive(true);
    tab_->setForeground(true);
  }
  void CloseTab() {
    if (!tab_) return;
    tab_->shutdown();
    tab_->removeFromSuperview();
    tab_.reset();
    view_.reset();
  }

  const std::shared_ptr<zarvo::History>& History() const { return tab_->history(); }
  zarvo::VarkHistoryPoint* Entry(size_t i) const {
    return dynamic_cast<zarvo::VarkHistoryPoint*>(History()->timeline().at(i).get());
  }
  // The tab's present entry is the address and its page is loaded.
  bool Shows(const char* url) const {
    const auto& present = History()->present();
    return present && present->url().absoluteString() == url && !view_->loading() &&
           view_->url().absoluteString() == url;
  }
  double OffsetY() const { return view_->varkScrollView()->contentOffset().y; }

  // Scrolls the sample page by 60 points and taps its "Read the news" link (document units
  // 12-132 x 100-120 at scale 1), which then lies at (40, 50) of the view.
  void FollowTheNewsLink() {
    view_->varkScrollView()->setContentOffset({0, 60});
    ASSERT_TRUE(PumpUntil([&] { return PageView() && PageView()->scrollY == 60; }));
    sdk_test::tap({40, 50});
    ASSERT_TRUE(PumpUntil([&] { return History()->length() == 2 && Shows(kNewsURL); })) << Log();
  }

  std::shared_ptr<VarkTabServices> services_;
  std::shared_ptr<ContentBrowserView> tab_;
};

TEST_F(VarkTabTest, ALinkOpensANewEntryAndBackAndForwardMoveInTheProgramsHistory) {
  LoadAndPaint();
  ASSERT_EQ(History()->length(), 1u);
  FollowTheNewsLink();
  EXPECT_TRUE(Logged("open : url=\"http://sample.zarvo/news.html\", origin=99")) << Log();
  EXPECT_EQ(History()->position(), 1u);
  EXPECT_EQ(History()->timeline()[0]->url().absoluteString(), kSampleURL);
  EXPECT_EQ(History()->timeline()[1]->title(), kNewsTitle);
  // The sample page's entry kept where it was left.
  ASSERT_NE(Entry(0), nullptr);
  EXPECT_EQ(Entry(0)->scrollPosition().y, 60);
  EXPECT_EQ(Entry(0)->zoom(), uint32_t(kWidth));
  // The news page opens at its top.
  ASSERT_TRUE(PumpUntil([&] { return PageView() && PageView()->scrollY == 0 && OffsetY() == 0; }));

  tab_->goBack();
  ASSERT_TRUE(PumpUntil([&] { return History()->position() == 0 && Shows(kSampleURL); })) << Log();
  EXPECT_TRUE(Logged("open : url=\"http://sample.zarvo/index.html\", origin=104")) << Log();
  // Back at the offset it was left at, in the view and in what the page's view is told.
  ASSERT_TRUE(PumpUntil([&] { return OffsetY() == 60 && PageView() && PageView()->scrollY == 60; }))
      << OffsetY() << " " << (PageView() ? PageView()->scrollY : -1);
  EXPECT_EQ(History()->length(), 2u);
  EXPECT_TRUE(tab_->canGoForward());

  tab_->goForward();
  ASSERT_TRUE(PumpUntil([&] { return History()->position() == 1 && Shows(kNewsURL); })) << Log();
  EXPECT_EQ(History()->length(), 2u);
  EXPECT_EQ(view_->title(), kNewsTitle);
  EXPECT_FALSE(tab_->canGoForward());
}

TEST_F(VarkTabTest, ARestoredHistoryShowsThePageItsEntryKeptWithoutTheServer) {
  LoadAndPaint();
  FollowTheNewsLink();
  ASSERT_TRUE(PumpUntil([&] { return Logged("document finished : title=\"Sample news\""); })) << Log();
  // The present entry takes the page's bytes, and the history goes through its archive.
  view_->encodeState(History());
  ASSERT_NE(Entry(1)->varkData(), nullptr);
  sdk::KeyedArchiver coder;
  coder.encodeObject(*History(), "history");
  std::string archive;
  ASSERT_TRUE(coder.finishEncoding(&archive));
  CloseTab();

  serverDown_ = true;
  size_t requests = server_.requests().size();
  program_.clear();
  std::optional<sdk::KeyedUnarchiver> decoder = sdk::KeyedUnarchiver::forReadingWithData(archive);
  ASSERT_TRUE(decoder);
  std::shared_ptr<zarvo::History> restored = decoder->decodeObjectOfClass<zarvo::History>("history");
  ASSERT_NE(restored, nullptr);
  ASSERT_EQ(restored->position(), 1u);
  ShowTab(ContentBrowserView::create(services_, false, true, restored));
  view_ = std::dynamic_pointer_cast<VarkBrowserView>(tab_->browser());
  ASSERT_NE(view_, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return Logged("document finished") && view_->title() == kNewsTitle; })) << Log();
  EXPECT_EQ(server_.requests().size(), requests) << "the page came from the server";
  // The page is on screen: the news page's blue band at its top.
  ASSERT_TRUE(PumpUntil([this] { return TileLayers() > 0; })) << Log();
  Pump(60);
  EXPECT_EQ(sdk_test::pixelAt(Screen().get(), 160, 20), 0xFF1A4FD0u);
  // The page's file was there only for the load.
  EXPECT_TRUE(std::filesystem::is_empty(sdk::AppHome::tmp()));
}

// The tab's host answers the long press: the selection shows with the edit menu (Copy and
// the menu's Search), whose Copy puts the selected words on the pasteboard.
TEST_F(VarkTabTest, ALongPressOnTextShowsTheEditMenuWhoseCopyTakesTheWords) {
  LoadAndPaint();
  std::optional<CGPoint> p = TextPoint();
  ASSERT_TRUE(p.has_value()) << "no text on the page";
  sdk::Pasteboard::general().setString("before");
  LongPress(*p);
  ASSERT_TRUE(view_->isSelectingText()) << Log();
  const std::string words = view_->selectedText();
  ASSERT_FALSE(words.empty());
  ASSERT_TRUE(PumpUntil([] { return bool(sdk_test::menu()); })) << "no edit menu";
  EXPECT_EQ(sdk_test::menu().titles(),
            (std::vector<std::string>{"Copy", NvxLocalization_getString("IDS_CTX_MENU_SEARCH", -1)}));
  ASSERT_TRUE(sdk_test::menu().tapItem("Copy"));
  Pump(2);
  EXPECT_EQ(sdk::Pasteboard::general().string(), words);
  EXPECT_FALSE(sdk_test::menu()) << "a tapped item hides the menu";
  EXPECT_FALSE(tab_->popupMenu()->contextMenuVisible());
}

// Dark pixels (text) in the middle of a field's painted rectangle, from 35% to 60% of its
// width and 3 points in from its top and bottom: none while the field holds a short
// word at its left, many once it holds a longer text.
int TextPixelsInField(const sdk::Image* screen, const sdk::CGRect& field) {
  int dark = 0;
  for (int y = int(field.origin.y) + 3; y < int(sdk::CGRectGetMaxY(field)) - 3; y++)
    for (int x = int(field.origin.x + 0.35 * field.size.width); x < int(field.origin.x + 0.6 * field.size.width); x++) {
      uint32_t c = sdk_test::pixelAt(screen, x, y);
      if (((c >> 16) & 0xFF) < 110 && ((c >> 8) & 0xFF) < 110 && (c & 0xFF) < 110) dark++;
    }
  return dark;
}

// A tap on the page's text field opens a text box over it with the field's text; what is
// typed goes into the page's form as it is typed, and shows in the painted field once
// the box has closed.
TEST_F(VarkTabTest, ATappedTextFieldTakesTypedTextIntoThePaintedPage) {
  LoadAndPaint();
  // The sample page's search field, holding "zarvo", in document units (the view's
  // points at scale 1 and the page's width).
  const sdk::CGRect field = {{16, 320}, {212, 20}};
  auto fieldValue = [&] {
    std::shared_ptr<zarvo::FocusElement> element = ElementAt(*view_, 100, 330);
    return element ? element->value() : std::string("no element");
  };
  EXPECT_EQ(TextPixelsInField(Screen().get(), field), 0) << "only \"zarvo\", at the field's left";

  TapAndWait({100, 330});
  ASSERT_TRUE(PumpUntil([&] { return view_->textBox() != nullptr; })) << "no text box\n" << Log();
  std::shared_ptr<zarvo::IOSNativeTextBox> box = view_->textBox();
  EXPECT_EQ(box->getValue(), "zarvo");
  EXPECT_EQ(box->documentRect(), field);
  EXPECT_TRUE(box->view()->isFirstResponder());
  EXPECT_FALSE(box->textBox()->input().isSecureTextEntry());
  // The field takes each edit.
  ASSERT_TRUE(sdk_test::typeText(" is typed"));
  EXPECT_EQ(fieldValue(), "zarvo is typed");
  ASSERT_TRUE(sdk_test::typeText(" here"));
  ASSERT_TRUE(sdk_test::pressReturn());
  EXPECT_EQ(view_->textBox(), nullptr) << "return closes the box";
  EXPECT_EQ(fieldValue(), "zarvo is typed here");

  // Back at the page's top, the page paints the field with its new text where the box
  // was.
  view_->varkScrollView()->setZoomScale(1);
  view_->varkScrollView()->setContentOffset({0, 0});
  ASSERT_TRUE(PumpUntil([&] { return OffsetY() == 0 && PageView() && PageView()->scrollY == 0; }));
  Pump(60);
  std::shared_ptr<sdk::Image> screen = Screen();
  EXPECT_GT(TextPixelsInField(screen.get(), field), 20)
      << sdk_test::writePNG(screen.get(), home() + "/field.png") << " in " << home() << "/field.png";

  // A new box over the same field starts from the text the page holds now.
  TapAndWait({100, 330});
  ASSERT_TRUE(PumpUntil([&] { return view_->textBox() != nullptr; })) << Log();
  EXPECT_EQ(view_->textBox()->getValue(), "zarvo is typed here");
}

// With no page server at its address a load stays under way until it fails; the question
// names the server and why, and its Retry loads the same address again, which the server,
// back at that address, answers.
TEST_F(VarkViewEndToEndTest, AFailedPageServerIsNamedAndRetryLoadsTheSameAddressAgain) {
  LoadAndPaint();
  uint16_t closed = 0;
  {
    test_page_server::TestPageServer gone;
    ASSERT_TRUE(gone.ok());
    closed = uint16_t(gone.port());
  }
  const std::string name = "127.0.0.1:" + std::to_string(closed);
  auto pointAt = [](const std::string& socket) {
    return NvxSettings_setString(NvxSettings_get(), nvx_settings_format::kVeskServerSection,
                                 nvx_settings_format::kSocketKey, socket.c_str(), -1);
  };
  ASSERT_EQ(pointAt("socket://" + name), NVX_OK);
  view_->loadURL(sdk::URL::URLWithString(kNewsURL), 1);
  bool stopped = false;
  // Two retries of the page's own, each after the connection's wait for the network.
  ASSERT_TRUE(PumpUntil(
      [&] {
        stopped = stopped || (!view_->loading() && !Logged("connection error"));
        return bool(sdk_test::alerts());
      },
      int(60 / sdk_test::kFrameTick)))
      << Log();
  EXPECT_FALSE(stopped) << "the load ended before it failed\n" << Log();
  auto* alert = static_cast<sdk::AlertView*>(sdk_test::alerts().sheet());
  EXPECT_NE(alert->message().find(name + ": connect failed"), std::string::npos) << alert->message();

  ASSERT_EQ(pointAt(server_.socketUrl()), NVX_OK);
  ASSERT_EQ(sdk_test::alerts().buttonTitles().size(), 2u);
  ASSERT_TRUE(sdk_test::alerts().tapButton(1));  // Retry
  ASSERT_TRUE(PumpUntil([&] { return Logged("document finished : title=\"Sample news\""); })) << Log();
}

// The sample page's Find button sends its form as a page's form is sent: what was typed
// into the search field goes to the page server, posted for the page's address with the
// page as referrer (the values escaped as the engine escapes them: "&" is, a space is
// not), and the server's answer becomes the next entry. A tap beside the button sends
// nothing.
TEST_F(VarkTabTest, TheFindButtonSendsTheFormToThePageServer) {
  LoadAndPaint();
  auto posts = [&] {
    std::vector<std::string> bodies;
    for (const test_page_server::Request& r : server_.requests())
      if (const test_page_server::DecodedParameter* body = r.find(QUOR_PARAM_POST_BODY))
        if (!body->bytes.empty()) bodies.push_back(body->bytes);  // empty: the server's held body cleared
    return bodies;
  };
  size_t requestsBefore = server_.requests().size();
  // The page's background right of the button.
  TapAndWait({314, 330});
  Pump(5);
  EXPECT_EQ(server_.requests().size(), requestsBefore) << Log();

  TapAndWait({100, 330});
  ASSERT_TRUE(PumpUntil([&] { return view_->textBox() != nullptr; })) << Log();
  ASSERT_TRUE(sdk_test::typeText(" & more"));
  ASSERT_TRUE(sdk_test::pressReturn());
  // Back at the page's top, where the box moved the page away from.
  view_->varkScrollView()->setZoomScale(1);
  view_->varkScrollView()->setContentOffset({0, 0});
  ASSERT_TRUE(PumpUntil([&] { return OffsetY() == 0 && PageView() && PageView()->scrollY == 0; }));
  int finished = FinishedLoads();
  // The button, white "Find" on blue at 240, 316 (68 x 28).
  TapAndWait({274, 330});
  ASSERT_TRUE(PumpUntil([&] { return !posts().empty(); })) << "nothing sent\n" << Log();
  std::vector<std::string> sent = posts();
  ASSERT_EQ(sent.size(), 1u);
  // The point of the tap in the page, then the field's escaped value.
  EXPECT_NE(sent[0].find("x=274&y="), std::string::npos) << sent[0];
  EXPECT_NE(sent[0].find("&q=zarvo %26 more"), std::string::npos) << sent[0];
  // The page's address is the one the server holds from the page's own request; the page
  // is the referrer.
  const test_page_server::Request posted = server_.requests().back();
  const test_page_server::DecodedParameter* url = posted.find(QUOR_PARAM_URL);
  EXPECT_TRUE(!url || url->bytes == kSampleURL);
  ASSERT_NE(posted.find(QUOR_PARAM_REFERRER), nullptr);
  EXPECT_EQ(posted.find(QUOR_PARAM_REFERRER)->bytes, kSampleURL);
  // The answer is the next page.
  ASSERT_TRUE(PumpUntil([&] { return FinishedLoads() > finished; })) << Log();
  ASSERT_TRUE(PumpUntil([&] { return tab_->history()->length() == 2; })) << Log();
  // A later load posts nothing of the form again.
  tab_->loadURL(sdk::URL::URLWithString(kNewsURL), kPageLoadReasonTyped);
  ASSERT_TRUE(PumpUntil([&] { return Logged("document finished : title=\"Sample news\""); })) << Log();
  EXPECT_EQ(posts().size(), 1u) << ::testing::PrintToString(posts());
}

// Find in page through the program's page and the real engine. The sample page has "the" in
// several places down to its last line, and "Find" once, white on its button near the
// right edge.
TEST_F(VarkViewEndToEndTest, FindShowsEachMatchCentredWithinThePage) {
  LoadAndPaint();
  sdk::ScrollView* scrollView = view_->varkScrollView().get();
  // Animated scrolls and zooms take 0.3 s.
  auto settle = [&] { Pump(40); };
  auto matchRect = [&] {
    VarkRect r{};
    view_->varkView()->withDocument(
        [&](NvxDocumentLite* document) { NvxDocumentLite_getFindMatchRect(document, nullptr, 0, &r); });
    return r;
  };

  // At twice the page's width (above its normal zoom, which stays), the button's match is
  // centred as far as the page's right end allows.
  scrollView->setZoomScale(2);
  scrollView->setContentOffset({0, 0});
  ASSERT_TRUE(PumpUntil([&] { return PageView()->zoomWidth == 640 && PageView()->scrollY == 0; }));
  Pump(30);
  EXPECT_EQ(view_->findInPage("Find", 0), 1);
  settle();
  EXPECT_EQ(scrollView->zoomScale(), 2);
  EXPECT_EQ(scrollView->contentOffset().x, 640 - kWidth) << "kept within the content";
  VarkRect hit = matchRect();
  EXPECT_EQ(scrollView->contentOffset().y, std::round(2 * hit.y - (kHeight - 2 * hit.height) / 2.0));
  // The hit is painted in the find colour, its white text over it.
  Pump(60);
  sdk::CGRect shown = view_->varkView()->viewRectFromDocument(sdk::CGRectMake(hit.x, hit.y, hit.width, hit.height));
  std::shared_ptr<sdk::Image> screen = Screen();
  int found = 0;
  for (int y = int(shown.origin.y); y < int(shown.origin.y + shown.size.height); y++)
    for (int x = int(shown.origin.x); x < int(shown.origin.x + shown.size.width); x++)
      if (sdk_test::channelDifference(sdk_test::pixelAt(screen.get(), x, y), 0xFF00EE66u) <= kChannelTolerance) found++;
  EXPECT_GT(found, int(shown.size.width * shown.size.height / 3))
      << sdk_test::writePNG(screen.get(), home() + "/find.png") << " in " << home() << "/find.png";

  // Below its normal zoom the page comes back to it; the first of several matches shows.
  scrollView->setMinimumZoomScale(0.5);
  scrollView->setZoomScale(0.5);
  int32_t count = view_->findInPage("the", 0);
  ASSERT_GE(count, 3);
  settle();
  EXPECT_EQ(scrollView->zoomScale(), view_->varkView()->normalZoomScale());
  EXPECT_EQ(view_->findInPageCount(), count);
  // Onwards through the matches, and past the last one to the first again.
  std::vector<int32_t> indexes, expected;
  for (int i = 1; i <= count; i++) {
    indexes.push_back(view_->findInPageNext());
    expected.push_back(i % count);
  }
  EXPECT_EQ(indexes, expected);
  EXPECT_EQ(view_->findInPagePrevious(), count - 1);
  settle();
  // The last match lies near the page's end: the offset stops at the content's end.
  EXPECT_EQ(scrollView->contentOffset().y, scrollView->contentSize().height - kHeight);
  EXPECT_EQ(scrollView->contentOffset().x, 0) << "the page is as wide as the view";

  // No text: nothing searched, the matches stay.
  EXPECT_EQ(view_->findInPage("", 0), 0);
  EXPECT_EQ(view_->findInPageCount(), count);
  // A text that is not there: no match, and the page does not move.
  sdk::CGPoint before = scrollView->contentOffset();
  EXPECT_EQ(view_->findInPage("zebra", 0), 0);
  EXPECT_EQ(view_->findInPageNext(), -1);
  settle();
  EXPECT_EQ(scrollView->contentOffset(), before);
  view_->findInPageClear();
  EXPECT_EQ(view_->findInPageCount(), 0);
}

// The program opens a password field's box as a secure entry and a field of several
// lines' box as a text view; each writes what is typed into its own field.
TEST_F(VarkViewEndToEndTest, PasswordAndSeveralLineFieldsGetTheirKindOfBox) {
  LoadAndPaint();
  view_->loadURL(sdk::URL::URLWithString(kFormURL), 1);
  ASSERT_TRUE(PumpUntil([this] { return Logged("document finished : title=\"Sample form\""); })) << Log();
  Pump(10);
  auto valueAt = [&](int32_t x, int32_t y) {
    std::shared_ptr<zarvo::FocusElement> element = ElementAt(*view_, x, y);
    return element ? element->value() : std::string("no element");
  };
  auto openAt = [&](CGPoint p) {
    TapAndWait(p);
    EXPECT_TRUE(PumpUntil([&] { return view_->textBox() != nullptr; })) << Log();
    return view_->textBox();
  };

  std::shared_ptr<zarvo::IOSNativeTextBox> box = openAt({70, 110});
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->textBox()->input().isSecureTextEntry());
  EXPECT_EQ(box->textBox()->input().autocorrectionType(), sdk::TextAutocorrectionType::No);
  EXPECT_EQ(box->documentRect(), (sdk::CGRect{{20, 100}, {100, 20}}));
  ASSERT_TRUE(sdk_test::typeText("s3cret"));
  ASSERT_TRUE(sdk_test::pressReturn());
  EXPECT_EQ(view_->textBox(), nullptr);
  EXPECT_EQ(valueAt(70, 110), "s3cret");
  EXPECT_EQ(valueAt(70, 210), "line") << "the other field is as it was";

  view_->varkScrollView()->setContentOffset({0, 0});
  ASSERT_TRUE(PumpUntil([&] { return PageView() && PageView()->scrollY == 0; }));
  box = openAt({70, 210});
  ASSERT_NE(box, nullptr);
  EXPECT_NE(dynamic_cast<zarvo::IOSTextView*>(box->textBox()), nullptr) << "several lines";
  EXPECT_FALSE(box->textBox()->input().isSecureTextEntry());
  EXPECT_EQ(box->getValue(), "line");
  ASSERT_TRUE(sdk_test::pressReturn());
  ASSERT_TRUE(sdk_test::typeText("two"));
  EXPECT_EQ(valueAt(70, 210), "line\ntwo");
  // Done ends the editing and closes the box.
  const auto& done = box->keyboardAccessoryView()->items().back();
  done->action()(done.get());
  EXPECT_EQ(view_->textBox(), nullptr);
  EXPECT_EQ(valueAt(70, 210), "line\ntwo");
  EXPECT_EQ(valueAt(70, 110), "s3cret");
}

// ---- The program's answers about the page's elements, and saving ----

// The highlight's fill: a translucent blue over the page.
constexpr uint32_t kFocusFill = 0x293078F0;

// `before` under the fill colour, as the renderer composes a translucent layer.
uint32_t UnderFill(uint32_t before, uint32_t fill) {
  const double a = double(fill >> 24) / 255;
  uint32_t out = 0xFF000000u;
  for (int shift : {16, 8, 0}) {
    double c = ((fill >> shift) & 0xFF) * a + ((before >> shift) & 0xFF) * (1 - a);
    out |= uint32_t(std::lround(c)) << shift;
  }
  return out;
}

// The share of the rectangle's inside (2 points in from its outline) whose pixels are
// `before`'s under the fill colour.
double HighlightedShare(const sdk::Image* after, const sdk::Image* before, const sdk::CGRect& rect) {
  int total = 0, highlighted = 0;
  for (int y = int(rect.origin.y) + 2; y < int(rect.origin.y + rect.size.height) - 2; y++)
    for (int x = int(rect.origin.x) + 2; x < int(rect.origin.x + rect.size.width) - 2; x++) {
      total++;
      uint32_t expected = UnderFill(sdk_test::pixelAt(before, x, y), kFocusFill);
      if (sdk_test::channelDifference(sdk_test::pixelAt(after, x, y), expected) <= 3) highlighted++;
    }
  return total ? double(highlighted) / total : 0;
}

TEST_F(VarkViewEndToEndTest, ALongPressReportsTheElementUnderThePoint) {
  LoadAndPaint();
  struct Case {
    int32_t x, y;
    int32_t type;
    const char* link;
    const char* element;
    const char* value;
    sdk::CGRect rect;
  };
  // The sample page's "Read the news" link, its picture, its search field (holding
  // "zarvo"), its Find button and an empty part below its last line.
  const Case cases[] = {
      {50, 110, zarvo::kFocusElementLink, "http://sample.zarvo/news.html", "", "", {{12, 100}, {120, 20}}},
      {100, 200, zarvo::kFocusElementImage, "", "http://sample.zarvo/hill.png", "", {{60, 156}, {200, 120}}},
      {100, 330, zarvo::kFocusElementFormInput, "", "", "zarvo", {{16, 320}, {212, 20}}},
      {250, 330, zarvo::kFocusElementOther, "", "", "dummy", {{240, 316}, {68, 28}}},
      {150, 500, zarvo::kFocusElementOther, "", "", "dummy", {{150, 500}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    std::shared_ptr<zarvo::FocusElement> element = ElementAt(*view_, c.x, c.y);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->type(), c.type);
    EXPECT_EQ(element->linkURL().absoluteString(), c.link);
    EXPECT_EQ(element->elementURL().absoluteString(), c.element);
    EXPECT_EQ(element->value(), c.value);
    EXPECT_EQ(element->rect(), c.rect);
    // The point the view fills text at is the element's corner.
    EXPECT_EQ(element->position(), c.rect.origin);
  }

  // A view whose program browser has no page reports nothing, which clears the element.
  auto empty = VarkBrowserView::initWithFrame({{0, 0}, {kWidth, kHeight}}, false);
  empty->setFocusElement(view_->focusElement());
  EXPECT_EQ(ElementAt(*empty, 50, 110), nullptr);
  empty->shutdown();
}

// A link a finger presses is highlighted until the tap is cancelled; so is the element a
// long press found, while the view highlights it.
TEST_F(VarkViewEndToEndTest, ThePressedLinkAndTheFocusElementArePaintedHighlighted) {
  LoadAndPaint();
  std::shared_ptr<sdk::Image> before = Screen();
  const sdk::CGRect link = {{12, 100}, {120, 20}}, picture = {{60, 156}, {200, 120}};
  auto browserCall = [&](const std::function<void(dovra_ref_t)>& call) {
    view_->varkView()->withDovraBrowser([&](dovra_ref_t* browser) { call(*browser); });
    Pump(10);
  };

  // At scale 1 and the page's own width, pixels are document units.
  browserCall([](dovra_ref_t b) { VMEntry::nativeui_api_NativeUIBrowser_onBeforeTap(50, 110, b); });
  std::shared_ptr<sdk::Image> pressed = Screen();
  EXPECT_GT(HighlightedShare(pressed.get(), before.get(), link), 0.95)
      << sdk_test::writePNG(pressed.get(), home() + "/pressed.png") << " in " << home() << "/pressed.png";
  EXPECT_LT(HighlightedShare(pressed.get(), before.get(), picture), 0.05);
  browserCall([](dovra_ref_t b) { VMEntry::nativeui_api_NativeUIBrowser_onTapCancelled(b); });
  EXPECT_EQ(DifferingPixels(Screen().get(), 0, before.get(), 0, kHeight), 0);
  // A press away from any link highlights nothing.
  browserCall([](dovra_ref_t b) { VMEntry::nativeui_api_NativeUIBrowser_onBeforeTap(150, 500, b); });
  EXPECT_EQ(DifferingPixels(Screen().get(), 0, before.get(), 0, kHeight), 0);

  ASSERT_NE(ElementAt(*view_, 100, 200), nullptr);
  view_->highlightFocusElement();
  Pump(10);
  std::shared_ptr<sdk::Image> focused = Screen();
  EXPECT_GT(HighlightedShare(focused.get(), before.get(), picture), 0.95)
      << sdk_test::writePNG(focused.get(), home() + "/focused.png") << " in " << home() << "/focused.png";
  view_->resetFocusElement();
  Pump(10);
  EXPECT_EQ(DifferingPixels(Screen().get(), 0, before.get(), 0, kHeight), 0);
}

TEST_F(VarkViewEndToEndTest, SavingWritesThePageAsANewSavedPage) {
  LoadAndPaint();
  auto save = [&](VarkBrowserView& view, std::string* path, std::optional<sdk::Error>* error) {
    bool called = false;
    view.saveDocument(home() + "/Documents/Pages/page.vark", "", sdk::URL(),
                      [&](const std::string& p, const std::optional<sdk::Error>& e) {
                        called = true;
                        *path = p;
                        *error = e;
                      });
    return called;
  };
  std::string first, second;
  std::optional<sdk::Error> error;
  ASSERT_TRUE(save(*view_, &first, &error));
  EXPECT_FALSE(error.has_value());
  // The program's file, named in the requested folder.
  std::filesystem::path name = std::filesystem::path(first).filename();
  EXPECT_EQ(std::filesystem::path(first).parent_path(), home() + "/Documents/Pages");
  ASSERT_EQ(name.string().rfind("file", 0), 0u) << first;
  std::string saved = ReadFile(home() + "/Documents/savedpages/" + name.string());
  EXPECT_NE(saved.find("Zarvo sample page"), std::string::npos) << "the page's document, title and all";
  // Each save is a page of its own.
  ASSERT_TRUE(save(*view_, &second, &error));
  EXPECT_NE(std::filesystem::path(second).filename(), name);
  EXPECT_TRUE(std::filesystem::exists(home() + "/Documents/savedpages/" + name.string()));

  // Without a page the program saves nothing, and the save fails.
  auto empty = VarkBrowserView::initWithFrame({{0, 0}, {kWidth, kHeight}}, false);
  std::string none = "unset";
  ASSERT_TRUE(save(*empty, &none, &error));
  EXPECT_TRUE(error.has_value());
  EXPECT_EQ(none, "");
  empty->shutdown();
}

// ---- The Vesk mode's data usage ----

// The program's totals as the data-savings views read them: received, then original.
std::pair<int64_t, int64_t> DataTotals() {
  int64_t received = -1, original = -1;
  VarkBrowserView::getTotalCompressedBytes(&received, &original);
  return {received, original};
}

// Every load adds the bytes that came from the page server; the sample page names no
// original size, so its bytes count as their own. A reset empties both totals, and the
// next load counts afresh.
TEST_F(VarkViewEndToEndTest, EachLoadAddsItsBytesToTheDataUsageUntilAReset) {
  ASSERT_TRUE(PumpUntil([this] { return FinishedLoads() == 1; })) << Log();
  const auto [received, original] = DataTotals();
  EXPECT_GE(received, samplePageSize_) << "the whole document came from the server";
  EXPECT_EQ(original, received);

  view_->loadURL(sdk::URL::URLWithString(kSampleURL), 1);
  ASSERT_TRUE(PumpUntil([this] { return FinishedLoads() == 2; })) << Log();
  EXPECT_EQ(DataTotals(), std::make_pair(2 * received, 2 * original)) << "a second load of the same page adds as much";

  VarkBrowserView::clearDataUsage();
  EXPECT_EQ(DataTotals(), std::make_pair(int64_t(0), int64_t(0)));
  view_->loadURL(sdk::URL::URLWithString(kSampleURL), 1);
  ASSERT_TRUE(PumpUntil([this] { return FinishedLoads() == 3; })) << Log();
  EXPECT_EQ(DataTotals(), std::make_pair(received, original));
}

// The program's sums of the engine's reports (bytes received, their original size), as 64-bit
// totals that never go down but by a reset.
TEST_F(VarkViewEndToEndTest, TheProgramSumsTheEnginesDataUsageReports) {
  ASSERT_TRUE(PumpUntil([this] { return FinishedLoads() == 1; })) << Log();
  VarkBrowserView::clearDataUsage();
  _NvxVMInstance* instance = &PellixRuntime::get()->vm()->base;
  const int64_t kMax = INT32_MAX;
  struct Report {
    int32_t received, original;
    int64_t totalReceived, totalOriginal;
    const char* what;
  };
  const Report reports[] = {
      {1000, 4000, 1000, 4000, "bytes with their original size"},
      {500, 0, 1500, 4500, "bytes without an original size saved nothing"},
      {200, -7, 1700, 4700, "a negative original size is none"},
      {-20, 300, 1700, 5000, "a negative byte count adds nothing"},
      {INT32_MAX, INT32_MAX, 1700 + kMax, 5000 + kMax, "large counts"},
      {INT32_MAX, INT32_MAX, 1700 + 2 * kMax, 5000 + 2 * kMax, "totals past 32 bits"},
  };
  for (const Report& r : reports) {
    // The engine's reports carry the bytes received twice, as the third counter too.
    ASSERT_EQ(NvxVMEntry_sendDataUsage(instance, r.received, r.original, r.received, 0, 0), NVX_OK) << r.what;
    EXPECT_EQ(DataTotals(), std::make_pair(r.totalReceived, r.totalOriginal)) << r.what;
  }
  VarkBrowserView::clearDataUsage();
  EXPECT_EQ(DataTotals(), std::make_pair(int64_t(0), int64_t(0)));
}

}  // namespace
