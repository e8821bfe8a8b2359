/*
 * Answers requests for internal addresses and error pages with replies built in the process:
 * startLoading() chooses a body by address, then hands the client a response, the data and a
 * finish. The switches given at registration are held by the protocol class, which passes them to
 * each protocol object it creates. Three addresses act as they load, so their branches also
 * require a document the user asked for; a request that fails that test moves on to the later
 * branches.
 */
#include "net/protocols/zarvo_url_protocol.h"

#include <cstdio>
#include <typeinfo>

#include "net/protocols/common_url_protocol.h"
#include "net/request/html_content_generator.h"
#include "net/request/html_template.h"
#include "net/request/url_request_zarvo.h"
#include "sdk/foundation/bundle.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/screen.h"
#include "services/url/url_zarvo.h"

namespace zarvo {

namespace {

constexpr const char* kAbout = kZarvoAboutPage;
constexpr const char* kVark = kZarvoVarkPage;
constexpr const char* kVarkHttp = kZarvoVarkHttpPage;
constexpr const char* kLongestStrings = kZarvoLongestStringsPage;
constexpr char kLongestStringsDefault[] = "longest-strings";

constexpr char kHTML[] = "text/html; charset=utf-8";
constexpr char kPlainText[] = "text/plain; charset=utf-8";

// A bundle page as it stands; empty when it cannot be read.
std::string BundlePage(const std::string& name) {
  // An empty path short-circuits the read. The read is capped at kMaxHTMLTemplateSize, and any
  // status other than kRead gives the empty result.
  std::string path = sdk::Bundle::main()->pathForResource(name, "html");
  std::string text;
  if (path.empty() || sdk::FileData::read(path, kMaxHTMLTemplateSize, &text, nullptr) != sdk::FileData::Status::kRead)
    return std::string();
  return text;
}

// A switch acts only for a document the user asked for: not for a page's picture, frame
// or script, and not after a redirect.
bool IsUserDocument(const sdk::URLRequest& request) {
  return request.url() == request.mainDocumentURL() && redirectURL(request).isNull();
}

// Without switches the transport reads as not forced and cannot be switched.
std::string ToggleForcedHttp(const std::shared_ptr<VarkModeSwitches>& switches) {
  std::string text;
  // Runs on the main thread, where the switches must be called, and waits: the lambda writes to
  // the local text by reference, so it has to finish before the return.
  sdk::DispatchQueue::main()->sync([&] {
    // The wanted state is the opposite of the current one. If isHttpForced() is false, forced
    // becomes true, and once forceHttp(true) succeeds the text says DISABLED, because forcing HTTP
    // turns the socket off.
    bool forced = !(switches && switches->isHttpForced());
    if (switches && switches->forceHttp(forced))
      text =
          std::string("Socket connection will now be ") + (forced ? "DISABLED" : "ENABLED") + " when using VARK mode.";
    else
      text = "Cannot toggle forced HTTP mode due to an error.";
  });
  return text;
}

std::string ToggleLongestStrings() {
  auto defaults = sdk::UserDefaults::standard();
  // The message describes the new state, not the old: wasOn false stores true and reports
  // "enabled". Each load flips the value again, so a reload undoes the first.
  bool wasOn = defaults->boolForKey(kLongestStringsDefault);
  defaults->setBool(!wasOn, kLongestStringsDefault);
  // Written out at once, because the message promises the change for after a restart.
  defaults->synchronize();
  return std::string("Longest strings mode will be ") + (wasOn ? "disabled" : "enabled") + " after restart.";
}

// The class of the protocol objects that act on the switches.
class InternalPagesClass : public sdk::URLProtocolClass {
 public:
  explicit InternalPagesClass(std::shared_ptr<VarkModeSwitches> switches) : switches_(std::move(switches)) {}

  // Taken from the protocol type, so the class reports the same name with or without switches.
  std::string name() const override { return typeid(ZarvoURLProtocol).name(); }
  bool canInitWithRequest(const sdk::URLRequest& request) const override {
    return ZarvoURLProtocol::canInitWithRequest(request);
  }
  sdk::URLRequest canonicalRequestForRequest(const sdk::URLRequest& request) const override {
    return ZarvoURLProtocol::canonicalRequestForRequest(request);
  }
  std::shared_ptr<sdk::URLProtocol> create(const sdk::URLRequest& request,
                                           std::shared_ptr<const sdk::CachedURLResponse> cachedResponse,
                                           std::shared_ptr<sdk::URLProtocolClient> client) const override {
    // Every protocol object shares ownership of the same switches, which may be null;
    // startLoading() has to allow for that.
    return std::make_shared<ZarvoURLProtocol>(request, std::move(cachedResponse), std::move(client), switches_);
  }

