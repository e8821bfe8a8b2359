/*
 * Moves one gallery card between a live page, a still picture in a swipe pager and a temporary
 * picture for transitions. Geometry flows one way: root bounds give the two tab frames,
 * setBrowserExpanded picks one as desiredBrowserFrame_, captureFrame trims the top inset from it,
 * and thumbnailScale derives the card's scale, so a rotation must be fed through in that order.
 * The pager's pictures go through setSnapshot, which also hides or shows the page; load
 * notifications reach it through update. Scroll callbacks turn the pager's offset into shading,
 * fading and closing_, on which tryEndClosing acts.
 */
#include "tabs/gallery/gallery_tab.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/own_folder.h"
#include "sdk/foundation/value.h"
#include "sdk/uikit/desktop.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/screen.h"
#include "toolkit/categories/packed_color.h"
#include "toolkit/categories/screen_zarvo.h"
#include "services/shell/notification.h"
#include "tabs/gallery/gallery_tab_format.h"
#include "toolkit/categories/timer_zarvo.h"
#include "toolkit/categories/view_zarvo.h"

namespace {

constexpr unsigned kFlexibleSize = sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight;
// Black with an alpha byte of 0x44, 68 of 255 or about 27 percent; the gradient runs from here to
// opaque black.
constexpr uint32_t kDarkViewStart = 0x44000000;
// tempImageFileName builds names from this prefix and suffix and cleanUpTabTempImages recognises
// files by them, so both must go on using the same pair.
constexpr char kSnapshotFilePrefix[] = "snapshot_";
constexpr char kSnapshotFileSuffix[] = ".png";

// A picture as its archived object: its PNG bytes as they stand, never decoded here.
struct ArchivedPicture {
  // Yields nothing when the class name differs or the PNG entry is not data; decodeWithCoder then
  // keeps its blank white picture.
  static std::optional<TabSnapshotWithSmoothedEdges::StoredPicture> initWithCoder(const sdk::KeyedUnarchiver& coder) {
    if (coder.className() != gallery_tab_format::kImageClassName) return std::nullopt;
    const sdk::Value png = coder.decodeObjectForKey(gallery_tab_format::kImagePNGKey);
    if (png.type() != sdk::Value::Type::kData) return std::nullopt;
    double scale = coder.containsValueForKey(gallery_tab_format::kImageScaleKey)
                       ? coder.decodeDoubleForKey(gallery_tab_format::kImageScaleKey)
                       : 1;
    // Written as a negated range test so that NaN fails it too: 0, -1, 5 and NaN all become 1,
    // while 4 is kept.
    if (!(scale > 0 && scale <= 4)) scale = 1;
    const sdk::Value::Data& bytes = png.data();
    return TabSnapshotWithSmoothedEdges::StoredPicture{std::string(bytes.begin(), bytes.end()), scale};
  }
};

// A picture as the card's record holds it, written by an archive that may be finished on
// another thread: bytes that must still be made (the picture encoded, or its file read) are
// made there.
struct PictureToArchive {
  TabSnapshotWithSmoothedEdges::PictureForArchive picture;

  const char* className() const { return gallery_tab_format::kImageClassName; }
  void encodeWithCoder(sdk::KeyedArchiver& coder) const {
    // Bytes already at hand are stored directly; only without them is the maker handed to the
    // archive.
    if (!picture.png.empty())
      coder.encodeObject(sdk::Value::withData(picture.png.data(), picture.png.size()),
                         gallery_tab_format::kImagePNGKey);
    else
      coder.encodeDataWhenFinished(picture.make, gallery_tab_format::kImagePNGKey);
    coder.encodeDouble(picture.scale, gallery_tab_format::kImageScaleKey);
  }
};

// Applies the view's transform to the whole rectangle, origin included: at scale 0.5, (0, 64, 400,
// 736) becomes (0, 32, 200, 368).
sdk::CGRect Scaled(const sdk::CGRect& rect, const sdk::View& view) {
  return sdk::CGRectApplyAffineTransform(rect, view.transform());
}

}  // namespace

// Construction takes two steps because init calls shared_from_this, which works only once a
// shared_ptr owns the object.
std::shared_ptr<GalleryTab> GalleryTab::create(const sdk::CGRect& frame, std::shared_ptr<TabContentHost> browser) {
  auto tab = std::make_shared<GalleryTab>(frame, std::move(browser));
  tab->init();
  return tab;
}

