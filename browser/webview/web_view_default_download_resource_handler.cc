/*
 * Takes a resource the web view cannot show through a download and offers the file to other
 * applications. canHandleUnknownResource accepts it and keeps its file name; the start puts the
 * tab on a download page, whose progress then follows the download. At the end the file is moved
 * into the download folder under the kept name and the open-in menu is shown, and dismissing that
 * menu deletes the file. Work on the browser is queued to the main queue by the download's
 * callbacks, while mutex_ guards the kept name and the menu's controller.
 */
#include "browser/webview/web_view_default_download_resource_handler.h"

#include <fcntl.h>
#include <stdio.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "browser/webview/web_view_download_resource.h"
#include "net/request/url_request_zarvo.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/own_folder.h"
#include "sdk/foundation/user_defaults.h"
#include "services/url/url_zarvo.h"

namespace zarvo {
namespace {

// The store's hosts from the user defaults, else the built-in one.
std::vector<std::string> RefusedStoreHosts() {
  // Hosts in the defaults replace the built-in one rather than add to it. Empty entries are
  // dropped because the caller matches by prefix, and an empty prefix would match every host; a
  // list of nothing but empty entries therefore gives the built-in host.
  std::vector<std::string> hosts;
  for (const sdk::Value& host : sdk::UserDefaults::standard()->arrayForKey(kDownloadRefusedStoreHostsKey))
    if (!host.string().empty()) hosts.push_back(host.string());
  if (hosts.empty()) hosts.push_back(kDefaultRefusedStoreHost);
  return hosts;
}

}  // namespace

// Returns a copy made under the lock, so the caller can go on using it while another resource is
// accepted.
std::string WebViewDefaultDownloadResourceHandler::suggestedName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return suggestedName_;
}

// --- The resource ---

bool WebViewDefaultDownloadResourceHandler::canHandleUnknownResource(const sdk::URL& url, const std::string& mimeType,
                                                                     const std::string& suggestedFileName) {
  // The refusals from here to the folder check are silent; only a file type that no application
  // opens brings up a message.
  if (suggestedFileName.empty() || mimeType.empty()) return false;
  if (mimeType == "application/x-shockwave-flash") return false;
  std::string host = url.host().value_or("");
  for (const std::string& store : RefusedStoreHosts())
    if (host.rfind(store, 0) == 0) return false;
  std::optional<std::string> folder = downloadResDir_.path();
  if (!folder || folder->empty()) return false;
  // Whether some application opens such a file: the menu is shown and taken away at once.
  std::shared_ptr<WebViewWithJS> browser = browser_.lock();
  // The probe gets the path the file would have once downloaded; nothing is written there for it.
  auto probe = sdk::DocumentInteractionController::interactionControllerWithURL(
      sdk::URL::fileURLWithPath((std::filesystem::path(*folder) / suggestedFileName).string()));
  bool opens = probe->presentOpenInMenuFromRect(sdk::CGRectZero, browser.get(), false);
  probe->dismissMenuAnimated(false);
  if (!opens) {
    // The message is queued, so the refusal is returned without waiting for the dialog. The
    // unsupported-URL code is what makes showErrorLoadingResource choose the unknown-file-type
    // text.
    sdk::DispatchQueue::main()->async(
        [weak = weak_from_this(), error = sdk::Error::URLError(sdk::kURLErrorUnsupportedURL, url)] {
          if (auto self = weak.lock()) self->showErrorLoadingResource(error);
        });
    return false;
  }
  // The name is kept only on acceptance, and a later acceptance overwrites it.
  // didFinishLoadUnknownResource needs it, since it names the file in the folder.
  std::lock_guard<std::mutex> lock(mutex_);
  suggestedName_ = suggestedFileName;
  return true;
}

