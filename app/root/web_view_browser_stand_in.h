// MINIMAL STAND-IN for the web-view browser (WebViewWithJS, browser/webview/), which has not
// landed yet: a browser view over one platform web view that loads what it is given and
// reports each load to its owner, so that a tab shows web pages. No page script, no
// fake progress, no back/forward list of its own: every page that ends its load is a new
// entry of the tab's history, and moving in the history loads the entry's URL again.
// Every request the web view is about to load passes the browser's request filter (the
// content host's request check). To be replaced by WebViewWithJS in zarvo_main.cc.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "browser/model/common_web_browser.h"
#include "sdk/uikit/web_view.h"

class WebViewBrowserStandIn : public zarvo::CommonWebBrowser, public sdk::WebViewDelegate {
 public:
  explicit WebViewBrowserStandIn(const sdk::CGRect& frame = sdk::CGRectZero, bool incognito = false);
  ~WebViewBrowserStandIn() override;
  const char* className() const override { return "WebViewBrowserStandIn"; }

  void loadURL(const sdk::URL& url, PageLoadReason reason) override;
  std::string stringToEval(const std::string& script) override;
  void reload() override;
  void stop() override;
  std::string title() override { return title_; }
  sdk::URL url() override { return url_; }
  sdk::ScrollView* scrollView() override;
  bool loading() override { return loading_; }
  float progress() override { return loading_ ? 0.5f : 1.0f; }
  void layoutSubviews() override;

  const std::shared_ptr<sdk::WebView>& webView() const { return webView_; }

  bool webViewShouldStartLoadWithRequest(sdk::WebView* webView, sdk::URLRequest& request,
                                         sdk::WebViewNavigationType navigationType) override;
  void webViewDidStartLoad(sdk::WebView* webView) override;
  void webViewDidFinishLoad(sdk::WebView* webView) override;
  void webViewDidFailLoadWithError(sdk::WebView* webView, const sdk::Error& error) override;

 private:
  std::shared_ptr<sdk::WebView> webView_;
  sdk::URL url_;
  std::string title_;
  bool loading_ = false;
  uint32_t entries_ = 0;
};