GalleryTab::GalleryTab(const sdk::CGRect& frame, std::shared_ptr<TabContentHost> browser)
    : Tab(frame, std::move(browser)) {}

void GalleryTab::init() {
  sdk::Screen* screen = sdk::Screen::mainScreen();
  // On a screen 800 points high the target is 0.65 * 800 = 520 points.
  targetTabHeight_ = screen ? kThumbnailHeightShare * screen->bounds().size.height : 0;
  const sdk::CGRect root = TabHosts::rootBounds();
  // Brings the root's shape to height over width in portrait, never below 1: 400 x 800 gives about
  // 2, and 800 x 400 gives about 0.5, which the next line inverts to about 2. A zero width or
  // height ends as 1.
  aspectRatio_ = root.size.width > 0 ? (root.size.height - 0.001) / root.size.width : 1;
  if (aspectRatio_ < 1 && aspectRatio_ > 0) aspectRatio_ = 1 / aspectRatio_;
  if (!(aspectRatio_ >= 1)) aspectRatio_ = 1;

  contentScaleView_ = std::make_shared<sdk::View>();
  // Set before the frame, because a view's position is worked out from its anchor; with the anchor
  // at the top centre, scaling leaves the top edge in place.
  contentScaleView_->layer()->setAnchorPoint(sdk::CGPointMake(0.5, 0));
  contentScaleView_->setFrame(bounds());
  addSubview(contentScaleView_);

  setBrowserFrame(bounds());
  if (std::shared_ptr<sdk::View> page = view()) addSubview(page);

  scrollView_ = std::make_shared<sdk::ScrollView>(bounds());
  // The pager is only as large as the thumbnail, so a card dragged upwards must be able to draw
  // outside it.
  scrollView_->setClipsToBounds(false);
  scrollView_->setShowsVerticalScrollIndicator(false);
  scrollView_->setPagingEnabled(true);
  scrollView_->setScrollsToTop(false);
  scrollView_->setDelegate(std::static_pointer_cast<GalleryTab>(shared_from_this()));

  darkView_ = std::make_shared<Gradient>(bounds(), PackedARGBColor(kDarkViewStart), sdk::Color::blackColor());
  darkView_->setVertical(false);
  darkView_->setAlpha(0);

  accessibilityHint_ = browser()->title();

  // The observers hold the card weakly, so that a registration does not keep a closed tab alive.
  std::weak_ptr<GalleryTab> weak = std::static_pointer_cast<GalleryTab>(shared_from_this());
  auto loaded = [weak](const sdk::Notification& n) {
    if (auto self = weak.lock()) self->pageDidLoad(n);
  };
  Notification::addObserver(this, loaded, ZARVO_kNotificationPageDidLoad);
  Notification::addObserver(this, loaded, ZARVO_kNotificationPageLoadDidFail);
  Notification::addObserver(
      this,
      [weak](const sdk::Notification& n) {
        if (auto self = weak.lock()) self->pageLoadProgress(n);
      },
      ZARVO_kNotificationPageLoadProgress);

  // Has to come before the scaling: it fills desiredBrowserFrame_, which is still empty here and
  // from which thumbnailScale takes the page height.
  setBrowserExpanded(true);
  scaleToThumbnailSize();
}

// Undoes what was registered under this object's address: the observers, the delayed update from
// pageDidLoad and the progress timer.
GalleryTab::~GalleryTab() {
  Notification::removeObserver(this);
  sdk::RunLoop::main().cancelPerforms(this);
  if (snapshotUpdateTimer_) snapshotUpdateTimer_->invalidate();
}

// --- Snapshot files ---

std::string GalleryTab::tempImageFileName() const {
  return sdk::AppHome::tmp() + "/" + kSnapshotFilePrefix + id() + kSnapshotFileSuffix;
}

