/*
 * Decides which links leave the normal page load and carries them out through system composers, a
 * call confirmation, other applications, a new tab or the video player. A handler first tests the
 * link, then builds what it needs and reports false as soon as a piece is missing, so true means
 * the action was handed over, not that the user finished it. One set of handler objects is shared
 * by the accessors and both dispatchers, so pending call confirmations live in a single place.
 * Tabs and videos also need the installed services, which are kept under a lock and looked up anew
 * for each link.
 */
#include "browser/links/special_link_handlers.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>

#include "browser/content/content_browser_view.h"
#include "browser/links/link_specifiers.h"
#include "browser/links/vesk_shared_url.h"
#include "browser/model/browser_manager.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/utf8.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/message_compose.h"
#include "sdk/uikit/window.h"
#include "services/shell/page_load_reason.h"
#include "services/shell/settings.h"
#include "services/url/url_zarvo.h"

namespace zarvo {

namespace {

// A tweet's text is the title when it is shorter than this many UTF-16 units; a longer
// one is cut to one unit less.
constexpr size_t kTweetTextLimit = 118;

// Members are initialised in the order they are declared, so moving a field changes the order in
// which the handlers are made.
struct SharedHandlers {
  std::shared_ptr<AppStoreLinkHandler> appStore = std::make_shared<AppStoreLinkHandler>();
  std::shared_ptr<TwitterLinkHandler> twitter = std::make_shared<TwitterLinkHandler>();
  std::shared_ptr<FacebookLinkHandler> facebook = std::make_shared<FacebookLinkHandler>();
  std::shared_ptr<SMSLinkHandler> sms = std::make_shared<SMSLinkHandler>();
  std::shared_ptr<TelLinkHandler> tel = std::make_shared<TelLinkHandler>();
  std::shared_ptr<MailtoLinkHandler> mailto = std::make_shared<MailtoLinkHandler>();
  std::shared_ptr<InternalBrowserHandler> internalBrowser = std::make_shared<InternalBrowserHandler>();
  std::shared_ptr<ApplicationLinkHandler> application = std::make_shared<ApplicationLinkHandler>();
  std::shared_ptr<VideoLinkHandler> video = std::make_shared<VideoLinkHandler>();
};

// The local static is built once, on the first call, even if several threads race for it or
// another file's static initialiser asks before this file's globals are set up.
const SharedHandlers& Handlers() {
  static const SharedHandlers handlers;
  return handlers;
}

// The handlers exist from the program's load on, as every dispatcher expects.
[[maybe_unused]] const SharedHandlers& kMadeAtLoad = Handlers();

// Guards the pointer that InstalledServices() returns by reference; take it before calling that
// function.
std::mutex servicesLock;
std::shared_ptr<SpecialLinkServices>& InstalledServices() {
  static std::shared_ptr<SpecialLinkServices> services;
  return services;
}

// A URL without a scheme matches nothing.
bool HasScheme(const sdk::URL& url, const char* scheme) {
  std::optional<std::string> own = url.scheme();
  return own && *own == scheme;
}

// A text shorter than the prefix compares unequal, so it needs no length check.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The host is the named one or a subdomain of it: "<name>.attacker.example" is neither.
bool IsHostOrSubdomain(const std::string& host, const std::string& name) {
  // An empty name, as from a blank setting, must match no host; without this test it would equal
  // the empty host of a URL that has none.
  if (name.empty()) return false;
  if (host == name) return true;
  // The character before the matching end must be a dot. For the name "shop.example" (12
  // characters), "m.shop.example" (14) has "." at index 14 - 12 - 1 = 1 and passes, while
  // "myshop.example" has "y" there and fails.
  return host.size() > name.size() && host.compare(host.size() - name.size(), name.size(), name) == 0 &&
         host[host.size() - name.size() - 1] == '.';
}

sdk::Application* App() { return sdk::Application::shared(); }

bool OpenInApplication(const sdk::URL& url) {
  sdk::Application* application = App();
  return application && application->openURL(url.absoluteString());
}

// Gives null when there is no application, key window or root controller; callers must allow for
// that.
std::shared_ptr<sdk::ViewController> RootViewController() {
  sdk::Application* application = App();
  sdk::Window* window = application ? application->keyWindow() : nullptr;
  return window ? window->rootViewController() : nullptr;
}

// True means only that the sheet was handed to the root controller; what the user does with it is
// not reported here.
bool Present(const std::shared_ptr<sdk::ViewController>& sheet) {
  std::shared_ptr<sdk::ViewController> root = RootViewController();
  if (!root) {
    sdk::Log::write("special links: no window to show a %s in", sheet->className());
    return false;
  }
  root->presentViewController(sheet, true, nullptr);
  return true;
}

}  // namespace

// --- Services ---

void SpecialLinkServices::install(std::shared_ptr<SpecialLinkServices> services) {
  std::lock_guard<std::mutex> guard(servicesLock);
  InstalledServices() = std::move(services);
}

std::shared_ptr<SpecialLinkServices> SpecialLinkServices::installed() {
  // The pointer is copied under the lock, so a caller's services stay alive even if others are
  // installed while it uses them.
  std::lock_guard<std::mutex> guard(servicesLock);
  return InstalledServices();
}

// --- The store ---

std::shared_ptr<AppStoreLinkHandler> AppStoreLinkHandler::shared() { return Handlers().appStore; }

bool AppStoreLinkHandler::canOpenURL(const sdk::URL& url) {
  // The store's own schemes are accepted whatever the host; the host settings matter only for web
  // links.
  if (HasScheme(url, "itms") || HasScheme(url, "itms-apps")) return true;
  if (!isHypertext(url)) return false;
  std::string host = url.host().value_or("");
  if (IsHostOrSubdomain(host, Settings::getString(kSpecialLinksStoreHost)) ||
      IsHostOrSubdomain(host, Settings::getString(kSpecialLinksStoreSecondHost)))
    return true;
  // On this host the path decides as well: "/apps/x" passes, "/apps" without the closing slash
  // does not.
  return IsHostOrSubdomain(host, Settings::getString(kSpecialLinksStoreAppsHost)) &&
         StartsWith(url.percentEncodedPath().value_or(""), "/apps/");
}

bool AppStoreLinkHandler::openURL(const sdk::URL& url) { return canOpenURL(url) && OpenInApplication(url); }

// --- Share links ---

std::shared_ptr<TwitterLinkHandler> TwitterLinkHandler::shared() { return Handlers().twitter; }

bool TwitterLinkHandler::canOpenURL(const sdk::URL& url) { return StartsWith(url.absoluteString(), "share:twitter"); }

bool TwitterLinkHandler::openURL(const sdk::URL& url) {
  if (!canOpenURL(url)) return false;
  std::shared_ptr<VeskSharedURL> shared = VeskSharedURL::initWithURL(url);
  // The prefix test also lets through a longer word such as "share:twitterfoo", so the parsed
  // service must match exactly.
  if (!shared || shared->service() != "twitter") return false;
  std::shared_ptr<sdk::TweetComposeViewController> composer = sdk::TweetComposeViewController::create();
  if (!composer) return false;
  composer->addURL(shared->sharedURL());
  // The limit is 118 - 1 = 117 units: a title of 117 stays whole, one of 118 loses its last unit.
  composer->setInitialText(sdk::FirstUTF16Units(shared->title(), kTweetTextLimit - 1));
  return Present(composer);
}

std::shared_ptr<FacebookLinkHandler> FacebookLinkHandler::shared() { return Handlers().facebook; }

bool FacebookLinkHandler::canOpenURL(const sdk::URL& url) { return StartsWith(url.absoluteString(), "share:facebook"); }

bool FacebookLinkHandler::openURL(const sdk::URL& url) {
  if (!canOpenURL(url)) return false;
  std::shared_ptr<VeskSharedURL> shared = VeskSharedURL::initWithURL(url);
  if (!shared || shared->service() != "facebook") return false;
  std::shared_ptr<sdk::SocialComposeViewController> sheet =
      sdk::SocialComposeViewController::composeViewControllerForServiceType(sdk::kSocialServiceTypeFacebook);
  if (!sheet) return false;
  // The title goes in uncut here, unlike a tweet's.
  sheet->setInitialText(shared->title());
  sheet->addURL(shared->sharedURL());
  return Present(sheet);
}

// --- Text messages ---

std::shared_ptr<SMSLinkHandler> SMSLinkHandler::shared() { return Handlers().sms; }

bool SMSLinkHandler::canOpenURL(const sdk::URL& url) { return HasScheme(url, "sms"); }

bool SMSLinkHandler::openURL(const sdk::URL& url) {
  // Asked before the composer is made, so a device that cannot send texts gets false and no sheet.
  if (!canOpenURL(url) || !sdk::MessageComposeViewController::canSendText()) return false;
  std::shared_ptr<sdk::MessageComposeViewController> composer = sdk::MessageComposeViewController::create();
  if (!composer) return false;
  // The root controller becomes the delegate only if it implements the delegate interface;
  // otherwise the cast gives null, as it does when there is no root controller.
  composer->setMessageComposeDelegate(
      std::dynamic_pointer_cast<sdk::MessageComposeViewControllerDelegate>(RootViewController()));
  SMSLinkFields fields = SplitSMSSpecifier(url.resourceSpecifier());
  composer->setRecipients(std::move(fields.recipients));
  // A link ending in "?body=" still sets a body, an empty one; a link without the key leaves the
  // composer's body alone.
  if (fields.body) composer->setBody(*fields.body);
  return Present(composer);
}

// --- Telephone calls ---

std::shared_ptr<TelConfirmationDelegate> TelConfirmationDelegate::delegateWithURL(
    const sdk::URL& url, const std::shared_ptr<TelLinkHandler>& handler) {
  auto delegate = std::make_shared<TelConfirmationDelegate>();
  delegate->url_ = url;
  // Kept weakly, because the handler owns the confirmation in its list and a strong pointer back
  // would form a cycle.
  delegate->linkHandler_ = handler;
  return delegate;
}

void TelConfirmationDelegate::alertViewClickedButtonAtIndex(sdk::AlertView* alertView, int64_t index) {
  // Any button but cancel makes the call. The URL is cleared afterwards, so a second click report
  // for the same alert cannot call again.
  if (alertView && index != alertView->cancelButtonIndex() && !url_.isNull()) OpenInApplication(url_);
  url_ = sdk::URL();
}

void TelConfirmationDelegate::alertViewDidDismissWithButtonIndex(sdk::AlertView*, int64_t) {
  url_ = sdk::URL();
  // Leaving the list may drop the last reference to this object, so nothing may touch its members
  // after this call. If the handler is already gone, so is its list.
  if (std::shared_ptr<TelLinkHandler> handler = linkHandler_.lock()) handler->removeDelegate(this);
}

std::shared_ptr<TelLinkHandler> TelLinkHandler::shared() { return Handlers().tel; }

bool TelLinkHandler::canOpenURL(const sdk::URL& url) { return HasScheme(url, "tel"); }

bool TelLinkHandler::openURL(const sdk::URL& url) {
  sdk::Application* application = App();
  // The application is asked first, so the user sees no question about a call the device cannot
  // place.
  if (!canOpenURL(url) || !application || !application->canOpenURL(url.absoluteString())) return false;
  // shared_from_this() needs a handler owned by a shared_ptr, as the one made in SharedHandlers
  // is.
  std::shared_ptr<TelConfirmationDelegate> delegate = TelConfirmationDelegate::delegateWithURL(url, shared_from_this());
  // The list keeps the confirmation alive while the alert is up; it is filled before show() so
  // that the entry exists whenever the dismissal arrives.
  delegates_.push_back(delegate);
  // The title is the number as the link writes it plus a question mark: "tel:123" asks "123?".
  // Cancel is passed apart from the other buttons, which is how the delegate tells the two answers
  // apart.
  auto alert =
      std::make_shared<sdk::AlertView>(url.resourceSpecifier() + "?", "", delegate, Localized("IDS_CANCEL_BUTTON"),
                                       std::vector<std::string>{Localized("IDS_CALL_BUTTON")});
  alert->show();
  return true;
}

// Compares object identity, not the URL, so two confirmations for the same number are removed
// separately. A pointer that is not in the list removes nothing.
void TelLinkHandler::removeDelegate(const TelConfirmationDelegate* delegate) {
  delegates_.erase(std::remove_if(delegates_.begin(), delegates_.end(),
                                  [delegate](const auto& held) { return held.get() == delegate; }),
                   delegates_.end());
}

// --- Mail ---

std::shared_ptr<MailtoLinkHandler> MailtoLinkHandler::shared() { return Handlers().mailto; }

bool MailtoLinkHandler::canOpenURL(const sdk::URL& url) { return HasScheme(url, "mailto"); }

bool MailtoLinkHandler::openURL(const sdk::URL& url) {
  if (!canOpenURL(url)) return false;
  // Without a mail account for the composer, the whole link is passed on to whichever application
  // takes it, and that result is returned.
  if (!sdk::MailComposeViewController::canSendMail()) return OpenInApplication(url);
  std::shared_ptr<sdk::MailComposeViewController> composer = sdk::MailComposeViewController::create();
  if (!composer) return false;
  composer->setMailComposeDelegate(
      std::dynamic_pointer_cast<sdk::MailComposeViewControllerDelegate>(RootViewController()));
  MailtoLinkFields fields = SplitMailtoSpecifier(url.resourceSpecifier());
  // Only fields the link sets reach the composer. The lists are moved out, so the fields must not
  // be read again after this.
  if (fields.bcc) composer->setBccRecipients(std::move(*fields.bcc));
  if (fields.cc) composer->setCcRecipients(std::move(*fields.cc));
  if (fields.subject) composer->setSubject(*fields.subject);
  // The false marks the body as plain text, so markup in a link is shown as written and not
  // rendered as HTML.
  if (fields.body) composer->setMessageBody(*fields.body, false);
  composer->setToRecipients(std::move(fields.to));
  return Present(composer);
}

// --- New tabs ---

std::shared_ptr<InternalBrowserHandler> InternalBrowserHandler::shared() { return Handlers().internalBrowser; }

bool InternalBrowserHandler::canOpenURL(const sdk::URL& url) { return isHypertext(url); }

bool InternalBrowserHandler::openURL(const sdk::URL& url) {
  if (!canOpenURL(url)) return false;
  std::shared_ptr<SpecialLinkServices> services = SpecialLinkServices::installed();
  // Checked before a browser is made, since both its content services and its tab come from here.
  if (!services) {
    sdk::Log::write("special links: no tabs to open %s in", url.absoluteString().c_str());
    return false;
  }
  std::shared_ptr<BrowserManager> manager = BrowserManager::shared();
  // The new tab follows the current private mode; without a manager it is an ordinary one.
  std::shared_ptr<ContentBrowserView> browser =
      ContentBrowserView::create(services->contentHostServices(), manager && manager->isIncognito(), false);
  if (!browser) return false;
  // The browser gets its tab, in the foreground, before the load starts. True is returned without
  // waiting for the page, so a failed load still counts as opened.
  services->addNewTabWithBrowser(browser, false);
  browser->loadURL(url, kPageLoadReasonLink);
  return true;
}

// --- Other applications ---

std::shared_ptr<ApplicationLinkHandler> ApplicationLinkHandler::shared() { return Handlers().application; }

bool ApplicationLinkHandler::canOpenURL(const sdk::URL& url) {
  bool can = false;
  std::string text = url.absoluteString();
  // The call waits for the main queue, which is why the block may hold references to these locals;
  // an asynchronous one would outlive them.
  sdk::DispatchQueue::main()->sync([&can, &text] {
    sdk::Application* application = App();
    can = application && application->canOpenURL(text);
  });
  return can;
}

// Unlike the test above, this does not switch to the main queue, so the caller must already be on
// the main thread.
bool ApplicationLinkHandler::openURL(const sdk::URL& url) { return OpenInApplication(url); }

// --- Videos ---

std::shared_ptr<VideoLinkHandler> VideoLinkHandler::shared() { return Handlers().video; }

bool VideoLinkHandler::canOpenURL(const sdk::URL& url) {
  static const std::set<std::string> kDomains = {"com", "com.tr"};
  std::string name = sdk::AsciiLowercase(Settings::getString(kSpecialLinksVideoSiteName));
  if (name.empty()) return false;
  std::string host = sdk::AsciiLowercase(url.host().value_or(""));
  std::string framed = "." + name + ".";
  // The name must stand between dots with a listed ending after it. For the name "site",
  // "m.site.com" has ".site." at 1, and the rest from 1 + 6 = 7 is "com", which passes; "site.com"
  // has no dot in front and "m.site.com.example" leaves "com.example", so both fail.
  size_t found = host.find(framed);
  return found != std::string::npos && kDomains.count(host.substr(found + framed.size())) != 0;
}

bool VideoLinkHandler::openURL(const sdk::URL& url) {
  if (!canOpenURL(url)) return false;
  std::shared_ptr<SpecialLinkServices> services = SpecialLinkServices::installed();
  // False when no services are installed or they have no player for the page.
  return services && services->showYouTubeURL(url);
}

// --- The browser classes' dispatchers ---

std::shared_ptr<SpecialLinkDispatcher> WebViewSpecialLinkDispatcher() {
  // Made on first use and then shared by every caller, with the same handler objects that shared()
  // returns.
  static const std::shared_ptr<SpecialLinkDispatcher> dispatcher = std::make_shared<SpecialLinkDispatcher>(
      std::vector<std::shared_ptr<SpecialLinkHandler>>{Handlers().appStore, Handlers().sms, Handlers().mailto});
  return dispatcher;
}

std::shared_ptr<SpecialLinkDispatcher> VarkSpecialLinkDispatcher() {
  // A store web page passes the test of both the store handler and the new-tab handler, which
  // takes any web page; keep the general one last so the list runs from special to general.
  static const std::shared_ptr<SpecialLinkDispatcher> dispatcher =
      std::make_shared<SpecialLinkDispatcher>(std::vector<std::shared_ptr<SpecialLinkHandler>>{
          Handlers().appStore, Handlers().twitter, Handlers().facebook, Handlers().sms, Handlers().tel,
          Handlers().mailto, Handlers().internalBrowser});
  return dispatcher;
}

}  // namespace zarvo
