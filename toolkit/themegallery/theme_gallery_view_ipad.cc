/*
 * Runs the tablet's carousel: open() takes pictures of the browser, fills the scroll view with one
 * button per theme and fades everything in. From then on the scroll position decides the choice:
 * each scroll callback looks for a thumbnail near the middle and hands its theme to the model.
 * Taps and Reset therefore mostly just scroll. Layout, reloading and scrolling all rely on the
 * same 690-point page, so theme i always rests at offset 690 * i. close() posts the skin
 * notification, fades out and then tells the delegate.
 */
#include "toolkit/themegallery/theme_gallery_view_ipad.h"

#include <cmath>

#include "sdk/uikit/color.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/layer.h"
#include "services/shell/notification.h"
#include "toolkit/categories/control_zarvo.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/root/root_view.h"
#include "toolkit/themes/theme.h"
#include "toolkit/themes/theme_gallery_model.h"

namespace {

constexpr unsigned kFlexibleSize = sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight;

// The shift of 100 points exceeds the bar's height of 60, so a hidden bar lies 40 points clear of
// the bottom edge.
sdk::CGAffineTransform BottomBarHiddenTransform() {
  return sdk::CGAffineTransformMakeTranslation(0, ThemeGalleryView_iPad::kBottomBarHiddenOffset);
}

// A view the gallery only points at, as a shared pointer when something owns it.
std::shared_ptr<sdk::View> Shared(sdk::View* view) {
  // Locking the weak pointer gives null for a view that no shared pointer owns, where
  // shared_from_this() would throw.
  return view ? std::static_pointer_cast<sdk::View>(view->weak_from_this().lock()) : nullptr;
}

}  // namespace

// ---- ThemePreview ----

ThemePreview::ThemePreview(const sdk::CGRect& frame) : sdk::Button(frame) {
  themeThumbnailView_ = std::make_shared<sdk::ImageView>(bounds());
  themeThumbnailView_->setAutoresizingMask(kFlexibleSize);
  themeThumbnailView_->setContentMode(sdk::ViewContentMode::ScaleAspectFill);
  themeThumbnailView_->setClipsToBounds(true);
  addSubview(themeThumbnailView_);
  // The handler captures nothing and finds the thumbnail from the control it is given, so it adds
  // no ownership link.
  zarvo::addTapTarget(*this, this, [](sdk::Control* control) {
    if (auto* preview = dynamic_cast<ThemePreview*>(control)) preview->didTapPreview();
  });
}

void ThemePreview::setTheme(std::shared_ptr<Theme> theme) {
  // Compares pointers, not theme values: an equal theme held in another object still reloads the
  // picture.
  if (theme == theme_) return;
  theme_ = std::move(theme);
  themeThumbnailView_->setImage(theme_ ? theme_->thumbnail() : nullptr);
}

void ThemePreview::didTapPreview() {
  if (std::shared_ptr<ThemeGalleryView_iPad> gallery = parent()) gallery->didTapPreview(this);
}

// ---- ThemeGalleryView_iPad ----

std::shared_ptr<ThemeGalleryView_iPad> ThemeGalleryView_iPad::alloc(const sdk::CGRect& frame,
                                                                    std::shared_ptr<ThemeGalleryModel> model,
                                                                    std::weak_ptr<ThemeGalleryViewPreview> preview,
                                                                    std::shared_ptr<ThemeGallerySpeedDial> speedDial) {
  // The gallery must be owned by a shared pointer before initWithFrame(), which calls
  // shared_from_this().
  auto gallery = std::make_shared<ThemeGalleryView_iPad>(frame);
  gallery->speedDial_ = std::move(speedDial);
  gallery->initWithFrame(frame, std::move(model), std::move(preview));
  return gallery;
}

ThemeGalleryView_iPad::~ThemeGalleryView_iPad() = default;