void GalleryTab::cleanUpTabTempImages() {
  const std::string folder = sdk::AppHome::tmp();
  if (folder.empty()) return;
  std::unique_ptr<sdk::OwnFolder> own = sdk::OwnFolder::openExisting(folder);
  if (!own) return;
  for (const sdk::OwnFolder::Entry& entry : own->list()) {
    // Only regular files of the folder itself: a link, a folder and what lies in one stay.
    if (entry.kind != sdk::OwnFolder::Kind::kFile) continue;
    // A temporary that a kill left behind counts as the snapshot file it was to become.
    std::string name = entry.name;
    // The mapped name serves only for the test below; the removal uses entry.name, the name the
    // file really has in the folder.
    if (std::string target = sdk::FileData::targetOfTemporary(name); !target.empty()) name = std::move(target);
    // sizeof counts the closing NUL, hence each - 1; the shortest name that passes has 9 + 4 = 13
    // characters.
    if (name.size() >= sizeof kSnapshotFilePrefix - 1 + sizeof kSnapshotFileSuffix - 1 &&
        name.starts_with(kSnapshotFilePrefix) && name.ends_with(kSnapshotFileSuffix))
      own->removeFile(entry.name);
  }
}

// --- Archive ---

void GalleryTab::encodeWithCoder(sdk::KeyedArchiver& coder) const {
  Tab::encodeWithCoder(coder);
  coder.encodeBool(imageIsCutOff_, gallery_tab_format::kImageIsCutOffKey);
  // Without a picture only the cut-off flag is written after the tab's own keys.
  if (!snapshot_) return;
  // The picture's bytes are made when the record is finished: the session finishes it on
  // its writer, so that no picture is encoded on a person's tap.
  PictureToArchive archived{snapshot_->pictureForArchive()};
  if (!archived.picture.png.empty() || archived.picture.make)
    coder.encodeObject(archived, gallery_tab_format::kThumbnailKey);
}

void GalleryTab::decodeWithCoder(const sdk::KeyedUnarchiver& coder) {
  Tab::decodeWithCoder(coder);
  // Read before setSnapshot below, since the flag decides whether the picture is enlarged by
  // kCutOffScale.
  imageIsCutOff_ = coder.decodeBoolForKey(gallery_tab_format::kImageIsCutOffKey);
  std::optional<TabSnapshotWithSmoothedEdges::StoredPicture> stored =
      coder.decodeObjectOfClass<ArchivedPicture>(gallery_tab_format::kThumbnailKey);
  // An empty white view stands in for the picture, so that setSnapshot creates snapshot_ and its
  // container; the encoded bytes are attached to that object afterwards.
  auto picture = std::make_shared<sdk::ImageView>();
  picture->setBackgroundColor(sdk::Color::whiteColor());
  setSnapshot(picture, imageIsCutOff_ ? kCutOffScale : 1.0);
  // Decoded when the card is shown: a restored session decodes no card nobody looks at.
  if (stored && snapshot_) snapshot_->setEncodedPicture(std::move(stored->png), stored->scale);
}

// --- Frames and scaling ---

void GalleryTab::updateFrames() {
  expandedTabFrame_ = TabHosts::rootBounds();
  const double width = expandedTabFrame_.size.width;
  // Takes the portrait shape from the current root width: with a ratio of 2, a root 400 wide gives
  // 400 x 800 and one 800 wide gives 800 x 1600.
  collapsedTabFrame_ = sdk::CGRectMake(0, 0, width, aspectRatio_ * width);
}

void GalleryTab::setBrowserExpanded(bool expanded) {
  // The frames are refreshed on every call, but desiredBrowserFrame_ only when the state changes.
  // Callers that need it recomputed after a rotation therefore set browserExpanded_ to false
  // first.
  updateFrames();
  if (expanded == browserExpanded_) return;
  browserExpanded_ = expanded;
  browser()->setScrollsToTop(!expanded);
  // The names cross over here: an expanded browser takes collapsedTabFrame_, the card shape, and a
  // browser that is not expanded takes expandedTabFrame_, the whole root.
  desiredBrowserFrame_ = expanded ? collapsedTabFrame_ : expandedTabFrame_;
}

sdk::CGRect GalleryTab::roundedDesiredBrowserFrame() const {
  // The origin is rounded but the size is cut down, so the result is never larger than the desired
  // frame: a width of 400.7 becomes 400.
  return sdk::CGRectMake(std::round(desiredBrowserFrame_.origin.x), std::round(desiredBrowserFrame_.origin.y),
                         std::floor(desiredBrowserFrame_.size.width), std::floor(desiredBrowserFrame_.size.height));
}

