// What the root view shows above the page and that other areas build: the clipboard-URL
// popup (URLPopup) and the theme gallery (ThemeGalleryView), each an interface the root
// view holds, with the delegates through which they answer it. The theme gallery
// previews a theme through its ThemeGalleryPreview (the root view's content container).
// Until the areas that make them exist, the root view makes the stand-ins of
// app/root/root_stand_ins.h.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/foundation/url.h"
#include "sdk/uikit/view.h"

class URLPopup;
class ThemeGalleryView;

class URLPopupDelegate {
 public:
  virtual ~URLPopupDelegate() = default;
  virtual void urlPopupOpenURL(URLPopup* popup, const sdk::URL& url) = 0;
  virtual void urlPopupClose(URLPopup* popup) = 0;
};

// The popup that offers to open a URL found on the clipboard.
class URLPopup {
 public:
  virtual ~URLPopup() = default;
  // The view the root view shows as its overlay.
  virtual std::shared_ptr<sdk::View> view() = 0;
  // Held weakly; null: none.
  virtual void setDelegate(URLPopupDelegate* delegate) = 0;
  virtual void setURL(const sdk::URL& url) = 0;
  // The area around the popup whose touch closes it, added while the popup shows.
  virtual void addCancelArea() = 0;
  virtual void removeCancelArea() = 0;
};

class ThemeGalleryViewDelegate {
 public:
  virtual ~ThemeGalleryViewDelegate() = default;
  virtual void themeGalleryViewDidClose(ThemeGalleryView* gallery) = 0;
};

// What shows the theme a gallery has chosen: a start page in front for the time of the
// preview.
class ThemeGalleryPreview {
 public:
  virtual ~ThemeGalleryPreview() = default;
  virtual void beginThemePreview() = 0;
  virtual void endThemePreview() = 0;
};

// The gallery of themes, over the whole root view while it is open.
class ThemeGalleryView {
 public:
  virtual ~ThemeGalleryView() = default;
  virtual std::shared_ptr<sdk::View> view() = 0;
  // Shows the gallery; it tells its delegate when it has closed.
  virtual void open() = 0;
};
