/*
 * Hosts the article pager under a veil and ties it to the tab's history. The data source, the
 * renderer and a width can arrive in any order, so each entry point that may complete the set
 * tries to make the pager. Until it exists, a loaded position waits in two fields and is applied
 * on creation. Events from the pager go up to a weakly held delegate.
 */
#include "news/article/news_article_container_view.h"

#include <typeinfo>

#include "sdk/uikit/color.h"

NewsArticleContainerView::NewsArticleContainerView()
    : sdk::View(sdk::CGRectZero), lockout_(std::make_shared<sdk::View>(sdk::CGRectZero)) {
  lockout_->setBackgroundColor(sdk::Color::blackColor());
  lockout_->setAlpha(kNewsArticleLockoutAlpha);
  lockout_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  // Hidden matches locked_ being false at the start; setLocked acts only on a change, so the two
  // must agree from here on.
  lockout_->setHidden(true);
  addSubview(lockout_);
}

NewsArticleContainerView::~NewsArticleContainerView() = default;

void NewsArticleContainerView::setDataSource(std::shared_ptr<NewsArticleDataSource> dataSource) {
  dataSource_ = std::move(dataSource);
  createPreviewsIfPossible();
}

void NewsArticleContainerView::setRenderer(std::shared_ptr<NewsArticleRenderer> renderer) {
  renderer_ = std::move(renderer);
  createPreviewsIfPossible();
}

void NewsArticleContainerView::setLocked(bool locked) {
  if (locked == locked_) return;
  locked_ = locked;
  lockout_->setHidden(!locked);
  setUserInteractionEnabled(!locked);
}

void NewsArticleContainerView::createPreviewsIfPossible() {
  // A pager already made ends the attempt, so a data source, renderer or feed set later does not
  // reach it through here.
  if (!dataSource_ || !renderer_ || previews_ || bounds().size.width == 0) return;
  previews_ = NewsArticlePreviewsView::create(bounds(), contentInset_, dataSource_, renderer_, feed_);
  // shared_from_this needs a shared owner, so the pager cannot be made in the constructor. The
  // weak pointer avoids a cycle, as the container owns the pager.
  previews_->setDelegate(std::weak_ptr<NewsArticlePreviewsViewDelegate>(
      std::static_pointer_cast<NewsArticleContainerView>(shared_from_this())));
  previews_->setArticleIndex(loadArticleIndex_);
  previews_->setArticlePage(loadArticlePage_);
  addSubview(previews_);
  // The pager was just added on top of the veil, which must cover it when the container is locked.
  bringSubviewToFront(lockout_.get());
}

void NewsArticleContainerView::layoutSubviews() {
  sdk::View::layoutSubviews();
  createPreviewsIfPossible();
  if (!previews_) return;
  previews_->setFrame(bounds());
  previews_->setContentInset(contentInset_);
}

void NewsArticleContainerView::didChangeCurrentArticleIndex(uint32_t index) {
  if (std::shared_ptr<NewsArticleContainerViewDelegate> delegate = delegate_.lock())
    delegate->didChangeCurrentArticleIndex(index);
}

void NewsArticleContainerView::showFullArticle(uint32_t index) {
  if (std::shared_ptr<NewsArticleContainerViewDelegate> delegate = delegate_.lock()) delegate->showFullArticle(index);
}

bool NewsArticleContainerView::loadPoint(const std::shared_ptr<zarvo::HistoryPoint>& given) {
  auto point = std::dynamic_pointer_cast<NuvexHistoryPoint>(given);
  // Refused before anything changes, so a locked container stays locked.
  if (!point) return false;
  createPreviewsIfPossible();
  if (previews_) {
    previews_->setArticleIndex(point->index());
    previews_->setArticlePage(point->page());
  } else {
    // With index 3 and page 2 given before the first layout, the pager opens there once it is
    // made.
    loadArticleIndex_ = point->index();
    loadArticlePage_ = point->page();
  }
  setLocked(false);
  return true;
}

void NewsArticleContainerView::savePoint(const std::shared_ptr<zarvo::HistoryPoint>& given, zarvo::HistorySaveReason) {
  auto point = std::dynamic_pointer_cast<NuvexHistoryPoint>(given);
  if (!point) return;
  createPreviewsIfPossible();
  point->setIndex(previews_ ? previews_->articleIndex() : 0);
  point->setPage(previews_ ? previews_->articlePage() : 0);
}

std::shared_ptr<zarvo::HistoryPoint> NewsArticleContainerView::allocHistoryPoint() {
  // If the delegate is gone, the point simply gets an empty title source.
  return std::make_shared<NuvexHistoryPoint>(std::weak_ptr<NuvexArticleTitleSource>(delegate_.lock()));
}

bool NewsArticleContainerView::nativeHistoryPoint(const std::shared_ptr<zarvo::HistoryPoint>& point) {
  // The exact type is compared, so a subclass is not native, although loadPoint would accept it.
  return point && typeid(*point) == typeid(NuvexHistoryPoint);
}

std::shared_ptr<zarvo::HistoryPoint> NewsArticleContainerView::convertHistoryPoint(
    const std::shared_ptr<zarvo::HistoryPoint>& point) {
  std::shared_ptr<zarvo::HistoryPoint> converted = allocHistoryPoint();
  // A null point yields a fresh, unfilled one rather than null.
  if (point) converted->initWithPoint(*point);
  return converted;
}

sdk::CGRect NewsArticleContainerView::captureRect() {
  sdk::CGRect b = bounds();
  // With bounds of 320 by 480 at the origin and insets of 20 above and 44 below, the result starts
  // at y 20 and is 416 high.
  return sdk::CGRectMake(b.origin.x, b.origin.y + contentInset_.top, b.size.width,
                         b.size.height - contentInset_.top - contentInset_.bottom);
}
