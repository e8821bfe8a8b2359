// What the root view shows above the page and that another area builds: the theme gallery
// (ThemeGalleryView), an interface the root view holds, with the delegate through which it
// answers it. The gallery previews a theme through its ThemeGalleryPreview (the root
// view's content container). Until the gallery's area exists, the root view makes the
// stand-in of app/root/root_stand_ins.h.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/uikit/view.h"

class ThemeGalleryView;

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
