/*
 * Lays tab cards along a horizontal scroll view and tilts each one by its distance from the scroll
 * position, counted in steps of kCardStep. Scrolling picks the nearest card as current and
 * recomputes the transforms; layout goes the other way and derives the offset from the current
 * card. Two flags keep these paths apart: ignoreScrollEvents_ while the code itself resizes or
 * moves the scroll view, ignoreTitleUpdate_ while a released scroll settles on its target.
 * Galleries are made through initWithIncognito, since init needs a shared owner.
 */
#include "tabs/gallery/tab_gallery.h"

#include <algorithm>
#include <cmath>

#include "sdk/uikit/application.h"
#include "sdk/uikit/color.h"
#include "services/shell/notification.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/themes/skin.h"

namespace {

// The card's tilt about the vertical axis, its perspective, and its depth as a thumbnail
// and at full size.
constexpr double kTilt = 0.43633232;  // 25 degrees
// With m34 at -1/500 a card at depth z is drawn at 1 / (1 - z / 500) of its size: about 0.83 at
// the thumbnail depth, 0.88 at the full one.
constexpr double kPerspective = -0.002;
constexpr double kThumbnailDepth = -100;
constexpr double kFullDepth = -70;
// Every card moves right by this much when the gallery holds more than one.
constexpr double kManyCardsShift = 25;
constexpr double kParallaxTilt = 0.17453292;  // 10 degrees
constexpr double kParallaxShift = 10;

}  // namespace

std::shared_ptr<TabGallery> TabGallery::initWithIncognito(bool incognito) {
  auto gallery = std::make_shared<TabGallery>();
  // Set before init, which chooses the accessibility identifier from it. init cannot move into the
  // constructor, because shared_from_this works only once a shared_ptr owns the object.
  gallery->setIncognito(incognito);
  gallery->init();
  return gallery;
}

TabGallery::TabGallery() : TabContainer(sdk::CGRectZero) {}

TabGallery::~TabGallery() {
  Notification::removeObserver(this);
  if (queueProcessingTimer_) queueProcessingTimer_->invalidate();
}

void TabGallery::init() {
  titleLabel_ = std::make_shared<sdk::Label>();
  titleLabel_->setTextColor(sdk::Color::lightGrayColor());
  titleLabel_->setBackgroundColor(sdk::Color::clearColor());
  titleLabel_->setTextAlignment(sdk::TextAlignment::Center);
  titleLabel_->setFont(FontZarvo::openSansWithSize(12));
  titleLabel_->setAccessibilityIdentifier("tab_title");
  addSubview(titleLabel_);

  scrollView_ = std::make_shared<sdk::ScrollView>();
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setShowsVerticalScrollIndicator(false);
  scrollView_->setDirectionalLockEnabled(true);
  scrollView_->setDecelerationRate(sdk::ScrollViewDecelerationRateFast);
  scrollView_->setClipsToBounds(false);
  scrollView_->setFrame(bounds());
  scrollView_->setDelegate(std::static_pointer_cast<TabGallery>(shared_from_this()));
  addSubview(scrollView_);

  bottomBar_ = GalleryBottomBar::initWithGallery(std::static_pointer_cast<TabGallery>(shared_from_this()));
  bottomBar_->updateIcons();
  bottomBar_->setAlpha(0);
  addSubview(bottomBar_);

  setBackgroundColor(sdk::Color::blackColor());
  setAccessibilityIdentifier(isIncognito() ? "tab_gallery_private" : "tab_gallery");

  tapRecognizer_ = std::make_shared<sdk::TapGestureRecognizer>();
  // The gallery owns the recognizer, so a strong pointer in its block would form a cycle and the
  // destructor would not run.
  std::weak_ptr<TabGallery> weak = std::static_pointer_cast<TabGallery>(shared_from_this());
  tapRecognizer_->addTarget(this, [weak](sdk::GestureRecognizer* recognizer) {
    if (auto self = weak.lock()) self->onTap(recognizer);
  });
  tapRecognizer_->setEnabled(false);
  addGestureRecognizer(tapRecognizer_);

  Notification::addObserver(
      this,
      [weak](const sdk::Notification&) {
        if (auto self = weak.lock()) self->didReceiveMemoryWarning();
      },
      sdk::kApplicationDidReceiveMemoryWarningNotification);
  Notification::addObserver(
      this,
      [weak](const sdk::Notification&) {
        if (auto self = weak.lock()) self->didReceiveHeavyMemoryWarning();
      },
      ZARVO_kNotificationDidReceiveHeavyMemoryWarning);

  // Deletes snapshot files at the top of the temporary folder, so init has to come before this
  // gallery's cards write theirs.
  GalleryTab::cleanUpTabTempImages();
}