void ThemeGalleryView_iPad::initWithFrame(const sdk::CGRect& frame, std::shared_ptr<ThemeGalleryModel> model,
                                          std::weak_ptr<ThemeGalleryViewPreview> preview) {
  // The base goes first because it creates the bottom bar, which the carousel is inserted below.
  ThemeGalleryView::initWithFrame(frame, std::move(model), std::move(preview));
  auto self = std::static_pointer_cast<ThemeGalleryView_iPad>(shared_from_this());

  backgroundBlurView_ = std::make_shared<zarvo::StaticBlurView>(bounds(), zarvo::BlurType::Frosted);
  backgroundBlurView_->setHidden(true);
  sdk::View* blurred = previewView();
  backgroundBlurView_->setViewToBlur(Shared(blurred));
  backgroundBlurView_->setBlurFrame(blurred ? blurred->bounds() : sdk::CGRectZero);
  // The blur starts hidden and at level 0; open() shows it and animates the level to 1.
  backgroundBlurView_->setBlurLevel(0);
  backgroundBlurView_->setTintColor(sdk::Color::blackColor());
  backgroundBlurView_->setAutoresizingMask(kFlexibleSize);
  insertSubviewAtIndex(backgroundBlurView_, 0);

  themesScrollView_ = std::make_shared<sdk::ScrollView>(sdk::CGRectZero);
  themesScrollView_->setDelegate(self);
  // A page is as wide as the scroll view itself, which is why layoutSubviews() makes it exactly
  // kPageWidth wide and not as wide as the gallery.
  themesScrollView_->setPagingEnabled(true);
  // The neighbours show left and right of the middle page.
  themesScrollView_->setClipsToBounds(false);
  insertSubviewBelowSubview(themesScrollView_, bottomBar().get());

  titleBarSnapshot_ = std::make_shared<sdk::ImageView>(sdk::CGRectZero);
  titleBarSnapshot_->setBackgroundColor(sdk::Color::colorWithWhiteAlpha(kTitleBarPictureWhite, kTitleBarPictureAlpha));
  // A transform pivots this picture about its bottom edge, and the Speed Dial's about its top
  // edge.
  titleBarSnapshot_->layer()->setAnchorPoint({0.5, 1.0});
  insertSubviewAboveSubview(titleBarSnapshot_, themesScrollView_.get());

  speedDialSnapshot_ = std::make_shared<sdk::ImageView>(sdk::CGRectZero);
  speedDialSnapshot_->layer()->setAnchorPoint({0.5, 0.0});
  insertSubviewAboveSubview(speedDialSnapshot_, themesScrollView_.get());
}

sdk::View* ThemeGalleryView_iPad::previewView() const {
  std::shared_ptr<ThemeGalleryViewPreview> preview = this->preview();
  return preview ? preview->themePreviewView() : nullptr;
}

// ---- Thumbnails ----

void ThemeGalleryView_iPad::reloadDataFromModel() {
  // The old thumbnails go before the offset is set to zero, so a scroll callback caused by that
  // jump finds none and cannot make the first theme current.
  for (ThemePreview* preview : themePreviews()) preview->removeFromSuperview();
  themesScrollView_->setContentOffset(sdk::CGPointZero);
  setNeedsLayout();

  const auto self = std::static_pointer_cast<ThemeGalleryView_iPad>(shared_from_this());
  const std::vector<std::shared_ptr<Theme>> themes =
      model() ? model()->themes() : std::vector<std::shared_ptr<Theme>>{};
  const double middleY = themesScrollView_->bounds().size.height / 2;
  for (size_t i = 0; i < themes.size(); ++i) {
    auto preview = std::make_shared<ThemePreview>(sdk::CGRectMake(0, 0, kThumbnailSize.width, kThumbnailSize.height));
    preview->setParent(self);
    preview->setTheme(themes[i]);
    // Centres depend on the index alone: theme 0 sits at x = 345, theme 2 at 1725.
    preview->setCenter({thumbnailCenterX(i), middleY});
    themesScrollView_->addSubview(preview);
  }
  scrollToCurrentTheme();
}

// The cast skips other subviews the scroll view may hold. The list is a separate copy, so callers
// may remove thumbnails while walking it, but its raw pointers last only as long as the thumbnails
// do.
std::vector<ThemePreview*> ThemeGalleryView_iPad::themePreviews() const {
  std::vector<ThemePreview*> previews;
  for (const std::shared_ptr<sdk::View>& view : themesScrollView_->subviews())
    if (auto* preview = dynamic_cast<ThemePreview*>(view.get())) previews.push_back(preview);
  return previews;
}

