/*
 * Turns a browser's page into a list of share items and shows them in a sheet. Text, link and file
 * are wrapped in providers whose tables decide which activities receive them, so one list serves
 * all activities; the print objects go in as they are. A share builds the items first and then
 * needs a living owner to show the sheet, so the owner must be set beforehand or nothing appears.
 * On a tablet the popover is kept in popover_, where a later reposition finds it.
 */
#include "app/sharing/sharing_controller.h"

#include <string>

#include "app/qr/qr_encoder_activity.h"
#include "app/sharing/activity_view_controller.h"
#include "app/sharing/share_item_provider.h"
#include "browser/content/content_browser_view.h"
#include "sdk/foundation/url.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/message_compose.h"
#include "sdk/uikit/print_interaction_controller.h"
#include "sdk/uikit/view.h"
#include "sdk/uikit/view_controller.h"
#include "services/url/url_zarvo.h"
#include "toolkit/categories/view_zarvo.h"

namespace {

sdk::Value LinkValue(const sdk::URL& url) { return sdk::Value::withObject(std::make_shared<sdk::URL>(url)); }

}  // namespace

const std::shared_ptr<SharingController>& SharingController::instance() {
  // Owned by a shared_ptr because weak_from_this() would give an empty pointer otherwise, and the
  // popover would be left without its delegate.
  static const std::shared_ptr<SharingController> shared = std::make_shared<SharingController>();
  return shared;
}

void SharingController::shareBrowserContent(zarvo::ContentBrowserView* browser, const sdk::CGRect& frame) {
  shareBrowserContentWithActivityController(browser, frame);
}

std::vector<sdk::Value> SharingController::activityItems(zarvo::ContentBrowserView& browser) {
  std::vector<sdk::Value> items;
  items.reserve(10);
  const std::string title = browser.title();
  const sdk::URL url = browser.url();
  const bool isFile = !url.isNull() && url.isFileURL();

  // A page shown from a local file is known by the address it came from; without one, the
  // title goes alone: the file's path means nothing to whoever receives the text.
  const sdk::URL address = isFile ? browser.originalUrl() : url;
  const std::string addressText = address.isNull() ? std::string() : address.absoluteString();
  // The title "Saved" without an address gives just "Saved", with no space left at its end.
  auto text = std::make_shared<ShareItemProvider>(sdk::Value(addressText.empty() ? title : title + " " + addressText));
  text->setSubject(sdk::Value(title));
  text->setValue(sdk::Value(), std::string(sdk::kActivityTypeCopyToPasteboard));
  // Exclusion works here because this provider has no default value; a default would be found
  // first and reach these types too.
  text->setExcludedActivityTypes(
      {sdk::kActivityTypePostToFacebook, sdk::kActivityTypePostToTwitter, sdk::kActivityTypeAirDrop});
  items.push_back(sdk::ActivityViewController::itemWithSource(text));

  const sdk::URL link = zarvo::originalURLOrSelf(url);
  if (!link.isNull()) {
    auto provider = std::make_shared<ShareItemProvider>(LinkValue(link));
    provider->setThumbnail(zarvo::captureImage(browser));
    // The link is also the placeholder, so without this null default mail, messages and other
    // types not set below would get it as well.
    provider->setValue(sdk::Value(), ShareItemProvider::kDefaultActivityType);
    for (const char* type : {QREncoderActivity::kActivityType, sdk::kActivityTypeCopyToPasteboard,
                             sdk::kActivityTypePostToFacebook, sdk::kActivityTypePostToTwitter})
      provider->setValue(LinkValue(link), std::string(type));
    // The prefix goes before the whole address, scheme included, so the scheme "http" becomes
    // "zarvo-http".
    provider->setValue(LinkValue(sdk::URL::URLWithString(kOwnSchemePrefix + link.absoluteString())),
                       std::string(sdk::kActivityTypeAirDrop));
    provider->setSubject(sdk::Value(title), std::string(sdk::kActivityTypeAirDrop));
    items.push_back(sdk::ActivityViewController::itemWithSource(provider));
  }

  if (isFile) {
    auto file = std::make_shared<ShareItemProvider>(LinkValue(url));
    // As with the link, the null default keeps the placeholder back, so only mail, set next,
    // receives the file.
    file->setValue(sdk::Value(), ShareItemProvider::kDefaultActivityType);
    file->setValue(LinkValue(url), std::string(sdk::kActivityTypeMail));
    items.push_back(sdk::ActivityViewController::itemWithSource(file));
  }

  // What a browser gives as its printing object is its page's print formatter.
  if (std::shared_ptr<void> printing = browser.printingObject()) {
    auto info = std::make_shared<sdk::PrintInfo>();
    info->jobName = url.isNull() ? std::string() : url.absoluteString();
    info->duplex = sdk::PrintInfoDuplexLongEdge;
    // A shared_ptr<void> carries no type to check, so the cast holds only while the browser's
    // printing object is an sdk::ViewPrintFormatter.
    items.push_back(sdk::Value::withObject(std::static_pointer_cast<sdk::ViewPrintFormatter>(printing)));
    items.push_back(sdk::Value::withObject(info));
  }
  return items;
}

void SharingController::shareBrowserContentWithActivityController(zarvo::ContentBrowserView* browser,
                                                                  const sdk::CGRect& frame) {
  if (!browser) return;
  auto qr = std::make_shared<QREncoderActivity>();
  auto sheet = std::make_shared<ActivityViewController>(activityItems(*browser),
                                                        std::vector<std::shared_ptr<sdk::Activity>>{qr});
  sheet->setExcludedActivityTypes({sdk::kActivityTypeAddToReadingList});
  // Locked once and held to the end, so the owner can't go away while it presents. An owner
  // already gone ends the share and leaves popover_ as it was.
  std::shared_ptr<sdk::ViewController> owner = owner_.lock();
  if (!owner) return;
  if (sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad) {
    popover_ = std::make_shared<sdk::PopoverController>(sheet);
    // Passed weakly, since this controller already holds the popover and a strong pointer back
    // would form a cycle.
    popover_->setDelegate(weak_from_this());
    popover_->presentPopoverFromRect(frame, owner->view().get(), 0, true);
  } else {
    owner->presentViewController(sheet, true, nullptr);
  }
}

void SharingController::repositionPopover(const sdk::CGRect& frame, unsigned arrowDirections) {
  // A sheet the user closed stays closed: only one on screen moves.
  std::shared_ptr<sdk::ViewController> owner = owner_.lock();
  // A missing popover counts as not visible, so the call below has one to work on.
  if (!owner || !isPopoverVisible()) return;
  popover_->presentPopoverFromRect(frame, owner->view().get(), arrowDirections, false);
}

void SharingController::repositionPopoverInFrame(const sdk::CGRect& frame) { repositionPopover(frame, 0); }

void SharingController::repositionPopoverFromFrame(const sdk::CGRect& frame) {
  repositionPopover(frame, sdk::PopoverArrowDirectionUp);
}

bool SharingController::isTwitterAvailable() const { return sdk::TweetComposeViewController::isAvailable(); }

bool SharingController::isPrintingAvailable() const { return sdk::PrintInteractionController::isPrintingAvailable(); }