// Makes a card that knows its gallery and sits at the viewport's centre, but puts it neither in
// the store nor in the scroll view. Without a browser the result is null.
std::shared_ptr<Tab> TabGallery::newTabWithBrowser(std::shared_ptr<TabContentHost> browser) {
  if (!browser) return nullptr;
  auto card = GalleryTab::create(TabHosts::rootBounds(), std::move(browser));
  card->setGallery(std::static_pointer_cast<TabGallery>(shared_from_this()));
  setTabCenter(*card);
  return card;
}

// A new tab goes right after the current one: with the current at 1 it gets 2.
size_t TabGallery::newTabIndex() const { return tabStore()->empty() ? 0 : currentTabIndex() + 1; }

std::shared_ptr<GalleryTab> TabGallery::cardAt(size_t index) const {
  const TabList& list = *tabStore();
  return index < list.size() ? std::dynamic_pointer_cast<GalleryTab>(list[index]) : nullptr;
}

size_t TabGallery::currentTabIndex() const {
  const size_t count = tabStore()->size();
  // A current tab that is unset or has left the store counts as the last one: index 3 of four
  // tabs.
  std::optional<size_t> index = currentTab_ ? indexOfTab(currentTab_.get()) : std::nullopt;
  // An empty gallery rests at the first position.
  return index ? *index : (count == 0 ? 0 : count - 1);
}

std::vector<std::shared_ptr<GalleryTab>> TabGallery::cards() const {
  std::vector<std::shared_ptr<GalleryTab>> found;
  for (const std::shared_ptr<Tab>& tab : *tabStore())
    if (auto card = std::dynamic_pointer_cast<GalleryTab>(tab)) found.push_back(std::move(card));
  return found;
}

std::string TabGallery::titleOf(const GalleryTab* tab) const { return tab ? tab->browser()->title() : ""; }

bool TabGallery::rootLandscape() const {
  TabRootView* root = TabHosts::rootView();
  return root && root->isLandscape();
}

// Adds only the view. The content width is computed from the store's count, so it has room for
// this card only if the store already holds it.
void TabGallery::insertTab(const std::shared_ptr<GalleryTab>& tab, size_t index) {
  if (!tab) return;
  tab->setGallery(std::static_pointer_cast<TabGallery>(shared_from_this()));
  // Resizing the content can move the offset and report a scroll, which would replace the current
  // tab.
  ignoreScrollEvents_ = true;
  updateContentSize();
  ignoreScrollEvents_ = false;
  scrollView_->insertSubviewAtIndex(tab, std::min(index, scrollView_->subviews().size()));
}

void TabGallery::setCurrentTab(std::shared_ptr<GalleryTab> tab) {
  currentTab_ = std::move(tab);
  // A hidden or fading label is left alone; setTitleLabelHidden fetches the text when it shows the
  // label again.
  if (titleLabel_->alpha() == 1 && !ignoreTitleUpdate_) titleLabel_->setText(titleOf(currentTab_.get()));
}

// --- The card formula ---