double ThemeGalleryView_iPad::distanceFromCenter(const ThemePreview& preview) const {
  // Theme 1 has its centre at 1035; at offset 690 the result is 1035 - 690 - 345 = 0, and at
  // offset 685 it is 5.
  return preview.center().x - themesScrollView_->contentOffset().x - themesScrollView_->bounds().size.width / 2;
}

// ---- Scrolling ----

void ThemeGalleryView_iPad::scrollToCurrentThemeAnimated(bool animated) {
  if (model()) scrollToTheme(model()->currentTheme(), animated);
}

void ThemeGalleryView_iPad::scrollToTheme(const std::shared_ptr<Theme>& theme, bool animated) {
  if (!theme || !model()) return;
  const std::vector<std::shared_ptr<Theme>> themes = model()->themes();
  for (size_t i = 0; i < themes.size(); ++i) {
    // Themes are compared by value, so a different object for the same theme still finds its page.
    // The third theme, index 2, gives offset 1380.
    if (themes[i] && *themes[i] == *theme) {
      themesScrollView_->setContentOffset({kPageWidth * double(i), 0}, animated);
      return;
    }
  }
}

void ThemeGalleryView_iPad::scrollViewDidScroll(sdk::ScrollView*) {
  if (!model()) return;
  for (ThemePreview* preview : themePreviews()) {
    // Centres lie 690 points apart, so no two thumbnails can both be within 10 points. Between
    // pages none matches and the model keeps its current theme; a distance of exactly 10 does not
    // count.
    if (std::fabs(distanceFromCenter(*preview)) < kCurrentDistance) {
      if (preview->theme()) model()->setCurrentTheme(preview->theme());
      return;
    }
  }
}

void ThemeGalleryView_iPad::didTapPreview(ThemePreview* preview) {
  if (!preview || !preview->theme()) return;
  // A pointer of its own keeps the theme alive through saveAndClose().
  const std::shared_ptr<Theme> theme = preview->theme();
  if (model() && model()->currentTheme() && *theme == *model()->currentTheme()) saveAndClose();
  // The tap does not set the model's theme itself; scrollViewDidScroll() does that when the
  // thumbnail arrives in the middle.
  scrollToTheme(theme, true);
}

void ThemeGalleryView_iPad::resetTheme() {
  // The model is reset first because the scroll reads its current theme; the other way round it
  // would head for the theme being dropped.
  if (model()) model()->resetChanges();
  scrollToCurrentTheme();
}

// ---- Layout ----

void ThemeGalleryView_iPad::layoutSubviews() {
  ThemeGalleryView::layoutSubviews();
  const sdk::CGRect bounds = this->bounds();
  const sdk::CGPoint middle = zarvo::boundsCenter(*this);
  // In a gallery 1024 points wide the carousel spans 167 to 857 and the middle thumbnail 187 to
  // 837. The next one starts at 877, so 147 points of it show.
  themesScrollView_->setFrame(
      sdk::CGRectMake(middle.x - kPageWidth / 2, bounds.origin.y, kPageWidth, bounds.size.height));

  // The bar keeps its translation: its untransformed frame is the strip at the bottom.
  const std::shared_ptr<ThemeGalleryBottomBar>& bar = bottomBar();
  const sdk::CGRect strip = sdk::CGRectMake(bounds.origin.x, sdk::CGRectGetMaxY(bounds) - kBottomBarHeight,
                                            bounds.size.width, kBottomBarHeight);
  // Bounds and centre stay meaningful under a transform, while the frame does not. In a gallery
  // 768 points high the strip starts at 708 and the bar's centre is 738, whether or not it is
  // shifted down.
  bar->setBounds(sdk::CGRectMake(0, 0, strip.size.width, strip.size.height));
  bar->setCenter({sdk::CGRectGetMidX(strip), sdk::CGRectGetMidY(strip)});

  const std::vector<ThemePreview*> previews = themePreviews();
  const double height = themesScrollView_->bounds().size.height;
  // One page per theme: three themes make the content 2070 points wide, and no model makes it
  // empty.
  themesScrollView_->setContentSize({kPageWidth * double(model() ? model()->themes().size() : 0), height});
  scrollToCurrentTheme();

  layoutSnapshots();

  const double middleY = themesScrollView_->center().y;
  // Thumbnails may have been made before the carousel had its present height, so only y is
  // corrected; x keeps the page position.
  for (ThemePreview* preview : previews) preview->setCenter({preview->center().x, middleY});
}