sdk::CGRect GalleryTab::captureFrame() const {
  const sdk::CGRect frame = roundedDesiredBrowserFrame();
  const double top = browser()->contentInset().top;
  // With a 400 x 800 frame and a top inset of 64 the result is (0, 64, 400, 736).
  return sdk::CGRectMake(0, top, frame.size.width, frame.size.height - top);
}

// The top inset as it measures on the scaled card: 64 points at scale 0.5 are 32.
double GalleryTab::yError() const { return browser()->contentInset().top * contentScaleView_->transform().d; }

double GalleryTab::scaleFactor() const {
  const double scale = contentScaleView_->transform().d;
  // A landscape start page is shown 1.91 times larger, so it is captured at a matching resolution:
  // a card scale of 0.5 gives 0.955.
  return browser()->isStartPage() && landscape_ ? scale * kCutOffScale : scale;
}

// The state is read from the transform rather than kept in a flag, so a card scaled by exactly 1
// counts as full size.
bool GalleryTab::isThumbnail() const { return !sdk::CGAffineTransformIsIdentity(contentScaleView_->transform()); }

double GalleryTab::thumbnailScale() const {
  const double height = captureFrame().size.height;
  // A target of 520 over a captured height of 736 gives about 0.707. The result depends on
  // desiredBrowserFrame_, not on the transform now in force, so it can be recomputed while the
  // card is already scaled.
  return height > 0 ? targetTabHeight_ / height : 1;
}

void GalleryTab::enlargeCutOffTemporarySnapshot() {
  if (!temporarySnapshot_) return;
  const sdk::CGRect b = contentScaleView_->bounds();
  sdk::CGRect frame = temporarySnapshot_->frame();
  // Measured in the content view's own unscaled points: bounds of 400 x 800 with an inset of 64
  // give 764 x 1405.76. The origin stays, and the content view clips the excess.
  frame.size =
      sdk::CGSizeMake(b.size.width * kCutOffScale, (b.size.height - browser()->contentInset().top) * kCutOffScale);
  temporarySnapshot_->setFrame(frame);
}

void GalleryTab::scaleToThumbnailSize() {
  // thumbnailScale reads the desired frame, so the card shape must be chosen before the scale is
  // worked out.
  if (!browserExpanded_) setBrowserExpanded(true);
  if (isThumbnail()) return;
  const double s = thumbnailScale();
  contentScaleView_->setTransform(sdk::CGAffineTransformMakeScale(s, s));
  if (browser()->isStartPage() && landscape_) {
    imageIsCutOff_ = true;
    contentScaleView_->setClipsToBounds(true);
    // Sized after the transform is set, because Scaled reads it; the temporary picture is enlarged
    // last, since its size comes from the bounds this leaves.
    zarvo::setFrameSize(*contentScaleView_, Scaled(desiredBrowserFrame_, *contentScaleView_).size);
    zarvo::setCenterX(*contentScaleView_, sdk::CGRectGetMidX(bounds()));
    enlargeCutOffTemporarySnapshot();
  }
}

void GalleryTab::scaleToNormalSize() {
  // The transform goes first: a frame assigned under a scale would be converted back into bounds
  // of another size.
  contentScaleView_->setTransform(sdk::CGAffineTransformIdentity);
  if (temporarySnapshot_) temporarySnapshot_->setFrame(captureFrame());
  contentScaleView_->setFrame(bounds());
  imageIsCutOff_ = false;
}

void GalleryTab::reset() {
  const bool screenLandscape = ScreenZarvo::isLandscape();
  if (landscape_ != screenLandscape) {
    updateFrames();
    scrollView_->setContentOffset(sdk::CGPointZero, false);
    // The card keeps its place on screen while the new orientation's scale is applied; its old
    // frame is put back after the transform.
    const sdk::CGRect kept = contentScaleView_->frame();
    browserExpanded_ = false;
    setBrowserExpanded(true);
    const double s = thumbnailScale();
    contentScaleView_->setTransform(sdk::CGAffineTransformMakeScale(s, s));
    contentScaleView_->setFrame(kept);
    if (snapshot_) {
      sdk::CGRect frame = snapshot_->frame();
      // Lines up the picture's bottom edge with the card's: a card from y 50 to 350 with a picture
      // 320 high puts the picture at y 30.
      frame.origin = sdk::CGPointMake(kept.origin.x, sdk::CGRectGetMaxY(kept) - frame.size.height);
      snapshot_->setFrame(frame);
    }
    setLandscape(screenLandscape);
  }
  // Clearing the flag makes the next call recompute desiredBrowserFrame_ even when the orientation
  // has not changed.
  browserExpanded_ = false;
  setBrowserExpanded(true);
  scrollView_->setContentOffset(sdk::CGPointZero, false);
}

