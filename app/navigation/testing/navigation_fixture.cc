/*
 * Builds tabs whose histories and pictures a test controls, and reads results back as pixels or
 * file names. The constructor sets up a temporary home and an empty tab model; AddTab then puts
 * real content hosts into that model through an adapter, and GivePicture hangs small solid
 * pictures on their entries. A test that has given the cache work calls Settle before it looks at
 * the outcome, because part of that work runs on the render queue.
 */
#include "app/navigation/testing/navigation_fixture.h"

#include <algorithm>
#include <filesystem>

#include "browser/model/browser_manager.h"
#include "sdk/foundation/app_home.h"
#include "sdk/graphics/cg_color.h"
#include "sdk/graphics/cg_context.h"
#include "sdk/uikit/testing/time.h"
#include "tabs/content_host.h"
#include "tabs/tabs.h"

namespace navigation_testing {

namespace {

// The tab model's view of a real content host: only what the cache and the swipe read.
class HostAdapter : public TabContentHost {
 public:
  explicit HostAdapter(std::shared_ptr<zarvo::ContentBrowserView> host) : host_(std::move(host)) {}
  std::shared_ptr<sdk::View> view() const override { return host_; }
  void loadURL(const sdk::URL& url, int reason) override { host_->loadURL(url, PageLoadReason(reason)); }
  void openStartPage(int page) override { host_->openStartPage(page); }
  void setActive(bool active) override { host_->setActive(active); }
  void suspend() override {}
  void shutdown() override { host_->shutdown(); }
  bool isIncognito() const override { return host_->isIncognito(); }
  bool isSuspended() const override { return false; }
  bool isStartPage() const override { return host_->isStartPage(); }
  sdk::URL url() const override { return host_->url(); }
  std::string title() const override { return host_->title(); }
  sdk::CGRect frame() const override { return host_->frame(); }
  void setFrame(const sdk::CGRect& frame) override { host_->setFrame(frame); }
  void setContentInset(const sdk::EdgeInsets& insets) override { host_->setContentInset(insets); }
  std::string className() const override { return "HostAdapter"; }
  void encodeWithCoder(sdk::KeyedArchiver&) const override {}

 private:
  std::shared_ptr<zarvo::ContentBrowserView> host_;
};

}  // namespace

// Premultiplied-first alpha with 32-bit little-endian order makes each uint32_t read as
// 0xAARRGGBB: 0xFF336699 lies in memory as 99 66 33 FF. The context draws straight into `pixels`,
// so the vector has to outlive it.
std::shared_ptr<sdk::Image> SolidImage(int width, int height, uint32_t argb, double scale) {
  sdk::CGColorSpaceRef space = sdk::CGColorSpaceCreateDeviceRGB();
  std::vector<uint32_t> pixels(size_t(width) * height, argb);
  sdk::CGContextRef context =
      sdk::CGBitmapContextCreate(pixels.data(), width, height, 8, size_t(width) * 4, space,
                                 sdk::kCGImageAlphaPremultipliedFirst | sdk::kCGBitmapByteOrder32Little);
  sdk::CGColorSpaceRelease(space);
  sdk::CGImageRef cg = sdk::CGBitmapContextCreateImage(context);
  sdk::CGContextRelease(context);
  std::shared_ptr<sdk::Image> image = sdk::Image::imageWithCGImage(cg, scale);
  sdk::CGImageRelease(cg);
  return image;
}

// Redraws the image into a zeroed buffer of the layout SolidImage uses, so values compare
// directly. The size is taken in pixels, so the image's scale plays no part.
std::vector<uint32_t> PixelsOf(const sdk::Image& image) {
  const size_t width = sdk::CGImageGetWidth(image.CGImage()), height = sdk::CGImageGetHeight(image.CGImage());
  std::vector<uint32_t> pixels(width * height);
  sdk::CGColorSpaceRef space = sdk::CGColorSpaceCreateDeviceRGB();
  sdk::CGContextRef context =
      sdk::CGBitmapContextCreate(pixels.data(), width, height, 8, width * 4, space,
                                 sdk::kCGImageAlphaPremultipliedFirst | sdk::kCGBitmapByteOrder32Little);
  sdk::CGColorSpaceRelease(space);
  sdk::CGContextDrawImage(context, sdk::CGRectMake(0, 0, double(width), double(height)), image.CGImage());
  sdk::CGContextRelease(context);
  return pixels;
}

// The point must lie inside the image. In a picture 8 pixels wide, (2, 1) is index 1 * 8 + 2 = 10.
// Each call redraws the whole image, so use PixelsOf for many points.
uint32_t PixelOf(const sdk::Image& image, int x, int y) {
  return PixelsOf(image)[size_t(y) * sdk::CGImageGetWidth(image.CGImage()) + size_t(x)];
}

NavigationFixture::NavigationFixture() : home(sdk::AppHome::setupTemporary()) {
  zarvo::BrowserManager::shared()->setVarkMode(false);
  services = std::make_shared<zarvo_test::FakeContentServices>();
  TabHosts::install(nullptr, nullptr);
  Tabs::resetInstance();
}

// The body runs before the members are destroyed, so work set off by dropping the tabs still finds
// the scene and the fake services.
NavigationFixture::~NavigationFixture() {
  Tabs::resetInstance();
  sdk_test::runUntilIdle();
}

HostTab NavigationFixture::AddTab(const std::string& name, int count, int present, bool foreground, bool incognito) {
  HostTab made;
  auto history = std::make_shared<zarvo::History>();
  for (int i = 0; i < count; ++i) {
    auto point = std::make_shared<zarvo::HistoryPoint>();
    point->initWithURL(sdk::URL::URLWithString("http://" + name + ".example/" + std::to_string(i)));
    history->add(point);
    made.points.push_back(point);
  }
  // A `present` outside 0 to count - 1, such as -1, leaves the present entry as the additions made
  // it.
  if (present >= 0 && present < count) history->setPresent(made.points[size_t(present)]);
  made.host = zarvo::ContentBrowserView::create(services, incognito, false, history);
  made.tab = Tabs::instance()->addNewTabWithBrowser(std::make_shared<HostAdapter>(made.host), !foreground);
  if (foreground && made.tab) Tabs::instance()->setForegroundTab(made.tab);
  return made;
}

std::shared_ptr<sdk::ImageView> NavigationFixture::GivePicture(const std::shared_ptr<zarvo::HistoryPoint>& point,
                                                               uint32_t argb) {
  auto view = std::make_shared<sdk::ImageView>(SolidImage(8, 6, argb));
  point->setHistorySnapshot(view);
  return view;
}

// One pass is not enough: a finished render job may post to the main thread, and that may queue
// another job. The cache therefore has to report nothing queued twice, with the queue and the main
// loop drained in between. After 200 rounds the wait ends anyway.
void NavigationFixture::Settle(const zarvo::SnapshotCache& cache) {
  for (int round = 0; round < 200; ++round) {
    cache.renderQueue()->sync([] {});
    sdk_test::runUntilIdle();
    if (!cache.queued()) {
      cache.renderQueue()->sync([] {});
      sdk_test::runUntilIdle();
      if (!cache.queued()) return;
    }
  }
}

std::vector<std::string> NavigationFixture::TemporaryFiles() {
  std::vector<std::string> names;
  std::error_code error;
  // With the error_code overload, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(zarvo::SnapshotCache::temporaryDirectory(), error))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace navigation_testing
