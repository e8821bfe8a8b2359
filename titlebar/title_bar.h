// TitleBar: the bar at the top of the browser window, a HeaderBar whose rows a
// TitleBarLayout picks for the kind of page the foreground tab shows. On top of the header
// machinery it follows the foreground tab's content host, feeds its URL, title, security
// state and progress to the rows and its progress bar, passes the address field's search
// and open requests to the root view controller, and gives the bar its private look.
//
// There is one title bar in the process; the root view makes it with create(), holds it,
// sets its layout and orientation and, on the phone, minimizes and restores it as the page
// scrolls.
//
// It follows four notifications, each of whose object is a content host posted as
// sdk::Value::withObject<TabContentHost>: ZARVO_kNotificationActiveBrowserChanged (the
// new foreground host), ZARVO_kNotificationBrowserMetadataChanged (taken at the next
// frame, once for all that came in it), ZARVO_kNotificationPageLoadProgress and
// ZARVO_kNotificationPageDidLoad; the last three change the bar only for the active host.
// The labels are given at most kBarLabelTextLength units of a title or address.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/url.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/display_link.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/label.h"
#include "tabs/content_host.h"
#include "titlebar/addressheader/omni_field_delegate.h"
#include "titlebar/rows/divider.h"
#include "titlebar/rows/header_bar.h"
#include "titlebar/title_bar_layout.h"
#include "toolkit/categories/progress_view.h"

class TextFieldHeader;

class TitleBar : public HeaderBar, public OmniFieldDelegate {
 public:
  // The phone's bar on the phone, the tablet's elsewhere, asking the given root (held
  // weakly: it owns the view that holds the bar; none: the bar asks nothing of anyone).
  static std::shared_ptr<TitleBar> create(const sdk::CGRect& frame, std::weak_ptr<TitleBarRoot> root);
  ~TitleBar() override;

  const char* className() const override { return "TitleBar"; }

  // The layouts, one instance each.
  static TitleBarLayout* startPageLayout();
  static TitleBarLayout* webPageLayout();
  static TitleBarLayout* findInPageLayout();
  static TitleBarLayout* nuvexOverviewLayout();
  static TitleBarLayout* nuvexArticleLayout();
  // The layout of a page at the URL: "zarvo:startpage?news" the news overview, another
  // start page the start page, a news article view the article, another news URL the
  // overview, anything else (the null URL too) a web page.
  static TitleBarLayout* layoutForURL(const sdk::URL& url);

  // Then the progress bar shows only when the layout has one.
  void setLayout(TitleBarLayout* layout, bool animated) override;
  using HeaderBar::setLayout;
  // When it changes: every row with a private look follows; the variants add their
  // colours.
  void setIncognito(bool incognito) override;
  // The progress bar and the divider on the bottom edge, whatever the bar's height.
  void layoutSubviews() override;

  // --- The text field of the present rows (the address field, find in page) ---

  const std::shared_ptr<TextFieldHeader>& textFieldHeader() const { return textFieldHeader_; }
  // Its field is first responder.
  bool isEditing() const;
  // Its field becomes first responder.
  void beginEditing();
  // Its row ends the editing.
  void forceEndEditing();
  // The row holding a text field is the address field's.
  bool isOmniFieldActive() const;
  // The text field gets the first chance, then the bar.
  sdk::View* hitTest(sdk::CGPoint point, sdk::Event* event) override;

  // A text field of the bar began or ended editing: edit mode on or off.
  void didBeginEditing() override { setEditMode(true); }
  void didEndEditing() override { setEditMode(false); }
  // Passed on unchanged to the root view controller, the bar's root.
  void omnibarSearch(const std::string& text) override;
  void omnibarOpenURL(const sdk::URL& url) override;

  const std::shared_ptr<TabContentHost>& activeBrowser() const { return activeBrowser_; }
  void setActiveBrowser(std::shared_ptr<TabContentHost> browser) { activeBrowser_ = std::move(browser); }
  // The labels and the metadata rows from the active host; nothing while an internal
  // page loads, unless the rows do not show that host yet.
  void updateBrowserMetadata();

  bool isRuvakMode() const { return ruvakMode_; }
  // When it changes: the indicator fades in or out 1 second later.
  void setRuvakMode(bool ruvakMode);
  virtual std::shared_ptr<sdk::View> ruvakIndicatorView() const { return ruvakIndicatorView_; }

  void willAddHeader(const std::shared_ptr<sdk::View>& header) override;
  void willRemoveHeader(const std::shared_ptr<sdk::View>& header) override;

  const std::shared_ptr<sdk::Label>& urlLabel() const { return urlLabel_; }
  const std::shared_ptr<sdk::Label>& pageTitle() const { return pageTitle_; }
  const std::shared_ptr<ProgressView>& progressBar() const { return progressBar_; }
  const std::shared_ptr<Divider>& divider() const { return divider_; }

  void onActiveBrowserChanged(const sdk::Notification& notification);
  // Taken at the next frame: a page may retitle itself every few milliseconds, and the
  // changes within one frame make one update, with the latest facts.
  void onMetadataChanged(const sdk::Notification& notification);
  void onProgressChanged(const sdk::Notification& notification);
  void onPageLoaded(const sdk::Notification& notification);

 protected:
  TitleBar(const sdk::CGRect& frame, std::weak_ptr<TitleBarRoot> root);

  std::shared_ptr<sdk::View> ruvakIndicatorView_;

 private:
  // The notification's host when it is the active one, else null.
  std::shared_ptr<TabContentHost> activeHostOf(const sdk::Notification& notification) const;
  // The frame after metadata changes: the update they wait for, unless one came meanwhile.
  void metadataFrame();

  std::shared_ptr<sdk::Label> urlLabel_;
  std::shared_ptr<Divider> divider_;
  std::shared_ptr<TextFieldHeader> textFieldHeader_;
  HeaderList metadataListeners_;
  HeaderList incognitoListeners_;
  bool ruvakMode_ = false;
  std::shared_ptr<TabContentHost> activeBrowser_;
  // The host whose page the labels and rows were last given.
  std::weak_ptr<TabContentHost> shownBrowser_;
  std::shared_ptr<sdk::Label> pageTitle_;
  std::shared_ptr<ProgressView> progressBar_;
  // Ticks while metadata changes wait for their update.
  std::shared_ptr<sdk::CADisplayLink> metadataLink_;
  bool metadataPending_ = false;
};

class TitleBar_iPhone : public TitleBar {
 public:
  TitleBar_iPhone(const sdk::CGRect& frame, std::weak_ptr<TitleBarRoot> root);
  const char* className() const override { return "TitleBar_iPhone"; }
  // The gradient darkens in private mode.
  void setIncognito(bool incognito) override;
  // The indicator is the stretched picture "skin/navbar/ruvak", which the bar does not
  // place in any view: its owner may.
  std::shared_ptr<sdk::View> ruvakIndicatorView() const override { return ruvakIndicator_; }
  const std::shared_ptr<sdk::ImageView>& ruvakIndicator() const { return ruvakIndicator_; }

 private:
  std::shared_ptr<sdk::ImageView> ruvakIndicator_;
};

class TitleBar_iPad : public TitleBar {
 public:
  TitleBar_iPad(const sdk::CGRect& frame, std::weak_ptr<TitleBarRoot> root);
  const char* className() const override { return "TitleBar_iPad"; }
  // The glass takes a dark tint in private mode.
  void setIncognito(bool incognito) override;
};
