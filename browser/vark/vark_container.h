// The Vark test container: a bare bench for the Vark browser view that testers open with
// the internal page "zarvo:vark". One browser view under an address field and a Go button,
// in a screen of its own presented over the interface, outside the tabs. The screen, its
// browser and the page it shows live for the whole process: each showing brings back the
// page of the last one.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "browser/model/web_browser.h"
#include "sdk/uikit/text_field.h"
#include "sdk/uikit/view.h"
#include "services/shell/view_controller.h"

namespace sdk {
class ActivityIndicatorView;
class Button;
}  // namespace sdk

namespace zarvo {

class VarkBrowserView;
class VarkModeSwitches;

class VARKContainerViewDelegate {
 public:
  virtual ~VARKContainerViewDelegate() = default;
  virtual void setTitle(const std::string& title) = 0;
};

// The address field and Go over the browser view, which it follows: the field shows the
// page's address, the title goes to the delegate, a spinner sits in the field while a
// page loads.
class VARKContainerView : public sdk::View,
                          public WebBrowserDelegate,
                          public WebBrowserNavigationDelegate,
                          public WebBrowserProgressDelegate,
                          public sdk::TextFieldDelegate {
 public:
  // Made through create: the browser takes the view as its delegates.
  explicit VARKContainerView(const sdk::CGRect& frame);
  static std::shared_ptr<VARKContainerView> create(const sdk::CGRect& frame);

  const char* className() const override { return "VARKContainerView"; }

  // Null when the runtime could not make the browser view.
  const std::shared_ptr<VarkBrowserView>& browser() const { return _browser; }
  const std::shared_ptr<sdk::TextField>& url() const { return _url; }
  const std::shared_ptr<sdk::Button>& go() const { return _go; }
  const std::shared_ptr<sdk::ActivityIndicatorView>& activity() const { return _activity; }
  std::shared_ptr<VARKContainerViewDelegate> delegate() const { return _delegate.lock(); }
  void setDelegate(std::weak_ptr<VARKContainerViewDelegate> delegate) { _delegate = std::move(delegate); }

  void layoutSubviews() override;
  // Loads the typed address (reason 0); an address that is no URL goes as a null one.
  void timeToGo();

  // Return only ends editing.
  bool textFieldShouldReturn(sdk::TextField* field) override;

  bool respondsTo(WebBrowserNavigationDelegate::Method method) const override;
  void didNavigateInHistory(const std::shared_ptr<HistoryPoint>& point) override;
  void didReplace(const sdk::URL& url, const std::string& title) override;
  void titleChanged(const std::string& title) override;
  std::optional<sdk::URLRequest> browserWillLoadRequest(WebBrowserBase* browser,
                                                        const sdk::URLRequest& request) override;
  bool canGoBack() override { return false; }
  bool canGoForward() override { return false; }
  void progressChanged(float progress) override;

 private:
  std::shared_ptr<sdk::ActivityIndicatorView> _activity;
  std::shared_ptr<VarkBrowserView> _browser;
  std::shared_ptr<sdk::TextField> _url;
  std::shared_ptr<sdk::Button> _go;
  std::weak_ptr<VARKContainerViewDelegate> _delegate;
};

class VARKContainerViewController : public ViewController, public VARKContainerViewDelegate {
 public:
  // The screen titled "VARK" with a Done button and its container view, whose page's
  // title becomes the screen's.
  static std::shared_ptr<VARKContainerViewController> create();
  VARKContainerViewController();
  const char* className() const override { return "VARKContainerViewController"; }

  void viewWillAppear(bool animated) override;
  // The container fills the view below the navigation bar.
  void viewWillLayoutSubviews() override;
  // Done: the screen goes, animated.
  void onDoneButtonTapped();
  void setTitle(const std::string& title) override { ViewController::setTitle(title); }

  const std::shared_ptr<VARKContainerView>& containerView() const { return _containerView; }

 private:
  std::shared_ptr<VARKContainerView> _containerView;
};

class VARKContainer {
 public:
  // The one container, made on first use.
  static VARKContainer& instance();
  // Lets go of the container and its screen (tests: the screen's browser belongs to the
  // runtime it was made with); the next instance() makes a new one.
  static void resetShared();
  // The Vesk mode's switches the internal pages are made with: "zarvo:vark" shows the
  // container, "zarvo:varkhttp" switches the page server's transport.
  static std::shared_ptr<VarkModeSwitches> modeSwitches();
  // Presents the screen over the interface in a navigation controller, animated.
  void show();
  const std::shared_ptr<VARKContainerViewController>& controller() const { return _controller; }

 private:
  VARKContainer();
  static std::unique_ptr<VARKContainer>& shared();
  std::shared_ptr<VARKContainerViewController> _controller;
};

}  // namespace zarvo
