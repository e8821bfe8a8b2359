// URLPopup: a glass bar that offers to open a web address found on the pasteboard: a small
// line "Open URL from clipboard?", the address below it and an "Open" button at the
// right. "Open" hands the address to the delegate. Unlike the other popups it is not put
// in the popup container: the root view owns it, shows it as its overlay and is its
// delegate.
//
// While its cancel area is registered (with the key window, as an event interceptor) a
// finger going down anywhere outside it asks the delegate to dismiss it: on the title bar
// or the toolbar the touch goes on to the bar as well; anywhere else it is dropped.
//
// The glass blurs the foreground browser of the moment of each offer, and lets it go
// when the cancel area is removed, so that it never holds a closed tab's page.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/foundation/url.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/view.h"
#include "services/shell/event_window.h"
#include "toolkit/glass/glass_view.h"

namespace zarvo {

class URLPopup;

class URLPopupDelegate {
 public:
  virtual ~URLPopupDelegate() = default;
  // The user chose to open the address.
  virtual void urlPopupOpenURL(URLPopup* popup, const sdk::URL& url) = 0;
  // The popup is to be dismissed.
  virtual void urlPopupClose(URLPopup* popup) = 0;
};

class URLPopup : public sdk::View, public EventInterceptor {
 public:
  static constexpr char kDescription[] = "Open URL from clipboard?";
  // Seconds between refreshes of the glass.
  static constexpr double kGlassUpdateRate = 1.0;

  explicit URLPopup(const sdk::CGRect& frame = sdk::CGRectZero);

  const char* className() const override { return "URLPopup"; }

  // Held weakly: a delegate gone hears nothing and the popup stays until its owner
  // removes it.
  std::shared_ptr<URLPopupDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<URLPopupDelegate>& delegate) { delegate_ = delegate; }
  const sdk::URL& url() const { return url_; }
  // Shows the address's absolute string.
  void setUrl(const sdk::URL& url);

  const std::shared_ptr<sdk::Label>& urlLabel() const { return urlLabel_; }
  const std::shared_ptr<sdk::Label>& descriptionLabel() const { return descriptionLabel_; }
  const std::shared_ptr<sdk::Button>& openUrlButton() const { return openUrlButton_; }
  const std::shared_ptr<CustomGlassView>& glassView() const { return glassView_; }

  // The button at the right, vertically centred; the description over the top 0.4 of the
  // height and the address under it, beside the button.
  void layoutSubviews() override;
  // Hands the address to the delegate.
  void openButtonTapped();

  // Registers the popup with the key window, pointing the glass at the foreground
  // browser of this moment; and unregisters it, letting the browser go.
  void addCancelArea();
  void removeCancelArea();
  bool isCancelAreaAdded() const { return cancelAreaAdded_; }

  // A finger going down outside the popup dismisses it; true (drop the touch) unless it
  // went down on the title bar or the toolbar.
  bool interceptTouch(sdk::Touch* touch) override;

 private:
  std::weak_ptr<URLPopupDelegate> delegate_;
  sdk::URL url_;
  std::shared_ptr<CustomGlassView> glassView_;
  std::shared_ptr<sdk::Label> urlLabel_;
  std::shared_ptr<sdk::Label> descriptionLabel_;
  std::shared_ptr<sdk::Button> openUrlButton_;
  bool cancelAreaAdded_ = false;
};

}  // namespace zarvo
