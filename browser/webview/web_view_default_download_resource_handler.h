// WebViewDefaultDownloadResourceHandler: a web-view browser's own taker of the files its
// web view will not show. It takes a file some application of the device opens (asked
// through the open-in menu, shown and dismissed at once), shows the download page in the
// tab while the file arrives (the progress bar following the download), moves the
// finished file into its download folder and offers it to the other applications through
// the open-in menu; dismissing the menu removes the file.
//
// Files land only in the scratch folder the handler was given ("tmp_downloads"): without
// one it takes nothing, and it never removes anything but the file it downloaded.
// Flash content and links to the application store (hosts of the setting
// kDownloadRefusedStoreHostsKey) are refused silently.
//
// Threads: asked on the main thread; told of the start, the progress and the end on the
// download's queue, and moves every change of the browser, the menu and the messages onto
// the main thread (the finished file is moved on the download's queue, before it goes).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "browser/model/unknown_resource_handler.h"
#include "browser/webview/web_view_with_js.h"
#include "sdk/uikit/document_interaction_controller.h"

namespace zarvo {

// User-defaults key: the host names of the application store whose links are not
// downloaded (an array of texts; a URL's host beginning with one of them is refused).
inline constexpr char kDownloadRefusedStoreHostsKey[] = "DownloadRefusedStoreHosts";
// Its value when the user defaults give none.
inline constexpr char kDefaultRefusedStoreHost[] = "itunes.apple.com";

class WebViewDefaultDownloadResourceHandler
    : public UnknownResourceHandler,
      public WebViewWithJSHandler,
      public sdk::DocumentInteractionControllerDelegate,
      public std::enable_shared_from_this<WebViewDefaultDownloadResourceHandler> {
 public:

  // --- The resource ---
  // No for a missing name or type, Flash, the store's hosts, no download folder, or a
  // file no application opens (which is told with the unsupported message).
  bool canHandleUnknownResource(const sdk::URL& url, const std::string& mimeType,
                                const std::string& suggestedFileName) override;
  void didStartLoadUnknownResource(const sdk::URL& url, const std::string& mimeType) override;
  void didChangeProgressForResource(const sdk::URL& url, const std::string& mimeType, float progress) override;
  void didFinishLoadUnknownResource(const sdk::URL& location, const std::string& mimeType,
                                    const std::optional<sdk::Error>& error) override;

  // --- The download page in the browser ---
  // A reload of the download page while nothing is downloaded starts the download again.
  void browserStateChanged(WebViewWithJS* browser, int32_t state, const sdk::URL& url) override;
  // The download page shows the resource's own address.
  sdk::URL browserUpdateURL(WebViewWithJS* browser, const sdk::URL& url) override;

  // Presents the open-in menu for the file (the failed-download message when no
  // application opens it).
  void openDownloadedResource(const sdk::URL& fileURL);
  // "IDS_DIALOG_DOWNLOAD_UNKNOWN_FILE_TYPE_MESSAGE" for an unsupported type (-1002), else
  // "IDS_DOWNLOAD_FAILED_DIALOG_MESSAGE"; one "IDS_OK_BUTTON" button.
  void showErrorLoadingResource(const std::optional<sdk::Error>& error);
  // The browser loads the download page of the resource.
  void loadDownloadPage(const sdk::URL& url);
  // The downloaded file is removed.
  void documentInteractionControllerDidDismissOpenInMenu(sdk::DocumentInteractionController* controller) override;

  // --- Accessors ---
  const sdk::URL& downloadResDir() const { return downloadResDir_; }
  void setDownloadResDir(const sdk::URL& folder) { downloadResDir_ = folder; }
  std::shared_ptr<WebViewWithJS> browser() const { return browser_.lock(); }
  void setBrowser(std::weak_ptr<WebViewWithJS> browser) { browser_ = std::move(browser); }
  std::string suggestedName() const;

 private:
  // Removes the target, makes the folder and moves the file there; false when it failed.
  static bool MoveFile(const std::string& from, const std::string& folder, const std::string& target);

  sdk::URL downloadResDir_;
  std::weak_ptr<WebViewWithJS> browser_;
  mutable std::mutex mutex_;  // guards what follows (read on the download's queue)
  std::shared_ptr<sdk::DocumentInteractionController> downloadController_;
  std::string suggestedName_;
};

}  // namespace zarvo
