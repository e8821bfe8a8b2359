// What the swipe-navigation tests share: a scene on virtual time with a temporary home,
// the content host's fake services, a tab model whose tabs hold real content hosts with
// histories the test builds, small pictures, and a way to wait for the snapshot cache's
// render queue.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "browser/content/content_browser_view.h"
#include "browser/content/testing/fake_content_services.h"
#include "app/navigation/snapshot_cache.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/testing/scene.h"
#include "tabs/tab.h"

namespace navigation_testing {

// A picture of w x h pixels of one colour (0xAARRGGBB, premultiplied), at the scale.
std::shared_ptr<sdk::Image> SolidImage(int width, int height, uint32_t argb, double scale = 1);
// Every pixel of the image (0xAARRGGBB, premultiplied), row 0 first.
std::vector<uint32_t> PixelsOf(const sdk::Image& image);
// The pixel at (x, y) of the image, as 0xAARRGGBB premultiplied.
uint32_t PixelOf(const sdk::Image& image, int x, int y);

// A tab of the model showing `host`: the tab's content host stands for the real one.
class HostTab {
 public:
  std::shared_ptr<zarvo::ContentBrowserView> host;
  std::shared_ptr<Tab> tab;
  // The host's history entries, oldest first.
  std::vector<std::shared_ptr<zarvo::HistoryPoint>> points;
};

class NavigationFixture {
 public:
  NavigationFixture();
  ~NavigationFixture();

  // A tab with `count` entries ("http://<name>.example/<i>"), the one at `present` the
  // present entry, added in the foreground or behind it.
  HostTab AddTab(const std::string& name, int count, int present, bool foreground, bool incognito = false);
  // Gives the entry a fresh in-memory picture.
  static std::shared_ptr<sdk::ImageView> GivePicture(const std::shared_ptr<zarvo::HistoryPoint>& point,
                                                     uint32_t argb = 0xFF336699);
  // Waits until the cache has no move under way and its queue is empty.
  static void Settle(const zarvo::SnapshotCache& cache);
  // The names of the files at the top of the temporary folder, sorted.
  static std::vector<std::string> TemporaryFiles();

  sdk_test::TestScene scene;
  std::string home;
  std::shared_ptr<zarvo_test::FakeContentServices> services;
};

}  // namespace navigation_testing