 private:
  const std::shared_ptr<VarkModeSwitches> switches_;
};

}  // namespace

VarkModeSwitches::~VarkModeSwitches() = default;

std::shared_ptr<sdk::URLProtocolClass> ZarvoURLProtocol::protocolClass() {
  // One shared object for all callers without switches, whereas the overload below makes a new
  // class object on each call with non-null switches.
  static const std::shared_ptr<sdk::URLProtocolClass> withoutSwitches = std::make_shared<InternalPagesClass>(nullptr);
  return withoutSwitches;
}

std::shared_ptr<sdk::URLProtocolClass> ZarvoURLProtocol::protocolClass(
    const std::shared_ptr<VarkModeSwitches>& switches) {
  return switches ? std::make_shared<InternalPagesClass>(switches) : protocolClass();
}

void ZarvoURLProtocol::registerInApplication(const std::shared_ptr<VarkModeSwitches>& switches) {
  registerProtocolClassInPlace(protocolClass(switches));
}

ZarvoURLProtocol::ZarvoURLProtocol(const sdk::URLRequest& request,
                                   std::shared_ptr<const sdk::CachedURLResponse> cachedResponse,
                                   std::shared_ptr<sdk::URLProtocolClient> client,
                                   std::shared_ptr<VarkModeSwitches> switches)
    : sdk::URLProtocol(request, std::move(cachedResponse), std::move(client)), switches_(std::move(switches)) {}

bool ZarvoURLProtocol::canInitWithRequest(const sdk::URLRequest& request) {
  // Wider than shouldHandleURL(), which accepts only known pages: any address with the scheme is
  // claimed here, and startLoading() answers unknown ones with their own text.
  return isZarvoScheme(request.url()) || isErrorPage(request.url());
}

sdk::URLRequest ZarvoURLProtocol::canonicalRequestForRequest(const sdk::URLRequest& request) {
  return CommonURLProtocol::canonicalRequestForRequest(request);
}

bool ZarvoURLProtocol::shouldHandleURL(const sdk::URL& url) {
  if (!isZarvoScheme(url) && !isErrorPage(url)) return false;
  std::string text = url.absoluteString();
  return text == kAbout || text == kVark || text == kVarkHttp || text == kLongestStrings || isZarvoDownloadURL(url) ||
         isErrorPage(url);
}

std::optional<std::string> ZarvoURLProtocol::downloadResourcePage(const sdk::URL& resource) {
  // A missing template gives nullopt, which startLoading() turns into an empty page.
  std::optional<std::string> page = readHTMLTemplate("DownloadTemplate");
  if (!page) return std::nullopt;
  return fillHTMLTemplate(*page, {{"url", resource.absoluteString()}, {"name", resource.lastPathComponent()}});
}

void ZarvoURLProtocol::startLoading() {
  const sdk::URLRequest current = request();
  const sdk::URL& u = current.url();
  const std::string t = u.absoluteString();
  sdk::URL responseURL = u;
  std::string page;
  const char* type = kHTML;

  if (t == kAbout) {
    sdk::Screen* screen = sdk::Screen::mainScreen();
    // Only a scale of exactly 2.0 selects the @2x page; a null screen or any other scale gets the
    // plain one.
    page = BundlePage(screen && screen->scale() == 2.0 ? "zarvo_about@2x" : "zarvo_about");
  } else if (isStartPage(u)) {
    // The start page is drawn natively; the web view gets an empty document.
  } else if (t == kVark && IsUserDocument(current)) {
    // Nothing here waits for the container, so the page stays empty. The lambda holds its own
    // reference to the switches and does not depend on this object surviving until it runs.
    sdk::DispatchQueue::main()->async([switches = switches_] {
      if (switches) switches->showTestContainer();
    });
  } else if (t == kVarkHttp && IsUserDocument(current)) {
    page = ToggleForcedHttp(switches_);
    type = kPlainText;
  } else if (isZarvoDownloadURL(u)) {
    sdk::URL resource = urlFromZarvoDownloadURL(u);
    // A null resource leaves the page empty.
    if (!resource.isNull()) page = downloadResourcePage(resource).value_or(std::string());
  } else if (isErrorPage(u)) {
    // The failure the browser met; an error page given none names no reason.
    page = HTMLContentGenerator::composeErrorPageForCode(int32_t(errorPageCode(current).value_or(kErrorPageNoReason)));
    // The page shows the address that failed, as an http address.
    responseURL = sdk::URL::URLWithString("http" + t.substr(t.find(':')));
  } else if (t == kLongestStrings && IsUserDocument(current)) {
    page = ToggleLongestStrings();
    type = kPlainText;
  } else {
    // Echoes the address as plain text, so any markup in it is not rendered as HTML.
    page = t;
    type = kPlainText;
  }

  // The status is 200 even when the body is empty or describes an error.
  auto response = std::make_shared<sdk::HTTPURLResponse>(responseURL, 200, "HTTP/1.1",
                                                         sdk::HTTPHeaderFields{{"Content-Type", type}});
  const auto& c = client();
  // Checked only after the branches, so a toggle takes effect even with no client to tell.
  if (!c) return;
  auto self = shared_from_this();
  // Storage is refused: a cached toggle page would report a switch without making it.
  c->URLProtocolDidReceiveResponse(self, response, sdk::kURLCacheStorageNotAllowed);
  c->URLProtocolDidLoadOwnedData(self, std::move(page));
  c->URLProtocolDidFinishLoading(self);
}

}  // namespace zarvo