void GalleryTab::updateScreenOrientation() {
  // Taken before the frames, inset and scale can change, for the correction of y further down.
  const double before = yError();
  setLandscape(ScreenZarvo::isLandscape());
  const sdk::CGRect kept = contentScaleView_->frame();
  browserExpanded_ = false;
  setBrowserExpanded(true);
  if (std::shared_ptr<sdk::View> page = view()) page->setFrame(bounds());
  const double s = thumbnailScale();
  contentScaleView_->setTransform(sdk::CGAffineTransformMakeScale(s, s));
  contentScaleView_->setFrame(kept);
  // Keeps the top of the captured area where it was: with y 100 and an error going from 32 to 28,
  // the card moves to 104, and 104 + 28 is again 132.
  zarvo::setFrameY(*contentScaleView_, kept.origin.y + before - yError());
  imageIsCutOff_ = landscape_;
  // A start page, a suspended page and one still being restored keep the picture they have.
  if (!browser()->isStartPage() && !isSuspended() && !browser()->isRestoring()) setSnapshot(snapshotView());
}

void GalleryTab::layoutSubviews() {
  Tab::layoutSubviews();
  updateFrames();
  if (!browserExpanded_) setBrowserFrame(bounds());
  const sdk::CGRect scaled = contentScaleView_->frame();
  // Twice the card's height gives the pager two stops, the card at rest and the card flicked away;
  // a width of 1 leaves nothing to scroll sideways.
  scrollView_->setContentSize(sdk::CGSizeMake(1, 2 * scaled.size.height));
  if (!isThumbnail()) {
    contentScaleView_->setFrame(bounds());
  } else {
    zarvo::setFrameSize(*contentScaleView_, Scaled(desiredBrowserFrame_, *contentScaleView_).size);
    zarvo::setCenterX(*contentScaleView_, sdk::CGRectGetMidX(bounds()));
  }
  // Read again because the branches above may have resized the card; the picture is then aligned
  // to its bottom edge.
  const sdk::CGRect content = contentScaleView_->frame();
  if (snapshotContainer_) {
    sdk::CGRect frame = containerFrame();
    frame.origin = sdk::CGPointMake(0, content.origin.y + content.size.height - frame.size.height);
    setContainerFrame(frame);
  }
  scrollView_->setFrame(content);
}

// --- Pictures ---

std::shared_ptr<sdk::ImageView> GalleryTab::snapshotViewWithScaleFactor(double scale) {
  // Pending layout is settled first, so that the capture shows the page at its current size.
  if (std::shared_ptr<sdk::View> page = view()) page->layoutIfNeeded();
  const TabContentHost& host = *browser();
  std::shared_ptr<sdk::Image> picture;
  // At progress 0.2 a loading page gets the sketch, at 0.3 a real capture; a start page is
  // captured at any progress.
  if (host.isLoading() && host.progress() < kSketchProgress && !host.isStartPage())
    picture = sdk::Image::imageNamed("skin/tabs/webpage-sketch");
  else
    picture = browser()->captureImage(captureFrame(), roundedDesiredBrowserFrame(), scale, sdk::Color::whiteColor());
  return std::make_shared<sdk::ImageView>(picture);
}

sdk::CGRect GalleryTab::containerFrame() const {
  if (!snapshotContainer_) return sdk::CGRectZero;
  return snapshotContainer_ == snapshot_ ? snapshot_->frame() : snapshotContainer_->frame();
}

void GalleryTab::setContainerFrame(const sdk::CGRect& frame) {
  if (!snapshotContainer_) return;
  // The picture's own setter keeps its ring; the base view's would not.
  if (snapshotContainer_ == snapshot_)
    snapshot_->setFrame(frame);
  else
    snapshotContainer_->setFrame(frame);
}

void GalleryTab::alignSnapshotToPixels() {
  if (snapshot_) snapshot_->setFrame(zarvo::alignRectToPixels(snapshot_->frame()));
}

