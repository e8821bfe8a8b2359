/*
 * Runs a strip of theme thumbnails over the live browser, sliding it in and out and restyling the
 * browser as themes are tapped. layoutSubviews sets landscape_, which the cell sizes, the strip's
 * place and the choice of transforms all read, so a layout has to come before the list loads.
 * Opening and closing move the list and the bar by transforms, and frames are set only while those
 * transforms are identity. A tap or a reset changes the model first, then covers the preview with
 * a picture, announces the new skin and fades the picture out.
 */
#include "toolkit/themegallery/theme_gallery_view_iphone.h"

#include <vector>

#include "sdk/uikit/color.h"
#include "services/shell/notification.h"
#include "toolkit/categories/view_motion_effects.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/themegallery/theme_view_cell.h"
#include "toolkit/themes/skin.h"
#include "toolkit/themes/theme.h"
#include "toolkit/themes/theme_gallery_model.h"

namespace {

// Lets the cancel view follow the gallery's size when it rotates; layoutSubviews gives it no
// frame.
constexpr unsigned kFlexibleSize = sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight;

// The index of the theme (equal by name) in the list; none when it is not there.
std::optional<size_t> IndexOf(const std::vector<std::shared_ptr<Theme>>& themes, const Theme& theme) {
  // Null entries are skipped, and the first equal theme wins.
  for (size_t i = 0; i < themes.size(); ++i)
    if (themes[i] && *themes[i] == theme) return i;
  return std::nullopt;
}

}  // namespace

const ThemeGalleryView_iPhone::Metrics& ThemeGalleryView_iPhone::metrics() {
  // Built at the first call and kept, so a later skin with another toolbar height does not change
  // the hidden transforms.
  static const Metrics metrics = [] {
    Metrics m;
    m.landscapeCellSize = sdk::CGSizeMake(84, 113);
    m.portraitCellSize = sdk::CGSizeMake(105, 141);
    m.portraitPreviewTransform = sdk::CGAffineTransformMakeScale(0.8, 0.8);
    m.landscapePreviewTransform = sdk::CGAffineTransformConcat(sdk::CGAffineTransformMakeTranslation(0, 30),
                                                               sdk::CGAffineTransformMakeScale(0.9, 0.9));
    // Moves the strip right by its own visible width. In a view 568 wide it starts at 568 - 110 =
    // 458 and ends at 568, just past the right edge.
    m.landscapeListHiddenTransform = sdk::CGAffineTransformMakeTranslation(kLandscapeStripWidth, 0);
    const double toolbarHeight = Skin::current()->toolbarHeightForLandscape(false);
    // The portrait strip's top lies 189 plus the bar's height above the bottom edge, so this moves
    // it exactly out of view. With a 44-point toolbar that is 233 points.
    m.portraitHiddenTransform = sdk::CGAffineTransformMakeTranslation(0, toolbarHeight + kPortraitStripHeight);
    return m;
  }();
  return metrics;
}

std::shared_ptr<ThemeGalleryView_iPhone> ThemeGalleryView_iPhone::alloc(
    const sdk::CGRect& frame, std::shared_ptr<ThemeGalleryModel> model,
    std::weak_ptr<ThemeGalleryViewPreview> preview) {
  // Creation takes two steps because initWithFrame calls shared_from_this, which needs a
  // shared_ptr that already owns the object; from the constructor it would throw.
  auto gallery = std::make_shared<ThemeGalleryView_iPhone>(frame);
  gallery->initWithFrame(frame, std::move(model), std::move(preview));
  return gallery;
}

ThemeGalleryView_iPhone::~ThemeGalleryView_iPhone() = default;

