// The video player of the Vesk mode: a link to the video site's pages is not opened as a
// page; the player writes a one-line page that embeds the video, loads it into a web-view
// browser of its own and, once it has loaded, shows it full screen over the interface
// with a Close button in the top right corner. Closing removes the page's file and shuts
// the browser down. A load that fails shows nothing.
//
// Only an http or https address is embedded, escaped in the page's attribute, so a link
// cannot write markup into the page; each player's page has a name of its own, so one
// player never removes another's.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "browser/model/web_browser.h"
#include "services/shell/view_controller.h"

namespace sdk {
class Button;
}  // namespace sdk

namespace zarvo {

class CommonWebBrowser;

class VARKVideoPlayer {
 public:
  VARKVideoPlayer() = delete;
  // Plays the video of the page; the player keeps itself until it is shown or given up.
  static void showYouTubeURL(const sdk::URL& url);
};

class VARKVideoController : public ViewController,
                            public WebBrowserDelegate,
                            public WebBrowserNavigationDelegate,
                            public std::enable_shared_from_this<VARKVideoController> {
 public:
  // Points between the Close button and the top and right edges.
  static constexpr double kCloseMargin = 11;
  // Points added on each side of the Close button's title.
  static constexpr double kCloseSidePadding = 10;

  // With its web-view browser (null when none can be made) and its Close button.
  static std::shared_ptr<VARKVideoController> create();
  VARKVideoController();
  ~VARKVideoController() override;

  const char* className() const override { return "VARKVideoController"; }

  // Writes the page of the video and starts loading it (an earlier page goes first).
  void setYouTubeURL(const sdk::URL& url);
  // The page embedding the video: one line; empty for an address that is not http(s).
  static std::string pageForVideo(const sdk::URL& url);

  bool respondsTo(WebBrowserNavigationDelegate::Method method) const override;
  void didFinishLoading(bool success, const std::optional<sdk::Error>& error) override;

  void loadView() override;
  void viewDidLayoutSubviews() override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  bool prefersStatusBarHidden() const override { return true; }

  // Dismisses the player, animated.
  void close();
  // Removes the page's file, when there is one.
  void deleteFile();

  const std::shared_ptr<CommonWebBrowser>& webView() const { return _webView; }
  const std::shared_ptr<sdk::Button>& closeButton() const { return _closeButton; }
  // The page's file; empty when there is none.
  const std::string& filename() const { return _filename; }
  // Whether the player keeps itself alive while its page loads.
  bool isKeptWhileLoading() const { return _selfReference != nullptr; }

 private:
  std::shared_ptr<CommonWebBrowser> _webView;
  std::shared_ptr<sdk::Button> _closeButton;
  std::string _filename;
  std::shared_ptr<VARKVideoController> _selfReference;
};

}  // namespace zarvo
