// The web-view browser's downloads of the resources its web view will not show.
#include "browser/webview/web_view_default_download_resource_handler.h"
#include "browser/webview/web_view_download_resource.h"
#include "browser/webview/web_view_with_js.h"

namespace zarvo {

// Makes one WebViewDownloadResource on first use, registers it with the browser and keeps it, so
// that handlers added or removed, the default download folder and started downloads all go through
// the same object.
std::shared_ptr<WebViewDownloadResource> WebViewWithJS::unknownResourceDownloader() {
  if (!unknownResourceDownloader_) {
    unknownResourceDownloader_ = std::make_shared<WebViewDownloadResource>(incognito());
    addHandler(unknownResourceDownloader_, false);
  }
  return unknownResourceDownloader_;
}

void WebViewWithJS::addUnknownResourceHandler(const std::shared_ptr<UnknownResourceHandler>& handler,
                                              bool withStrongReference) {
  unknownResourceDownloader()->addHandler(handler, withStrongReference);
}

void WebViewWithJS::removeUnknownResourceHandler(const UnknownResourceHandler* handler) {
  unknownResourceDownloader()->removeHandler(handler);
}

void WebViewWithJS::setDownloadResourceDirectory(const sdk::URL& folder) {
  auto handler = std::make_shared<WebViewDefaultDownloadResourceHandler>();
  handler->setDownloadResDir(folder);
  handler->setBrowser(self());
  // The handler is a local made here, so the downloader is asked for a strong reference; otherwise
  // nothing shown here would keep it after the return.
  unknownResourceDownloader()->addHandler(handler, true);
}

bool WebViewWithJS::startDownloadResource(const sdk::URL& url) {
  return unknownResourceDownloader()->loadResource(url);
}

}  // namespace zarvo