void GalleryTab::setSnapshot(std::shared_ptr<sdk::ImageView> picture) {
  setSnapshot(std::move(picture), imageIsCutOff_ ? kCutOffScale : 1.0);
}

void GalleryTab::setSnapshot(std::shared_ptr<sdk::ImageView> picture, double scale) {
  // A view without an image does not replace an existing picture, nor is the view already shown
  // set again. A null picture passes, as that is how callers remove the picture.
  if (snapshot_ && picture && (!picture->image() || picture == snapshot_->child())) return;

  sdk::CGRect target;
  // After a transition the picture takes the scaled capture area and the temporary one goes;
  // otherwise it takes over the old container's frame, so a retake does not move the card's
  // picture.
  if (picture && temporarySnapshot_) {
    target = Scaled(captureFrame(), *contentScaleView_);
    clearTemporarySnapshot();
  } else {
    target = snapshotContainer_ ? containerFrame() : Scaled(captureFrame(), *contentScaleView_);
  }

  scrollView_->setFrame(target);
  if (snapshot_) snapshot_->removeFromSuperview();
  if (snapshotContainer_) snapshotContainer_->removeFromSuperview();

  if (!picture) {
    snapshot_ = nullptr;
  } else if (snapshot_) {
    // The wrapper object is reused and only its child changes; the container around it is chosen
    // anew below.
    snapshot_->setChild(picture);
  } else {
    // A private page's picture never goes to a file.
    snapshot_ =
        TabSnapshotWithSmoothedEdges::smoothEdgedThumbnail(picture, target, isIncognito() ? "" : tempImageFileName());
    const sdk::CGSize size = snapshot_->frame().size;
    // Enlarged beyond the target when cut off: 200 x 368 at 1.91 becomes 382 x 702.88, of which
    // the container made below shows a 200 x 368 part.
    snapshot_->setFrame(sdk::CGRectMake(0, 0, scale * size.width, scale * size.height));
  }

  if (!snapshot_) {
    snapshotContainer_ = nullptr;
  } else if (scale > 1) {
    snapshotContainer_ = std::make_shared<sdk::View>(target);
    snapshotContainer_->setClipsToBounds(true);
    snapshotContainer_->addSubview(snapshot_);
  } else {
    // Without enlargement the picture is its own container, which is why containerFrame and
    // setContainerFrame compare the two pointers.
    snapshotContainer_ = snapshot_;
  }
  if (snapshotContainer_) scrollView_->addSubview(snapshotContainer_);

  if (std::shared_ptr<sdk::View> page = view()) page->setHidden(picture != nullptr);

  scrollView_->setContentOffset(sdk::CGPointZero);
  zarvo::alignToPixels(*scrollView_);
  alignSnapshotToPixels();

  // With no picture the pager leaves the tree as well, so it no longer lies over the page.
  if (!picture) {
    scrollView_->removeFromSuperview();
    return;
  }
  addSubview(scrollView_);
  // The container may be new, so the shading is fitted to it and added after the picture in order
  // to lie on top.
  darkView_->setFrame(snapshotContainer_->bounds());
  darkView_->setAutoresizingMask(kFlexibleSize);
  snapshotContainer_->addSubview(darkView_);
}

void GalleryTab::replaceWithSnapshot() {
  setParallaxEnabled(true);
  setSnapshot(snapshotView());
}

void GalleryTab::restoreBrowser() {
  setParallaxEnabled(false);
  if (snapshot_) setSnapshot(nullptr);
  if (browserExpanded_) setBrowserExpanded(false);
  setBrowserFrame(contentScaleView_->bounds());
  if (temporarySnapshot_) clearTemporarySnapshot();
  // Needed apart from setSnapshot(nullptr), which shows the page too but is skipped when only a
  // temporary picture was hiding it.
  if (std::shared_ptr<sdk::View> page = view()) page->setHidden(false);
}