void TabGallery::setTransformToTabByIndex(size_t index, double spread, GalleryTab& tab, double position, bool scale) {
  const bool landscape = rootLandscape();
  // Signed distance in cards from the scroll position: card 3 at position 1.5 gives 1.5, and cards
  // to the left are negative.
  const double e = double(index) - position;
  const double f = std::max(e, 0.0);
  // A logistic step pushes cards right of the position further right. For f of 0, 1 and 2, s is
  // about 0.05, 0.5 and 0.95, so the push is about 4, 40 and 76 points. From 3 on k stays at -6,
  // and the curve has no jump there.
  const double k = f > 3 ? -6 : 3 - 3 * f;
  const float s = float(1 / (1 + std::exp(k)));
  const double b = tabStore()->size() > 1 ? kManyCardsShift : 0;
  const double tx = b + 2 * spread * e + 80 * double(s);
  double ty = 0, tz = kFullDepth;
  if (scale) {
    tab.scaleToThumbnailSize();
    const double height = tab.bounds().size.height;
    // A portrait card 568 points high moves down by 113.6, a landscape one 320 high by 80, each
    // less its yError.
    ty = (landscape ? height * 0.25 : height / 5) - tab.yError();
    tz = kThumbnailDepth;
  }
  sdk::CATransform3D transform = sdk::CATransform3DIdentity;
  // The perspective has to be in the matrix before the concatenations. Concat applies its first
  // argument first, so the card turns about its own axis, then moves, then is projected; turning
  // after the move would swing it sideways around the centre.
  transform.m34 = kPerspective;
  transform = sdk::CATransform3DConcat(sdk::CATransform3DMakeTranslation(tx, ty, tz), transform);
  transform = sdk::CATransform3DConcat(sdk::CATransform3DMakeRotation(kTilt, 0, 1, 0), transform);
  tab.layer()->setTransform(transform);
  // Darkness grows by a third per card on either side and is full from three cards away.
  tab.setDarkGradientAlpha(std::fabs(e) < 3 ? std::fabs(e) / 3 : 1);
  tab.setParallaxEffect(parallaxEffect());
  enqueueSnapshotWork(std::static_pointer_cast<GalleryTab>(tab.sharedTab()), index, position);
}

// Takes the step before the spread, unlike the overload above, whose second argument is the
// spread. The step divides the offset and must not be zero.
void TabGallery::setTransformToTabByIndex(size_t index, double step, double spread) {
  if (std::shared_ptr<GalleryTab> card = cardAt(index))
    setTransformToTabByIndex(index, spread, *card, scrollView_->contentOffset().x / step, true);
}

void TabGallery::setTabCenter(GalleryTab& tab) {
  const sdk::CGPoint centre = scrollView_->center();
  // Adding the offset cancels the scrolling, so each card's centre stays in the middle of the
  // viewport and its sideways place comes from the transform alone. It must therefore be redone
  // whenever the offset changes.
  tab.setCenter(sdk::CGPointMake(centre.x + scrollView_->contentOffset().x, centre.y));
}

void TabGallery::updateTabs() {
  // Runs at every scroll event: the live list, one cast per card.
  const TabList& list = *tabStore();
  const double position = scrollView_->contentOffset().x / kCardStep;
  const double spread = open_ ? kOpenSpread : kClosedSpread;
  for (size_t i = 0; i < list.size(); ++i) {
    auto* card = dynamic_cast<GalleryTab*>(list[i].get());
    if (!card) continue;
    setTabCenter(*card);
    // A card that is not a thumbnail is recentred but keeps its transform.
    if (card->isThumbnail()) setTransformToTabByIndex(i, spread, *card, position, true);
  }
}

void TabGallery::updateContentSize() {
  const sdk::CGSize size = scrollView_->bounds().size;
  const size_t count = tabStore()->size();
  const double cards = count > 0 ? double(count - 1) : 0;
  // The largest offset is the last card's resting place plus one point: three cards give the
  // viewport's width plus two steps and 1. The extra point keeps the content wider than the
  // viewport even for a single card.
  scrollView_->setContentSize(sdk::CGSizeMake(size.width + kCardStep * cards + 1, size.height));
}

void TabGallery::scrollToCurrentTabAnimated(bool animated) {
  scrollView_->setContentOffset(sdk::CGPointMake(kCardStep * double(currentTabIndex()), scrollView_->contentOffset().y),
                                animated);
}