void WebViewDefaultDownloadResourceHandler::didStartLoadUnknownResource(const sdk::URL& url, const std::string&) {
  // The block uses the arguments by reference, which holds because sync returns only after it has
  // run.
  sdk::DispatchQueue::main()->sync([&] {
    std::shared_ptr<WebViewWithJS> browser = browser_.lock();
    if (!browser) return;
    // Added before the download page is loaded, so that browserStateChanged hears of that page's
    // states.
    browser->addHandler(shared_from_this(), false);
    loadDownloadPage(url);
    browser->setProgress(0);
    // The simulated progress is paused so that it does not move the bar against the download's own
    // values.
    if (browser->fakeProgress()) browser->fakeProgress()->pause();
  });
}

void WebViewDefaultDownloadResourceHandler::didChangeProgressForResource(const sdk::URL&, const std::string&,
                                                                         float progress) {
  // Queued without waiting, so the download is not held up by the main thread; the weak reference
  // lets a closed browser go in the meantime.
  sdk::DispatchQueue::main()->async([weak = browser_, progress] {
    std::shared_ptr<WebViewWithJS> browser = weak.lock();
    if (!browser) return;
    browser->setLoadingValue(true);
    browser->setProgress(progress);
  });
}

void WebViewDefaultDownloadResourceHandler::didFinishLoadUnknownResource(const sdk::URL& location, const std::string&,
                                                                         const std::optional<sdk::Error>& error) {
  // Done first and for every outcome, cancellation included, so the tab never stays loading on the
  // early returns below.
  sdk::DispatchQueue::main()->sync([&] {
    if (std::shared_ptr<WebViewWithJS> browser = browser_.lock()) {
      browser->setLoadingValue(false);
      browser->setProgress(1);
    }
  });
  auto showError = [weak = weak_from_this()](std::optional<sdk::Error> shown) {
    sdk::DispatchQueue::main()->async([weak, shown] {
      if (auto self = weak.lock()) self->showErrorLoadingResource(shown);
    });
  };
  if (error) {
    // A cancellation ends quietly and touches no file.
    if (error->code() != sdk::kURLErrorCancelled) showError(error);
    return;
  }
  std::optional<std::string> from = location.path();
  std::optional<std::string> folder = downloadResDir_.path();
  std::string name = suggestedName();
  // Without a source path, a folder or a kept name there is nowhere to move the file, and the
  // general failure message is shown.
  if (!from || !folder || folder->empty() || name.empty()) {
    showError(std::nullopt);
    return;
  }
  std::string target = (std::filesystem::path(*folder) / name).string();
  if (!MoveFile(*from, *folder, target)) {
    // A copy that broke off may have left part of the file at the target, so it is removed before
    // the failure is reported.
    sdk::OwnFolder::removeFileAt(target);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      downloadController_.reset();
    }
    showError(std::nullopt);
    return;
  }
  // Waits for the main queue, so the menu has been asked for by the time this method returns.
  sdk::DispatchQueue::main()->sync([&] { openDownloadedResource(sdk::URL::fileURLWithPath(target)); });
}

bool WebViewDefaultDownloadResourceHandler::MoveFile(const std::string& from, const std::string& folder,
                                                     const std::string& target) {
  std::error_code error;
  // The folder is the program's own (a link in its place is put aside), and a link at the
  // target is replaced, never followed.
  std::unique_ptr<sdk::OwnFolder> own = sdk::OwnFolder::open(folder);
  // Only the last component is used inside the opened folder, and it must be a plain name.
  const std::string name = std::filesystem::path(target).filename().string();
  if (!own || !sdk::OwnFolder::isPlainName(name)) {
    sdk::Log::write("download: the folder %s cannot be made", folder.c_str());
    return false;
  }
  // Besides clearing a link, this makes way for the copy below: copy_file without options fails
  // when the target exists.
  own->removeFile(name);
  // The new name is resolved against the open folder's descriptor, so the file lands in the folder
  // that was opened even if its path has since come to mean another. Any failure of the rename,
  // not just a different file system, leads to the copy.
  if (renameat(AT_FDCWD, from.c_str(), own->fd(), name.c_str()) == 0) return true;
  // Another file system: copied, then the original goes with the download.
  std::filesystem::copy_file(from, target, error);
  if (!error) return true;
  sdk::Log::write("download: %s cannot be moved to %s: %s", from.c_str(), target.c_str(), error.message().c_str());
  return false;
}