void GalleryTab::prepareTemporarySnapshotForAnimation() {
  setParallaxEnabled(false);
  // Read before the next line drops snapshot_, so that the temporary picture starts with the same
  // dimming.
  const double dim = snapshot_ ? snapshot_->dimAlpha() : 0;
  if (snapshot_) setSnapshot(nullptr);
  if (!browserExpanded_) setBrowserExpanded(true);
  if (temporarySnapshot_) clearTemporarySnapshot();
  // Only ever shown on this screen during the animation, at most at full size: taken at the
  // pixels per point the screen is shown at (a desktop window of zoom 1 shows a quarter of
  // the screen scale's pixels), a quarter of the drawing on the tap and of the sampling in
  // each frame of the transition.
  const sdk::Screen* screen = sdk::Screen::mainScreen();
  // With a shown scale of 1 on a screen of scale 2 this is 0.5, half the pixels each way; it never
  // exceeds 1, which is also the value when there is no screen.
  const double scale =
      screen && screen->scale() > 0 ? std::min(1.0, sdk::ScreenShownScale() / screen->scale()) : 1.0;
  temporarySnapshot_ =
      TabSnapshotWithSmoothedEdges::smoothEdgedThumbnail(snapshotViewWithScaleFactor(scale), captureFrame(), "");
  temporarySnapshot_->setDimAlpha(dim);
  contentScaleView_->addSubview(temporarySnapshot_);
  if (isThumbnail() && imageIsCutOff_) {
    contentScaleView_->setClipsToBounds(true);
    enlargeCutOffTemporarySnapshot();
  }
  // Hidden only after the capture above has been taken from the page.
  if (std::shared_ptr<sdk::View> page = view()) page->setHidden(true);
}

void GalleryTab::clearTemporarySnapshot() {
  if (!temporarySnapshot_) return;
  temporarySnapshot_->removeFromSuperview();
  // Lets go of the image even if something else still holds the view.
  if (temporarySnapshot_->child()) temporarySnapshot_->child()->setImage(nullptr);
  temporarySnapshot_ = nullptr;
}

void GalleryTab::update() {
  accessibilityHint_ = browser()->title();
  // A retake needs a visible thumbnail and a live page. It also waits while a temporary picture
  // exists, because setSnapshot would remove that picture in the middle of a transition.
  if (isThumbnail() && alpha() > 0 && !browser()->isRestoring() && !isSuspended() && !temporarySnapshot_)
    replaceWithSnapshot();
}

void GalleryTab::pageLoadProgress(const sdk::Notification& notification) {
  // Progress is reported for other pages too, so the sender is compared by identity with this
  // card's host.
  if (notification.object().objectIdentity() != browser().get() || isSuspended() || !snapshot_) return;
  // Reports that arrive while the timer is pending are dropped: those at 0, 0.1 and 0.4 seconds
  // lead to a single retake at 0.5.
  if (snapshotUpdateTimer_ && snapshotUpdateTimer_->isValid()) return;
  std::weak_ptr<GalleryTab> weak = std::static_pointer_cast<GalleryTab>(shared_from_this());
  snapshotUpdateTimer_ = zarvo::scheduledTimerWithTimeInterval(kProgressRefreshDelay, [weak] {
    std::shared_ptr<GalleryTab> self = weak.lock();
    if (!self) return;
    // Checked again because the picture may have been removed during the delay.
    if (self->snapshot_) self->snapshot_->setLoadingIndicatorActive(true);
    self->update();
  });
}

void GalleryTab::pageDidLoad(const sdk::Notification& notification) {
  if (notification.object().objectIdentity() != browser().get() || !snapshot_) return;
  // A progress timer still pending would switch the loading indicator back on after the load has
  // ended.
  if (snapshotUpdateTimer_) snapshotUpdateTimer_->invalidate();
  snapshotUpdateTimer_ = nullptr;
  snapshot_->setLoadingIndicatorActive(false);
  update();
  std::weak_ptr<GalleryTab> weak = std::static_pointer_cast<GalleryTab>(shared_from_this());
  // A second retake picks up what the page draws shortly after loading; passing this as the owner
  // lets the destructor cancel it.
  sdk::RunLoop::main().performAfterDelay(
      kLoadedRefreshDelay,
      [weak] {
        if (auto self = weak.lock()) self->update();
      },
      this);
}

// --- Parallax ---

void GalleryTab::setParallaxEffect(std::shared_ptr<sdk::MotionEffect> effect) {
  if (effect == parallaxEffect_) return;
  // Runs before the assignment, since removeParallax detaches whatever parallaxEffect_ holds at
  // that moment.
  removeParallax();
  parallaxEffect_ = std::move(effect);
  if (parallaxEnabled_ && parallaxEffect_) addParallax();
}