void ThemeGalleryView_iPhone::initWithFrame(const sdk::CGRect& frame, std::shared_ptr<ThemeGalleryModel> model,
                                            std::weak_ptr<ThemeGalleryViewPreview> preview) {
  // The base goes first, since the list is inserted below the bar obtained from it.
  ThemeGalleryView::initWithFrame(frame, std::move(model), std::move(preview));
  auto self = std::static_pointer_cast<ThemeGalleryView_iPhone>(shared_from_this());

  layout_ = std::make_shared<sdk::CollectionViewFlowLayout>();
  layout_->setScrollDirection(sdk::CollectionViewScrollDirection::Horizontal);
  // The list starts with an empty frame; layoutSubviews places it.
  themesList_ = std::make_shared<sdk::CollectionView>(sdk::CGRectZero, layout_);
  themesList_->registerClass<ThemeViewCell>(kReuseIdentifier);
  themesList_->setBackgroundColor(
      sdk::Color::colorWithRedGreenBlueAlpha(kListBackgroundWhite, kListBackgroundWhite, kListBackgroundWhite, 1));
  themesList_->setDataSource(self);
  themesList_->setDelegate(self);
  zarvo::addMotionEffect(*themesList_, setupParallaxEffectWithDensity(kListDensity));
  insertSubviewBelowSubview(themesList_, bottomBar().get());

  // Kept as a member because removeParallaxFromPreview must pass the same object that
  // addParallaxForPreview added.
  parallaxEffectForPreview_ = setupParallaxEffectWithDensity(kPreviewDensity);

  // The gallery owns the cancel view, which holds this callback; a strong pointer here would keep
  // the two alive in a cycle.
  std::weak_ptr<ThemeGalleryView_iPhone> weak = self;
  cancelView_ = std::make_shared<zarvo::CancelView>(bounds(), nullptr, [weak] {
    if (auto gallery = weak.lock()) gallery->saveAndClose();
  });
  cancelView_->setAutoresizingMask(kFlexibleSize);
  // Lowest of the three, so touches on the strip or the bar reach those first and the cancel view
  // gets the rest.
  insertSubviewBelowSubview(cancelView_, themesList_.get());
}

// ---- Data source and layout delegate ----

int64_t ThemeGalleryView_iPhone::numberOfSectionsInCollectionView(sdk::CollectionView*) { return 1; }

// Without a model the count is 0, so the list has no item to ask a cell for; the cell method
// relies on that when it uses the model unchecked.
int64_t ThemeGalleryView_iPhone::collectionViewNumberOfItemsInSection(sdk::CollectionView*, int64_t) {
  return model() ? int64_t(model()->themes().size()) : 0;
}

std::shared_ptr<sdk::CollectionViewCell> ThemeGalleryView_iPhone::collectionViewCellForItemAtIndexPath(
    sdk::CollectionView* collection, const sdk::IndexPath& path) {
  std::shared_ptr<sdk::CollectionViewCell> cell =
      collection->dequeueReusableCellWithReuseIdentifier(kReuseIdentifier, path);
  auto themeCell = std::dynamic_pointer_cast<ThemeViewCell>(cell);
  const std::vector<std::shared_ptr<Theme>> themes = model()->themes();
  // An index past the list, or a cell of another class, is returned as dequeued, without a theme
  // being set.
  if (themeCell && path.item() >= 0 && size_t(path.item()) < themes.size()) {
    const std::shared_ptr<Theme>& theme = themes[size_t(path.item())];
    // The second argument tells the cell whether its theme is the current one. It is computed only
    // here, so a change of theme has to be followed by reloadData.
    themeCell->setTheme(theme, *theme == *model()->currentTheme());
  }
  return cell;
}

std::optional<sdk::CGSize> ThemeGalleryView_iPhone::collectionViewLayoutSizeForItemAtIndexPath(
    sdk::CollectionView*, sdk::CollectionViewLayout*, const sdk::IndexPath&) {
  // The cells fit across the strip once the insets are taken off. Portrait: 199 high, less 10 of
  // content inset and 20 of section inset, leaves 169 for 141. Landscape: 120 wide, less the same
  // 30, leaves 90 for 84.
  return landscape_ ? metrics().landscapeCellSize : metrics().portraitCellSize;
}