// --- Menu and messages ---

void WebViewDefaultDownloadResourceHandler::openDownloadedResource(const sdk::URL& fileURL) {
  auto controller = sdk::DocumentInteractionController::interactionControllerWithURL(fileURL);
  {
    // The member keeps the controller alive while its menu is up, after this method has returned.
    // The lock ends before the menu is presented, because the dismissal callback takes the same
    // mutex, which is not recursive.
    std::lock_guard<std::mutex> lock(mutex_);
    downloadController_ = controller;
  }
  controller->setDelegate(weak_from_this());
  std::shared_ptr<WebViewWithJS> browser = browser_.lock();
  // When the menu is shown the controller stays in place, and the dismissal callback does the
  // cleaning up.
  if (controller->presentOpenInMenuFromRect(sdk::CGRectZero, browser.get(), true)) return;
  showErrorLoadingResource(std::nullopt);
  std::lock_guard<std::mutex> lock(mutex_);
  downloadController_.reset();
}

void WebViewDefaultDownloadResourceHandler::documentInteractionControllerDidDismissOpenInMenu(
    sdk::DocumentInteractionController* controller) {
  // Only the downloaded file goes: the folder may hold other things of the user's.
  if (std::optional<std::string> path = controller->URL().path()) sdk::OwnFolder::removeFileAt(*path);
  std::lock_guard<std::mutex> lock(mutex_);
  // A newer download may have put its own controller here already; the dismissal of an older menu
  // must not drop that one.
  if (downloadController_.get() == controller) downloadController_.reset();
}

// Takes no error for failures without a code of their own, which get the general download message.
void WebViewDefaultDownloadResourceHandler::showErrorLoadingResource(const std::optional<sdk::Error>& error) {
  std::shared_ptr<WebViewWithJS> browser = browser_.lock();
  if (!browser) return;
  const char* message = error && error->code() == sdk::kURLErrorUnsupportedURL
                            ? "IDS_DIALOG_DOWNLOAD_UNKNOWN_FILE_TYPE_MESSAGE"
                            : "IDS_DOWNLOAD_FAILED_DIALOG_MESSAGE";
  browser->showDialogWithTitle("", Localized(message), "", Localized("IDS_OK_BUTTON"), {}, nullptr);
}

void WebViewDefaultDownloadResourceHandler::loadDownloadPage(const sdk::URL& url) {
  if (std::shared_ptr<WebViewWithJS> browser = browser_.lock())
    browser->loadRequest(documentRequestWithURL(createZarvoDownloadURL(url)));
}

// --- The download page ---

void WebViewDefaultDownloadResourceHandler::browserStateChanged(WebViewWithJS* browser, int32_t state,
                                                                const sdk::URL& url) {
  // States of ordinary pages are ignored. For a download page there are three cases: a running
  // download holds the tab in loading, a reload with none running starts the download again, and
  // anything else is left to load normally.
  if (!browser || !isZarvoDownloadURL(url)) return;
  const bool downloading = browser->unknownResourceDownloader()->isLoading();
  const bool reload = browser->loadReason() == WebBrowserLoadReasonReload;
  // A download that ended before the web view reported its page (a small file on a fast
  // network) has set the progress to its end already: holding the page's own progress
  // then would leave the tab loading for good. The page loads as any other.
  if (!downloading && !reload) return;
  browser->setLoadingValue(true);
  // The loading value is set at each state, but the steps below wait for the body, so a reload
  // does not restart the download at the earlier states.
  if (state != WebViewWithJSStateHasBody) return;
  if (browser->fakeProgress()) browser->fakeProgress()->pause();
  if (!downloading && reload) browser->startDownloadResource(urlFromZarvoDownloadURL(url));
}

// Undoes the wrapping of loadDownloadPage, so the browser gets the resource's own address in place
// of the download page's; other URLs pass unchanged.
sdk::URL WebViewDefaultDownloadResourceHandler::browserUpdateURL(WebViewWithJS*, const sdk::URL& url) {
  return isZarvoDownloadURL(url) ? urlFromZarvoDownloadURL(url) : url;
}

}  // namespace zarvo