void GalleryTab::setParallaxEnabled(bool enabled) {
  if (enabled == parallaxEnabled_) return;
  parallaxEnabled_ = enabled;
  if (enabled && parallaxEffect_) {
    // Hidden while the effect attaches, so that it cannot show a jump.
    const bool wasHidden = isHidden();
    setHidden(true);
    addParallax();
    setHidden(wasHidden);
  } else {
    removeParallax();
  }
}

void GalleryTab::addParallax() {
  if (parallaxEffect_) addMotionEffect(parallaxEffect_);
}

void GalleryTab::removeParallax() {
  if (parallaxEffect_) removeMotionEffect(parallaxEffect_.get());
}

void GalleryTab::addMotionEffect(std::shared_ptr<sdk::MotionEffect> effect) {
  // An effect already in the list is not added twice, so one removal is enough to detach it.
  if (effect && std::find(motionEffects_.begin(), motionEffects_.end(), effect) == motionEffects_.end())
    motionEffects_.push_back(std::move(effect));
}

void GalleryTab::removeMotionEffect(const sdk::MotionEffect* effect) {
  std::erase_if(motionEffects_, [effect](const std::shared_ptr<sdk::MotionEffect>& e) { return e.get() == effect; });
}

// --- Touches ---

sdk::View* GalleryTab::hitTest(sdk::CGPoint point, sdk::Event* event) {
  if (!snapshot_) return Tab::hitTest(point, event);
  // Touches on the thumbnail go to the swipe's pager.
  return snapshot_->pointInside(convertPointToView(point, snapshot_.get()), event) ? scrollView_.get() : nullptr;
}

bool GalleryTab::pointInside(sdk::CGPoint point, sdk::Event* event) {
  return snapshot_ ? snapshot_->pointInside(point, event) : Tab::pointInside(point, event);
}

// --- The close swipe ---

void GalleryTab::scrollViewWillBeginDragging(sdk::ScrollView*) {
  if (auto owner = gallery()) owner->setTitleLabelHidden(true);
}

void GalleryTab::scrollViewDidScroll(sdk::ScrollView* scrollView) {
  const double h = scrollView->bounds().size.height;
  // Both ratios below divide by this height.
  if (h <= 0) return;
  const double y = scrollView->contentOffset().y;
  if (snapshot_)
    snapshot_->setDarkAlpha(std::min(1.0, std::max(0.0, y / (kCloseThreshold * h))), scrollView->isTracking());
  // Fading covers the last 30 percent of the travel: with a height of 500 it starts at 350, alpha
  // is 0.5 at 425 and 0 at 500.
  const double fade = (y - (1 - kFadeShare) * h) / (kFadeShare * h);
  setAlpha(fade > 0 ? 1 - fade : 1);
  // closing_ makes each crossing count once: at a height of 500 the gallery hears of it when the
  // offset reaches 150 and again only when it drops below, not on each scroll step between.
  if (y >= kCloseThreshold * h && !closing_) {
    closing_ = true;
    if (auto owner = gallery()) owner->beginClosingTab(this);
  } else if (y < kCloseThreshold * h && closing_) {
    closing_ = false;
    if (auto owner = gallery()) owner->cancelClosingTab(this);
  }
}

void GalleryTab::scrollViewWillEndDragging(sdk::ScrollView* scrollView, sdk::CGPoint, sdk::CGPoint* target) {
  // Below the threshold the card falls back, however fast it was flicked.
  if (scrollView->contentOffset().y < kCloseThreshold * scrollView->bounds().size.height) target->y = 0;
}

void GalleryTab::scrollViewDidEndDragging(sdk::ScrollView*, bool willDecelerate) {
  // If the pager still glides, the decision waits for scrollViewDidEndDecelerating.
  if (!willDecelerate) tryEndClosing();
}

void GalleryTab::scrollViewDidEndDecelerating(sdk::ScrollView*) { tryEndClosing(); }

void GalleryTab::tryEndClosing() {
  if (closing_) {
    // Cleared before the gallery is told, so that a scroll callback during the closing cannot also
    // report a cancel.
    closing_ = false;
    setAlpha(0);
    if (auto owner = gallery()) owner->endClosing(this);
    return;
  }
  // A card let go short of the threshold returns to rest, and the title hidden when the drag began
  // comes back.
  scrollView_->setContentOffset(sdk::CGPointZero);
  if (auto owner = gallery()) owner->setTitleLabelHidden(false);
}