std::optional<sdk::EdgeInsets> ThemeGalleryView_iPhone::collectionViewLayoutInsetForSectionAtIndex(
    sdk::CollectionView*, sdk::CollectionViewLayout*, int64_t) {
  return sdk::EdgeInsetsMake(kSectionInset, kSectionInset, kSectionInset, kSectionInset);
}

void ThemeGalleryView_iPhone::collectionViewDidSelectItemAtIndexPath(sdk::CollectionView*, const sdk::IndexPath& path) {
  if (!model()) return;
  const std::vector<std::shared_ptr<Theme>> themes = model()->themes();
  if (path.item() < 0 || size_t(path.item()) >= themes.size()) return;
  const std::shared_ptr<Theme>& theme = themes[size_t(path.item())];
  // Tapping the current theme does nothing: no picture, no notification.
  if (*theme == *model()->currentTheme()) return;
  // The model changes before the announcement, so that observers find the new theme in it. The
  // reload comes last and moves the current flag to the tapped cell.
  model()->setCurrentTheme(theme);
  animateSkinChangeWithAdditionalAnimation(nullptr);
  themesList_->reloadData();
}

// ---- Layout ----

sdk::View* ThemeGalleryView_iPhone::previewView() const {
  // Written with this-> because the new local variable already hides the method's name in its own
  // initializer.
  std::shared_ptr<ThemeGalleryViewPreview> preview = this->preview();
  return preview ? preview->themePreviewView() : nullptr;
}

const sdk::CGAffineTransform& ThemeGalleryView_iPhone::previewTransform() const {
  return landscape_ ? metrics().landscapePreviewTransform : metrics().portraitPreviewTransform;
}

const sdk::CGAffineTransform& ThemeGalleryView_iPhone::listHiddenTransform() const {
  return landscape_ ? metrics().landscapeListHiddenTransform : metrics().portraitHiddenTransform;
}

void ThemeGalleryView_iPhone::layoutSubviews() {
  ThemeGalleryView::layoutSubviews();
  const std::shared_ptr<ThemeGalleryBottomBar>& bar = bottomBar();
  bar->layoutIfNeeded();
  const sdk::CGSize size = frame().size;
  // A square view counts as portrait.
  landscape_ = size.width > size.height;
  const double barHeight = Skin::current()->toolbarHeightForLandscape(landscape_);
  // A frame is not meaningful under a non-identity transform, so a bar that is slid away keeps its
  // old frame until a layout finds it back in place.
  if (sdk::CGAffineTransformIsIdentity(bar->transform()))
    bar->setFrame(sdk::CGRectMake(0, size.height - barHeight, size.width, barHeight));

  // The list's frame reaches 10 points past its visible area, enough to hide the parallax drift of
  // up to 10 points. These insets give that margin back to the content.
  themesList_->setContentInset(landscape_ ? sdk::EdgeInsetsMake(10, 0, 10, 10) : sdk::EdgeInsetsMake(0, 10, 10, 10));
  sdk::View* preview = previewView();
  // A transform on the preview is the sign that the gallery is open. It is then replaced by the
  // one for the new orientation; an untouched preview stays at full size.
  const bool previewShown = preview && !sdk::CGAffineTransformIsIdentity(preview->transform());
  const bool listInPlace = sdk::CGAffineTransformIsIdentity(themesList_->transform());
  if (landscape_) {
    if (layout_->scrollDirection() != sdk::CollectionViewScrollDirection::Vertical)
      layout_->setScrollDirection(sdk::CollectionViewScrollDirection::Vertical);
    if (listInPlace)
      themesList_->setFrame(sdk::CGRectMake(size.width - kLandscapeStripWidth, -10, kLandscapeStripWidth + 10,
                                            size.height - barHeight + 20));
  } else {
    if (layout_->scrollDirection() != sdk::CollectionViewScrollDirection::Horizontal)
      layout_->setScrollDirection(sdk::CollectionViewScrollDirection::Horizontal);
    // In a 320 x 568 view with a 44-point bar, the strip starts at y = 335 and is 199 high, so it
    // ends at 534, 10 points behind the bar's top edge at 524.
    if (listInPlace)
      themesList_->setFrame(sdk::CGRectMake(-10, size.height - kPortraitStripHeight - barHeight, size.width + 20,
                                            kPortraitStripHeight + 10));
  }
  if (previewShown) preview->setTransform(previewTransform());
}

