// NewsViewHost: what the news view asks of the shell, which implements it (the main view
// controller): the foreground tab's address and the start page's page for the feed's
// visibility, the insets the title bar's news layout leaves, and opening an article. The
// view holds its host weakly; with none it opens nothing and counts itself hidden.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/foundation/url.h"
#include "sdk/graphics/geometry.h"

class NewsViewHost {
 public:
  virtual ~NewsViewHost() = default;

  // The foreground tab's address; empty when there is none.
  virtual std::string foregroundPageURL() const = 0;
  // The page the start page shows (the news page is kNewsStartPageIndex); -1 when none.
  virtual int64_t startPageActivePage() const = 0;
  // Opens the address in the foreground tab, for the reason (a PageLoadReason).
  virtual void openURL(const sdk::URL& url, int32_t reason) = 0;
  // The main view's content insets under the title bar's news layout at full size (phone).
  virtual sdk::EdgeInsets newsContentInsets() const = 0;
  // An article preview opens on the phone: the title bar takes its article layout.
  virtual void showNewsArticleTitleBar() = 0;
  // A country list arrived: whether an edition could be chosen from it (the settings' gear
  // waits for one).
  virtual void newsCountriesAndLanguagesUpdated(bool /*haveChoice*/) {}
  // The skin changed: the news header takes its colours again.
  virtual void updateNewsHeaderStyle() {}
};

// The start page's page that shows the news feed.
inline constexpr int64_t kNewsStartPageIndex = 2;