void ThemeGalleryView_iPad::layoutSnapshots() {
  // Frames can be set reliably only without a transform, so both are taken off here and put back
  // at the end. The title bar picture's transform is then given to both pictures, which keeps them
  // in step.
  const sdk::CGAffineTransform transform = titleBarSnapshot_->transform();
  titleBarSnapshot_->setTransform(sdk::CGAffineTransformIdentity);
  speedDialSnapshot_->setTransform(sdk::CGAffineTransformIdentity);

  // Both pictures are as wide as a thumbnail; the title bar's lies along its top edge,
  // the Speed Dial's along its bottom edge.
  const sdk::CGPoint middle = center();
  const double thumbnailTop = middle.y - kThumbnailSize.height / 2;
  const double thumbnailBottom = middle.y + kThumbnailSize.height / 2;
  auto frameFor = [&](const sdk::ImageView& view, bool top) {
    const std::shared_ptr<sdk::Image>& image = view.image();
    if (!image) return sdk::CGRectZero;
    const sdk::CGSize size = image->size();
    // Guards the division below; a picture with no width gets an empty frame, like a missing one.
    if (size.width <= 0) return sdk::CGRectZero;
    // Scales to the thumbnail's width: a 1024 by 64 title bar becomes 650 by 40.625. With the
    // middle at y = 384 the thumbnail runs from 140.25 to 627.75, so the bar's top is rounded to
    // 140.
    const double height = kThumbnailSize.width * size.height / size.width;
    const double y = top ? std::floor(thumbnailTop) : std::ceil(thumbnailBottom - height);
    return sdk::CGRectMake(middle.x - kThumbnailSize.width / 2, y, kThumbnailSize.width, height);
  };

  titleBarSnapshot_->setFrame(frameFor(*titleBarSnapshot_, true));
  // Aligned before its frame is read below, because the Speed Dial picture is placed against the
  // final bottom edge.
  zarvo::alignToPixels(*titleBarSnapshot_);

  // A grid taller than the room under the title bar starts below it and is cut at the
  // thumbnail's bottom edge.
  sdk::CGRect speedDialFrame = frameFor(*speedDialSnapshot_, false);
  const sdk::CGRect titleBarFrame = titleBarSnapshot_->frame();
  const double titleBarBottom = sdk::CGRectGetMaxY(titleBarFrame);
  // Take the 40.625-point title bar at y = 140, before alignment, and a 1000 by 800 grid. The grid
  // scales to 520 high and would start at 108, above the bar's bottom at 180.625, so it moves down
  // to there and the mask keeps its first 447 points.
  if (speedDialFrame.origin.y < titleBarBottom) {
    speedDialFrame.origin.y = titleBarBottom;
    auto mask = sdk::CALayer::layer();
    // A mask works by its opacity, so any opaque colour would do.
    mask->setBackgroundColor(sdk::Color::whiteColor());
    mask->setFrame(
        sdk::CGRectMake(0, 0, speedDialFrame.size.width, std::ceil(kThumbnailSize.height - titleBarFrame.size.height)));
    speedDialSnapshot_->layer()->setMask(mask);
  } else {
    // Removes a mask left by an earlier layout, when the grid's picture may have been taller.
    speedDialSnapshot_->layer()->setMask(nullptr);
  }
  speedDialSnapshot_->setFrame(speedDialFrame);

  titleBarSnapshot_->setTransform(transform);
  speedDialSnapshot_->setTransform(transform);
}

// ---- Touches ----