// ---- Opening and closing ----

void ThemeGalleryView_iPhone::open() {
  ThemeGalleryView::open();
  // Must come before the reload and the hidden transforms: it settles the orientation and sets the
  // frames while the list and the bar are still untransformed.
  zarvo::layoutNow(*this);
  themesList_->reloadData();
  scrollToCurrentTheme();

  sdk::View* preview = previewView();
  // Taken before beginThemePreview, so the picture shows the browser as it was and its fade
  // uncovers the preview's new content.
  std::shared_ptr<sdk::View> snapshot = snapshotPreview();
  if (preview && snapshot) preview->addSubview(snapshot);
  if (std::shared_ptr<ThemeGalleryViewPreview> owner = this->preview()) owner->beginThemePreview();

  themesList_->setTransform(listHiddenTransform());
  // The bar leaves downwards in both orientations, while the list's direction depends on
  // landscape_.
  bottomBar()->setTransform(metrics().portraitHiddenTransform);
  const std::shared_ptr<ThemeGalleryBottomBar> bar = bottomBar();
  const sdk::CGAffineTransform shown = previewTransform();
  // The animation block captures locals by reference, which relies on it running before this call
  // returns. The completion runs later and so holds its own copy of the snapshot.
  sdk::View::animateWithDuration(
      kOpenCloseDuration, 0, 0,
      [&] {
        themesList_->setTransform(sdk::CGAffineTransformIdentity);
        bar->setTransform(sdk::CGAffineTransformIdentity);
        if (preview) preview->setTransform(shown);
        if (snapshot) snapshot->setAlpha(0);
      },
      [snapshot](bool) {
        if (snapshot) snapshot->removeFromSuperview();
      });
  addParallaxForPreview();
}

void ThemeGalleryView_iPhone::close() {
  themesList_->setTransform(sdk::CGAffineTransformIdentity);
  // Taken off before the preview returns to full size, so the browser does not go on drifting with
  // the device's tilt after closing.
  removeParallaxFromPreview();

  sdk::View* preview = previewView();
  // As in open, the picture is taken before the content behind it changes.
  std::shared_ptr<sdk::View> snapshot = snapshotPreview();
  if (preview && snapshot) preview->addSubview(snapshot);
  if (std::shared_ptr<ThemeGalleryViewPreview> owner = this->preview()) owner->endThemePreview();

  const std::shared_ptr<ThemeGalleryBottomBar> bar = bottomBar();
  const sdk::CGAffineTransform hidden = listHiddenTransform();
  std::weak_ptr<ThemeGalleryView_iPhone> weak = std::static_pointer_cast<ThemeGalleryView_iPhone>(shared_from_this());
  sdk::View::animateWithDuration(
      kOpenCloseDuration, 0, 0,
      [&] {
        themesList_->setTransform(hidden);
        bar->setTransform(metrics().portraitHiddenTransform);
        if (preview) preview->setTransform(sdk::CGAffineTransformIdentity);
        if (snapshot) snapshot->setAlpha(0);
      },
      [weak, snapshot](bool) {
        // The locked pointer keeps the gallery alive through the delegate's call, which may drop
        // it from its superview; cancelView_ is still needed afterwards. If the gallery is already
        // gone, the delegate is not told.
        if (std::shared_ptr<ThemeGalleryView_iPhone> gallery = weak.lock()) {
          if (std::shared_ptr<ThemeGalleryViewDelegate> delegate = gallery->delegate())
            delegate->themeGalleryViewDidClose(gallery.get());
          // Readies the cancel view for the next opening.
          gallery->cancelView_->reset();
        }
        if (snapshot) snapshot->removeFromSuperview();
      });
}

// ---- Choosing and resetting ----