const std::shared_ptr<sdk::MotionEffect>& TabGallery::parallaxEffect() {
  // Built at the first call and shared by the cards of every gallery, so a change to it would
  // reach them all.
  static const std::shared_ptr<sdk::MotionEffect> group = [] {
    using sdk::InterpolatingMotionEffect;
    using Type = sdk::InterpolatingMotionEffectType;
    // The tilt's extremes are kept as the rotation's angle about the vertical axis.
    auto tilt = std::make_shared<InterpolatingMotionEffect>("layer.transform", Type::TiltAlongHorizontalAxis);
    tilt->setMinimumRelativeValue(-kParallaxTilt);
    tilt->setMaximumRelativeValue(kParallaxTilt);
    auto x = std::make_shared<InterpolatingMotionEffect>("center.x", Type::TiltAlongHorizontalAxis);
    // The minimum is the positive end, so the shift runs against the tilt, from 10 points down to
    // -10.
    x->setMinimumRelativeValue(kParallaxShift);
    x->setMaximumRelativeValue(-kParallaxShift);
    auto y = std::make_shared<InterpolatingMotionEffect>("center.y", Type::TiltAlongVerticalAxis);
    y->setMinimumRelativeValue(kParallaxShift);
    y->setMaximumRelativeValue(-kParallaxShift);
    auto made = std::make_shared<sdk::MotionEffectGroup>();
    made->setMotionEffects({tilt, x, y});
    return std::shared_ptr<sdk::MotionEffect>(made);
  }();
  return group;
}

// --- Layout ---

void TabGallery::layoutSubviews() {
  TabContainer::layoutSubviews();
  if (TabRootView* root = TabHosts::rootView()) root->setNeedsStatusBarAppearanceUpdate();
  const sdk::CGRect frame = this->frame();
  const bool landscape = rootLandscape();
  const double barHeight = Skin::current()->toolbarHeightForLandscape(landscape);
  bottomBar_->setFrame(sdk::CGRectMake(0, frame.size.height - barHeight, frame.size.width, barHeight));
  titleLabel_->setFrame(
      sdk::CGRectMake(10, landscape ? frame.size.height / 20 : frame.size.height * 0.125, frame.size.width - 20, 20));
  const sdk::CGRect root = TabHosts::rootBounds();
  for (const std::shared_ptr<Tab>& tab : tabs()) {
    auto card = std::dynamic_pointer_cast<GalleryTab>(tab);
    if (!card) continue;
    card->updateFrames();
    // The root view's size as bounds: a frame set through the card's tilt would widen it.
    card->setBounds(sdk::CGRectMake(0, 0, root.size.width, root.size.height));
    setTabCenter(*card);
  }
  // A new frame, content size or offset can each report a scroll, and handling one halfway would
  // choose the current tab from a stale offset.
  ignoreScrollEvents_ = true;
  scrollView_->setFrame(bounds());
  updateContentSize();
  scrollView_->setContentOffset(
      sdk::CGPointMake(currentTab_ ? kCardStep * double(currentTabIndex()) : 0, scrollView_->contentOffset().y));
  ignoreScrollEvents_ = false;
  // The scroll events were ignored and the centres set in the loop used the old frame and offset,
  // so the cards are placed again here.
  updateTabs();
}

// --- The scroll model ---

size_t TabGallery::clampedIndex(double offsetX) const {
  const size_t count = tabStore()->size();
  // Rounds to the nearest card and clamps: with three cards, 1.6 steps give 2, 2.7 also give 2,
  // and an overscroll of -0.7 gives 0.
  const double i = std::round(float(offsetX / kCardStep));
  return count == 0 ? 0 : size_t(std::clamp(i, 0.0, double(count - 1)));
}

void TabGallery::scrollViewWillBeginDragging(sdk::ScrollView*) {
  if (!tabStore()->empty()) setTitleLabelHidden(true);
}

void TabGallery::scrollViewDidScroll(sdk::ScrollView* scrollView) {
  if (ignoreScrollEvents_ || tabStore()->empty()) return;
  setCurrentTab(cardAt(clampedIndex(scrollView->contentOffset().x)));
  updateTabs();
}