sdk::View* ThemeGalleryView_iPad::hitTest(sdk::CGPoint point, sdk::Event* event) {
  sdk::View* found = ThemeGalleryView::hitTest(point, event);
  if (found != this) return found;
  // Neighbouring thumbnails stick out of the carousel's bounds, where the platform's search does
  // not descend, so each is asked directly with the point in its own coordinates.
  for (ThemePreview* preview : themePreviews())
    if (sdk::View* inPreview = preview->hitTest(convertPointToView(point, preview), event)) return inPreview;
  return themesScrollView_.get();
}

// ---- Opening and closing ----

void ThemeGalleryView_iPad::open() {
  // The layout must come first: reloadDataFromModel() reads the carousel's height to place the
  // thumbnails.
  ThemeGalleryView::open();

  zarvo::RootView* root = zarvo::RootView::instance();
  sdk::View* titleBar = root ? root->titleBar() : nullptr;
  titleBarSnapshot_->setImage(titleBar ? zarvo::captureImage(*titleBar) : nullptr);

  sdk::View* grid = speedDial_ ? speedDial_->speedDialView() : nullptr;
  const sdk::CGSize gridSize = grid ? grid->frame().size : sdk::CGSizeZero;
  // The clear background lets the theme's thumbnail show between the grid's items.
  speedDialSnapshot_->setImage(grid ? zarvo::captureImage(*grid, sdk::CGRectMake(0, 0, gridSize.width, gridSize.height),
                                                          sdk::Color::clearColor())
                                    : nullptr);

  // This also requests a layout, in which the two new pictures get their frames.
  reloadDataFromModel();

  backgroundBlurView_->setHidden(false);
  if (sdk::View* blurred = previewView()) backgroundBlurView_->setImage(zarvo::captureImage(*blurred));

  // These values are the starting state of the fade below and must be set outside the animation
  // block.
  themesScrollView_->setAlpha(0);
  titleBarSnapshot_->setAlpha(0);
  speedDialSnapshot_->setAlpha(0);
  bottomBar()->setTransform(BottomBarHiddenTransform());
  // Without animation, so the carousel fades in already resting on the current theme instead of
  // sliding to it.
  scrollToCurrentThemeAnimated(false);

  const std::shared_ptr<ThemeGalleryView_iPad> self =
      std::static_pointer_cast<ThemeGalleryView_iPad>(shared_from_this());
  // The block holds the gallery strongly, so it stays alive for as long as the animation keeps the
  // block.
  sdk::View::animateWithDuration(kAnimationDuration, [self] {
    self->backgroundBlurView_->setBlurLevel(1);
    self->bottomBar()->setTransform(sdk::CGAffineTransformIdentity);
    self->themesScrollView_->setTransform(sdk::CGAffineTransformIdentity);
    self->themesScrollView_->setAlpha(1);
    self->titleBarSnapshot_->setAlpha(1);
    self->speedDialSnapshot_->setAlpha(1);
  });
}

void ThemeGalleryView_iPad::close() {
  const std::shared_ptr<ThemeGalleryView_iPad> self =
      std::static_pointer_cast<ThemeGalleryView_iPad>(shared_from_this());
  // Choosing a theme has so far changed only the model; this is what tells the browser to restyle,
  // before the fade uncovers it. The object is passed as the base type, so receivers need not know
  // the form.
  Notification::postNotification(ZARVO_kNotificationSkinDidChange, sdk::Value::withObject<ThemeGalleryView>(self));
  std::weak_ptr<ThemeGalleryView_iPad> weak = self;
  sdk::View::animateWithDuration(
      kAnimationDuration,
      [self] {
        self->backgroundBlurView_->setBlurLevel(0);
        self->themesScrollView_->setAlpha(0);
        self->titleBarSnapshot_->setAlpha(0);
        self->speedDialSnapshot_->setAlpha(0);
        self->bottomBar()->setTransform(BottomBarHiddenTransform());
      },
      [weak](bool) {
        // The delegate may drop its gallery during the callback; this pointer keeps it alive for
        // the line after. If the gallery is already gone, nobody is told.
        std::shared_ptr<ThemeGalleryView_iPad> gallery = weak.lock();
        if (!gallery) return;
        if (std::shared_ptr<ThemeGalleryViewDelegate> delegate = gallery->delegate())
          delegate->themeGalleryViewDidClose(gallery.get());
        gallery->themesScrollView_->setAlpha(1);
      });
}