void ThemeGalleryView_iPhone::resetTheme() {
  // Comes first, so that the announcement, the scroll and the reload all work with the restored
  // theme.
  if (model()) model()->resetChanges();
  std::weak_ptr<ThemeGalleryView_iPhone> weak = std::static_pointer_cast<ThemeGalleryView_iPhone>(shared_from_this());
  animateSkinChangeWithAdditionalAnimation([weak] {
    if (auto gallery = weak.lock()) gallery->scrollToCurrentTheme();
  });
  themesList_->reloadData();
}

void ThemeGalleryView_iPhone::animateSkinChangeWithAdditionalAnimation(
    const std::function<void()>& additionalAnimation) {
  // The picture has to be taken before the notification, or it would already show the new skin and
  // there would be nothing to fade from.
  std::shared_ptr<sdk::View> snapshot = snapshotPreview();
  if (sdk::View* preview = previewView(); preview && snapshot) preview->addSubview(snapshot);
  Notification::postNotification(
      ZARVO_kNotificationSkinDidChange,
      sdk::Value::withObject<ThemeGalleryView>(std::static_pointer_cast<ThemeGalleryView>(shared_from_this())));
  sdk::View::animateWithDuration(
      kSkinChangeDuration,
      [&] {
        if (snapshot) snapshot->setAlpha(0);
        if (additionalAnimation) additionalAnimation();
      },
      [snapshot](bool) {
        if (snapshot) snapshot->removeFromSuperview();
      });
}

std::shared_ptr<sdk::View> ThemeGalleryView_iPhone::snapshotPreview() {
  sdk::View* preview = previewView();
  if (!preview) return nullptr;
  // The false asks for what is on screen now, without waiting for pending updates.
  std::shared_ptr<sdk::View> snapshot = preview->resizableSnapshotViewFromRect(preview->bounds(), false, {});
  // Uses the preview's own coordinates, because callers add the picture as its subview; it then
  // scales along with the preview.
  if (snapshot) snapshot->setFrame(preview->bounds());
  return snapshot;
}

void ThemeGalleryView_iPhone::addParallaxForPreview() {
  if (sdk::View* preview = previewView()) zarvo::addMotionEffect(*preview, parallaxEffectForPreview_);
}

void ThemeGalleryView_iPhone::removeParallaxFromPreview() {
  if (sdk::View* preview = previewView()) zarvo::removeMotionEffect(*preview, parallaxEffectForPreview_.get());
}

std::shared_ptr<sdk::MotionEffect> ThemeGalleryView_iPhone::setupParallaxEffectWithDensity(double density) {
  using Type = sdk::InterpolatingMotionEffectType;
  auto horizontal = std::make_shared<sdk::InterpolatingMotionEffect>("center.x", Type::TiltAlongHorizontalAxis);
  // A negative density swaps the ends and reverses the drift. The list's 10 gives -10 to 10, the
  // preview's -5 gives 5 to -5: the opposite way and half as far.
  horizontal->setMinimumRelativeValue(-density);
  horizontal->setMaximumRelativeValue(density);
  auto vertical = std::make_shared<sdk::InterpolatingMotionEffect>("center.y", Type::TiltAlongVerticalAxis);
  vertical->setMinimumRelativeValue(-density);
  vertical->setMaximumRelativeValue(density);
  auto group = std::make_shared<sdk::MotionEffectGroup>();
  group->setMotionEffects({horizontal, vertical});
  return group;
}

void ThemeGalleryView_iPhone::scrollToCurrentTheme() {
  if (!model() || !model()->currentTheme()) return;
  std::optional<size_t> index = IndexOf(model()->themes(), *model()->currentTheme());
  if (!index) return;
  // Both centring flags are passed because the strip scrolls sideways in portrait and up and down
  // in landscape. The list must have loaded its items first, as open makes sure.
  themesList_->scrollToItemAtIndexPath(
      sdk::IndexPath::indexPathForItemInSection(int64_t(*index), 0),
      sdk::CollectionViewScrollPositionCenteredHorizontally | sdk::CollectionViewScrollPositionCenteredVertically,
      false);
}