void TabGallery::scrollViewWillEndDragging(sdk::ScrollView*, sdk::CGPoint, sdk::CGPoint* target) {
  const size_t i = clampedIndex(target->x);
  // An empty gallery keeps its title.
  if (!tabStore()->empty()) titleLabel_->setText(titleOf(cardAt(i).get()));
  // Set before the label is shown, because setTitleLabelHidden would otherwise replace the landing
  // card's title with the current one's. It then holds that title while other cards pass by.
  ignoreTitleUpdate_ = true;
  setTitleLabelHidden(false);
  // Moves the scroll's end onto a card's resting place: a target of 2.3 steps becomes 2.
  target->x = kCardStep * double(i);
  bottomBar_->setUserInteractionEnabled(false);
}

void TabGallery::scrollViewDidEndDragging(sdk::ScrollView*, bool willDecelerate) {
  // A scroll that still runs on is finished by scrollViewDidEndDecelerating, which does the same
  // two steps.
  if (willDecelerate) return;
  bottomBar_->setUserInteractionEnabled(true);
  ignoreTitleUpdate_ = false;
}

void TabGallery::scrollViewDidEndDecelerating(sdk::ScrollView*) {
  bottomBar_->setUserInteractionEnabled(true);
  ignoreTitleUpdate_ = false;
}

// --- The title label ---

void TabGallery::setTitleLabelHidden(bool hidden, bool animated) {
  if (hidden == isTitleLabelHidden()) return;
  // Fetches the title that setCurrentTab skipped while the label was hidden.
  if (!hidden && !ignoreTitleUpdate_) titleLabel_->setText(titleOf(currentTab_.get()));
  if (animated)
    hidden ? zarvo::fadeOut(*titleLabel_) : zarvo::fadeIn(*titleLabel_);
  else
    titleLabel_->setAlpha(hidden ? 0 : 1);
}

// --- Picking a card ---

void TabGallery::onTap(sdk::GestureRecognizer* recognizer) {
  const size_t count = tabStore()->size();
  if (count == 0) return;
  // Cards overlap and higher indexes are inserted further forward, so the search runs from the
  // last card down and the first hit wins.
  executeBlockOnAllTabsFromIndex(
      [this, recognizer](GalleryTab& card) {
        std::optional<size_t> index = indexOfTab(&card);
        return index && tryTapTabAtIndex(*index, recognizer);
      },
      count - 1);
}

void TabGallery::executeBlockOnAllTabsFromIndex(const std::function<bool(GalleryTab&)>& block, size_t start) {
  // Works on a copy, so the block may change the store during the walk. The order is from start
  // down to 0, then upwards from start + 1, until the block returns true: five cards from 2 give
  // 2, 1, 0, 3, 4.
  const TabList list = tabs();
  auto visit = [&](size_t i) {
    auto card = i < list.size() ? std::dynamic_pointer_cast<GalleryTab>(list[i]) : nullptr;
    return card && block(*card);
  };
  // A start past the signed range has no downward run.
  if (start <= size_t(INT64_MAX)) {
    // The signed counter lets the loop end below 0. A start beyond the end begins at the last
    // card.
    for (int64_t i = int64_t(std::min(start, list.size() ? list.size() - 1 : 0)); i >= 0 && !list.empty(); --i)
      if (visit(size_t(i))) return;
  }
  // For the largest size_t, start + 1 wraps to 0, so the whole list is visited upwards.
  for (size_t i = start + 1; i < list.size(); ++i)
    if (visit(i)) return;
}

bool TabGallery::tryTapTabAtIndex(size_t index, sdk::GestureRecognizer* recognizer) {
  std::shared_ptr<GalleryTab> card = cardAt(index);
  if (!card || card->isHidden() || !card->snapshot()) return false;
  // Tests the point in the picture's own coordinates, so a tap beside the picture is passed on to
  // the next card.
  if (!card->snapshot()->pointInside(recognizer->locationInView(card->snapshot().get()), nullptr)) return false;
  switchToTab(card);
  return true;
}
