// Tab: one entry of the tab model. It owns one content host (tabs/content_host.h) and
// adds the tab's identity, whether it is the shown tab of its container, when it last
// came to the foreground, the window name a page gave it and the frame its content takes
// while shown. A tab never adds its host's view to itself: the container places `view`.
//
// TabState: the archivable record of one tab (the tab, its position, whether it was
// closed); it is what a tab file holds (tabs/tab_file_format.h) and what the recently
// closed list keeps. Decoding one brings the tab back into the process-wide Tabs, or into
// its recently closed list when it was closed.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sdk/foundation/keyed_archive.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/view.h"
#include "tabs/content_host.h"

class Tab : public sdk::View {
 public:
  // Inactive, with a fresh identity; nothing is sent to the host.
  Tab(const sdk::CGRect& frame, std::shared_ptr<TabContentHost> browser);

  const char* className() const override { return "Tab"; }

  // 36 characters, upper-case hexadecimal in groups of 8-4-4-4-12.
  const std::string& id() const { return id_; }
  const std::shared_ptr<TabContentHost>& browser() const { return browser_; }
  std::shared_ptr<sdk::View> view() const { return browser_->view(); }

  bool isActive() const { return active_; }
  // A change applies the browser frame and tells the host; the same value does nothing.
  virtual void setActive(bool active);
  bool isIncognito() const { return browser_->isIncognito(); }
  bool isSuspended() const { return browser_->isSuspended(); }
  // Deactivates the tab (activates it for false), then suspends the host when true: the
  // host resumes through its next activation.
  void setSuspended(bool suspended);

  const sdk::CGRect& browserFrame() const { return browserFrame_; }
  void setBrowserFrame(const sdk::CGRect& frame);
  // Gives the host the browser frame while the tab is active; an inactive tab's host
  // takes it at the next activation.
  void updateBrowserFrame();

  // The window name a page opened this tab under; none by default.
  const std::optional<std::string>& jsTarget() const { return jsTarget_; }
  void setJsTarget(std::optional<std::string> target) { jsTarget_ = std::move(target); }
  // When the tab last became its container's foreground tab (seconds since 1970); none
  // until then.
  std::optional<double> lastActivationDate() const { return lastActivationDate_; }
  void setLastActivationDate(std::optional<double> date) { lastActivationDate_ = date; }

  // Asks the process-wide Tabs to close this tab.
  void close();
  // The tab's look after its page changed; nothing here.
  virtual void update() {}

  // The tab's own keys, written and read by TabState around its own.
  virtual void encodeWithCoder(sdk::KeyedArchiver& coder) const;
  virtual void decodeWithCoder(const sdk::KeyedUnarchiver& coder);

  std::shared_ptr<Tab> sharedTab() { return std::static_pointer_cast<Tab>(shared_from_this()); }

 protected:
  // For tabs drawn by a layer of another class.
  Tab(const sdk::CGRect& frame, std::shared_ptr<TabContentHost> browser, std::shared_ptr<sdk::CALayer> layer);

 private:
  bool active_ = false;
  std::string id_;
  std::shared_ptr<TabContentHost> browser_;
  std::optional<std::string> jsTarget_;
  std::optional<double> lastActivationDate_;
  sdk::CGRect browserFrame_ = sdk::CGRectZero;
};

class TabState {
 public:
  TabState(std::shared_ptr<Tab> tab, int32_t index, bool closed)
      : closed_(closed), tab_(std::move(tab)), index_(index) {}

  const std::shared_ptr<Tab>& tab() const { return tab_; }
  bool isClosed() const { return closed_; }
  void setClosed(bool closed) { closed_ = closed; }
  int32_t index() const { return index_; }
  void setIndex(int32_t index) { index_ = index; }

  std::string className() const;
  void encodeWithCoder(sdk::KeyedArchiver& coder) const;
  // Brings the archived tab back: a closed one into the recently closed list of Tabs,
  // another one into Tabs in the background (where its container puts new tabs); the tab
  // then takes its archived id. Null, with nothing made, when the first keyless value is
  // no content host.
  static std::shared_ptr<TabState> initWithCoder(const sdk::KeyedUnarchiver& coder);
  // A tab of the older client's session: a normal tab in the server-rendered mode
  // starting from the history built from that session's record, added to Tabs in the
  // background; null when the record gave no history.
  static std::shared_ptr<TabState> initWithDovra(std::shared_ptr<zarvo::History> recordHistory);
  static std::shared_ptr<TabState> create(std::shared_ptr<zarvo::History> recordHistory) {
    return initWithDovra(std::move(recordHistory));
  }

 private:
  bool closed_;
  std::shared_ptr<Tab> tab_;
  int32_t index_;
};
