// ThemeGalleryView: the full-screen picker in which the user chooses the look of the
// browser among the themes of the theme model (the built-in themes, then the installed
// packages). This is what both devices share: the form made by device idiom, the bottom bar
// with Reset and Done, the two protocols through which the gallery talks to its owner, and
// the rules of choosing, saving and resetting.
//
// While the gallery is open a chosen theme becomes the model's current theme at once (the
// model remembers the theme current before the first change); nothing is stored. Done
// stores the current theme's name and closes; Reset brings back the remembered theme and
// stays open. The form that shows the list posts ZARVO_kNotificationSkinDidChange (object:
// the gallery) so that every view reads Skin::current() again.
//
// The owner (the root view) makes one gallery with its own bounds, the model and its
// content container as preview, becomes its delegate, adds it as a subview and sends it
// open(); on themeGalleryViewDidClose it removes the gallery and keeps it for the next time.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/view.h"
#include "toolkit/buttons/three_button_bottom_bar.h"
#include "toolkit/themegallery/theme_gallery_speed_dial.h"

class ThemeGalleryModel;
class ThemeGalleryView;

class ThemeGalleryViewDelegate {
 public:
  virtual ~ThemeGalleryViewDelegate() = default;
  // The closing animation has finished.
  virtual void themeGalleryViewDidClose(ThemeGalleryView* gallery) = 0;
};

// The browser content the gallery previews the themes on: a view that shows a start page
// for the time of the preview.
class ThemeGalleryViewPreview {
 public:
  virtual ~ThemeGalleryViewPreview() = default;
  // The view the gallery scales, snapshots and attaches its drift to.
  virtual sdk::View* themePreviewView() = 0;
  // Sent when the phone's gallery opens and when it closes.
  virtual void beginThemePreview() = 0;
  virtual void endThemePreview() = 0;
};

// The gallery's bar: Reset on the left, Done on the right, over a black veil of 0.8 laid
// just below the bar's glass.
class ThemeGalleryBottomBar : public zarvo::ThreeButtonBottomBar {
 public:
  static constexpr double kVeilAlpha = 0.8;

  // An empty frame (the gallery lays it out); the buttons act on `gallery`, held weakly.
  static std::shared_ptr<ThemeGalleryBottomBar> initWithThemeGallery(const std::shared_ptr<ThemeGalleryView>& gallery);
  ThemeGalleryBottomBar() : ThreeButtonBottomBar(sdk::CGRectZero) {}

  const char* className() const override { return "ThemeGalleryBottomBar"; }

  std::shared_ptr<ThemeGalleryView> parent() const { return parent_.lock(); }
  void setParent(const std::shared_ptr<ThemeGalleryView>& parent) { parent_ = parent; }
  // The veil under the glass.
  const std::shared_ptr<sdk::View>& veil() const { return veil_; }

 private:
  void build();

  std::weak_ptr<ThemeGalleryView> parent_;
  std::shared_ptr<sdk::View> veil_;
};

class ThemeGalleryView : public sdk::View {
 public:
  // alloc and initWithFrame:model:preview: in one: the form of the device's idiom, the
  // tablet's (ThemeGalleryView_iPad, which pictures `speedDial`'s grid) on a tablet, else the
  // phone's (ThemeGalleryView_iPhone).
  static std::shared_ptr<ThemeGalleryView> alloc(const sdk::CGRect& frame, std::shared_ptr<ThemeGalleryModel> model,
                                                 std::weak_ptr<ThemeGalleryViewPreview> preview,
                                                 std::shared_ptr<ThemeGallerySpeedDial> speedDial);

  ~ThemeGalleryView() override;
  const char* className() const override { return "ThemeGalleryView"; }

  std::shared_ptr<ThemeGalleryViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ThemeGalleryViewDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<ThemeGalleryModel>& model() const { return model_; }
  std::shared_ptr<ThemeGalleryViewPreview> preview() const { return preview_.lock(); }
  void setPreview(std::weak_ptr<ThemeGalleryViewPreview> preview) { preview_ = std::move(preview); }
  const std::shared_ptr<ThemeGalleryBottomBar>& bottomBar() const { return bottomBar_; }

  // Lays the view out at once; the forms do their own opening after this.
  virtual void open();
  // The forms animate out and tell the delegate; nothing here.
  virtual void close() {}
  // The forms reset the model and show the result; nothing here.
  virtual void resetTheme() {}
  // Stores the model's current theme, then closes.
  void saveAndClose();

 protected:
  explicit ThemeGalleryView(const sdk::CGRect& frame) : sdk::View(frame) {}
  // Keeps the model and the preview and adds the bottom bar; a form adds its own parts
  // after this. Needs the gallery owned by a shared pointer.
  virtual void initWithFrame(const sdk::CGRect& frame, std::shared_ptr<ThemeGalleryModel> model,
                             std::weak_ptr<ThemeGalleryViewPreview> preview);

 private:
  std::weak_ptr<ThemeGalleryViewDelegate> delegate_;
  std::shared_ptr<ThemeGalleryModel> model_;
  std::weak_ptr<ThemeGalleryViewPreview> preview_;
  std::shared_ptr<ThemeGalleryBottomBar> bottomBar_;
};
