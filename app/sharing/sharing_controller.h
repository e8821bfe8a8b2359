// SharingController: shares the page of the foreground tab. It gathers what can be shared
// about the page and hands it to the share sheet (ActivityViewController) with the
// browser's own QR code activity (a new one each time):
// 1. the text "<title> <address>" (the page's address, or for a page shown from a local
//    file the address it was saved from; the title alone when there is no address), with
//    the title as subject; copying gets nothing from it, nor do the social posts and
//    AirDrop;
// 2. when the page has an address, the link (the address it stands for, when it has one),
//    with a picture of the page taken now as thumbnail, for copying, the social posts and
//    the QR code; AirDrop gets the link in the browser's own scheme ("zarvo-" before the
//    address, which the application opens when another device hands it over), with the
//    title as subject; every other activity nothing;
// 3. for a page shown from a local file, the file, attached to a mail and given to nothing
//    else;
// 4. when the page can be printed (pages of the web view), its print formatter and the
//    print settings: the address as the job name, printed on both sides along the long
//    edge.
// Adding to the reading list is never offered.
//
// On a tablet the sheet is shown in a popover without an arrow over the middle of the
// given frame of the owner's view; the owner repositions it (without animation) after the
// interface turned, while it is still visible. Elsewhere the owner presents the sheet.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "sdk/foundation/value.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/popover_controller.h"

namespace sdk {
class ViewController;
}
namespace zarvo {
class ContentBrowserView;
}

class SharingController : public sdk::PopoverControllerDelegate,
                          public std::enable_shared_from_this<SharingController> {
 public:
  // The prefix of the browser's own schemes, which other devices open in the browser.
  static constexpr char kOwnSchemePrefix[] = "zarvo-";

  // The shared controller, made on the first call.
  static const std::shared_ptr<SharingController>& instance();
  virtual ~SharingController() = default;

  // Presents the sheet, and gives the popover its view; held weakly.
  std::shared_ptr<sdk::ViewController> owner() const { return owner_.lock(); }
  void setOwner(std::weak_ptr<sdk::ViewController> owner) { owner_ = std::move(owner); }
  // The popover of the last sheet shown on a tablet, replaced by the next one.
  const std::shared_ptr<sdk::PopoverController>& popover() const { return popover_; }
  void setPopover(std::shared_ptr<sdk::PopoverController> popover) { popover_ = std::move(popover); }
  // A content host kept for callers; nothing here reads it.
  const std::shared_ptr<zarvo::ContentBrowserView>& browser() const { return browser_; }
  void setBrowser(std::shared_ptr<zarvo::ContentBrowserView> browser) { browser_ = std::move(browser); }

  // Shares the content host's page, within the frame of the owner's view.
  virtual void shareBrowserContent(zarvo::ContentBrowserView* browser, const sdk::CGRect& frame);
  void shareBrowserContentWithActivityController(zarvo::ContentBrowserView* browser, const sdk::CGRect& frame);
  // The items above, in their order; the QR activity's type gets the link.
  static std::vector<sdk::Value> activityItems(zarvo::ContentBrowserView& browser);

  // Shows the stored popover again from the rectangle of the owner's view, without
  // animation: without an arrow, or with the arrow pointing up.
  virtual void repositionPopoverInFrame(const sdk::CGRect& frame);
  void repositionPopoverFromFrame(const sdk::CGRect& frame);
  // Whether the stored popover is on screen.
  virtual bool isPopoverVisible() const { return popover_ && popover_->isPopoverVisible(); }

  // A touch outside closes the sheet; the popover stays stored until the next share.
  bool popoverControllerShouldDismissPopover(sdk::PopoverController*) override { return true; }
  void popoverControllerDidDismissPopover(sdk::PopoverController*) override {}

  bool isTwitterAvailable() const;
  bool isPrintingAvailable() const;
  bool isExportToPDFAvailable() const { return false; }

 private:
  void repositionPopover(const sdk::CGRect& frame, unsigned arrowDirections);

  std::weak_ptr<sdk::ViewController> owner_;
  std::shared_ptr<sdk::PopoverController> popover_;
  std::shared_ptr<zarvo::ContentBrowserView> browser_;
};
