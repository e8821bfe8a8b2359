/*
 * Turns the sideways offset of a collection view into a current article and keeps the cells, the
 * layout, the page repository and the delegate in step with it. A change of article goes through
 * changeArticleIndex, which setArticleIndex calls for the program and updateArticleIndex after a
 * swipe, a first layout or a first insertion. Changes to the article list run inside a batch
 * update, where the list, the repository and the items change together. The renderer calls back
 * for priorities, which follow the offset and so shift during a swipe. A pager has to be made with
 * create, since that is where the delegates are connected.
 */
#include "news/article/news_article_previews_view.h"

#include <cstdlib>
#include <vector>

#include "news/article/news_article_pages_cell.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/device.h"
#include "services/shell/settings.h"
#include "toolkit/categories/timer_zarvo.h"
#include "toolkit/popups/toast.h"

namespace {

// The renderer's priorities: the pages of the article on screen, then the first pages of
// the others, then their further pages; nearer is more urgent within each.
constexpr int kCurrentArticlePriority = 1000000;
// The distance is taken off these values, so the bands stay apart only while articles are at most
// 9000 away: 10000 - 9000 = 1000 is still above the 999 of a further page next door.
constexpr int kFirstPagePriority = 10000;
constexpr int kFurtherPagePriority = 1000;

bool IsTablet() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad; }

// Article indexes serve directly as item numbers, because the extra empty cell comes after the
// articles and shifts none of them.
std::vector<sdk::IndexPath> ItemPaths(const NewsArticleIndexes& indexes) {
  std::vector<sdk::IndexPath> paths;
  paths.reserve(indexes.size());
  for (uint64_t index : indexes) paths.push_back(sdk::IndexPath::indexPathForItemInSection(int64_t(index), 0));
  return paths;
}

}  // namespace

// ---- NewsArticlePreviewLayout ----

void NewsArticlePreviewLayout::prepareForAnimatedBoundsChange(const sdk::CGRect& oldBounds) {
  // The flag holds only between this call and finalizeAnimatedBoundsChange, so items that appear
  // through an ordinary insertion keep the flow layout's own attributes.
  sdk::CollectionViewFlowLayout::prepareForAnimatedBoundsChange(oldBounds);
  animatingBounds_ = true;
}

void NewsArticlePreviewLayout::finalizeAnimatedBoundsChange() {
  sdk::CollectionViewFlowLayout::finalizeAnimatedBoundsChange();
  animatingBounds_ = false;
}

// Gives an appearing item its final size from the start and moves only its origin, so that it
// slides into place and does not stretch.
sdk::LayoutAttributesPtr NewsArticlePreviewLayout::initialLayoutAttributesForAppearingItemAtIndexPath(
    const sdk::IndexPath& path) {
  sdk::LayoutAttributesPtr given = sdk::CollectionViewFlowLayout::initialLayoutAttributesForAppearingItemAtIndexPath(path);
  if (!animatingBounds_ || !given) return given;
  // The change is made on a copy, because the layout may go on using the attributes it handed out.
  sdk::LayoutAttributesPtr attributes = given->copy();
  sdk::CGRect frame = attributes->frame();
  sdk::CGSize size = itemSize();
  // Half the difference in width keeps the item centred: a frame 1024 wide and an item 768 wide
  // move the origin by 128.
  if (IsTablet()) frame.origin.x += (frame.size.width - size.width) / 2;
  // With article 3 current, article 4 starts 500 points further right and article 2 as much
  // further left, while article 3 gets no slide.
  if (path.item() != currentArticleIndex_)
    frame.origin.x += path.item() > currentArticleIndex_ ? kNewsArticleRotationSlide : -kNewsArticleRotationSlide;
  frame.size = size;
  attributes->setFrame(frame);
  return attributes;
}

// The counterpart for an item that goes: it ends with the size the flow layout gives it as an
// appearing item, centred on a tablet, and with no sideways slide. If either set of attributes is
// null, the flow layout's answer stands.
sdk::LayoutAttributesPtr NewsArticlePreviewLayout::finalLayoutAttributesForDisappearingItemAtIndexPath(
    const sdk::IndexPath& path) {
  sdk::LayoutAttributesPtr given = sdk::CollectionViewFlowLayout::finalLayoutAttributesForDisappearingItemAtIndexPath(path);
  if (!animatingBounds_ || !given) return given;
  sdk::LayoutAttributesPtr initial = sdk::CollectionViewFlowLayout::initialLayoutAttributesForAppearingItemAtIndexPath(path);
  if (!initial) return given;
  sdk::LayoutAttributesPtr attributes = given->copy();
  sdk::CGRect frame = attributes->frame();
  sdk::CGRect from = initial->frame();
  if (IsTablet()) frame.origin.x += (frame.size.width - from.size.width) / 2;
  frame.size = from.size;
  attributes->setFrame(frame);
  return attributes;
}

// ---- NewsArticlePreviewsView ----

std::shared_ptr<NewsArticlePreviewsView> NewsArticlePreviewsView::create(
    const sdk::CGRect& frame, const sdk::EdgeInsets& insets, std::shared_ptr<NewsArticleDataSource> dataSource,
    std::shared_ptr<NewsArticleRenderer> renderer, std::weak_ptr<NewsArticleFeed> feed) {
  // The delegates are weak pointers to the pager, which need a shared owner to exist first; the
  // constructor could not make them.
  auto pager = std::make_shared<NewsArticlePreviewsView>(frame, insets, std::move(dataSource), std::move(renderer),
                                                         std::move(feed));
  if (pager->dataSource_) pager->dataSource_->setDelegate(std::weak_ptr<NewsArticleDataSourceDelegate>(pager));
  if (pager->renderer_) pager->renderer_->setDelegate(std::weak_ptr<NewsArticleRendererDelegate>(pager));
  pager->collectionView_->setDataSource(std::weak_ptr<sdk::CollectionViewDataSource>(pager));
  pager->collectionView_->setDelegate(std::weak_ptr<sdk::CollectionViewDelegate>(pager));
  return pager;
}

// Members are initialised in the order of their declaration, so renderer_ is already filled when
// the repository is built from it, and contentInset_ is set before the body asks for itemSize.
NewsArticlePreviewsView::NewsArticlePreviewsView(const sdk::CGRect& frame, const sdk::EdgeInsets& insets,
                                                 std::shared_ptr<NewsArticleDataSource> dataSource,
                                                 std::shared_ptr<NewsArticleRenderer> renderer,
                                                 std::weak_ptr<NewsArticleFeed> feed)
    : sdk::View(frame),
      dataSource_(std::move(dataSource)),
      renderer_(std::move(renderer)),
      layout_(std::make_shared<NewsArticlePreviewLayout>()),
      repository_(std::make_shared<NewsArticlePageRepository>(renderer_, std::move(feed))),
      contentInset_(insets) {
  layout_->setMinimumInteritemSpacing(0);
  layout_->setMinimumLineSpacing(0);
  layout_->setScrollDirection(sdk::CollectionViewScrollDirection::Horizontal);
  layout_->setItemSize(itemSize());
  collectionView_ = std::make_shared<sdk::CollectionView>(bounds(), layout_);
  collectionView_->registerClass(
      [](const sdk::CGRect& cellFrame) -> std::shared_ptr<sdk::CollectionReusableView> {
        return NewsArticlePagesCell::create(cellFrame);
      },
      kNewsArticlePagesCellIdentifier);
  collectionView_->setPagingEnabled(true);
  collectionView_->setBackgroundColor(sdk::Color::whiteColor());
  collectionView_->setShowsHorizontalScrollIndicator(false);
  collectionView_->setShowsVerticalScrollIndicator(false);
  // The insets it is made with are the collection view's at once: scrolling to the first
  // article may come before any later inset and must rest the pages below the bars.
  collectionView_->setContentInset(contentInset_);
  addSubview(collectionView_);
}

NewsArticlePreviewsView::~NewsArticlePreviewsView() {
  *alive_ = false;
  // The timer's block checks alive_ before it touches the pager; invalidating the timer also keeps
  // it from staying scheduled for nothing.
  if (hintTimer_) hintTimer_->invalidate();
}

sdk::CGSize NewsArticlePreviewsView::itemSize() const {
  sdk::CGSize size = bounds().size;
  return sdk::CGSizeMake(size.width - contentInset_.left - contentInset_.right,
                         size.height - contentInset_.top - contentInset_.bottom);
}

void NewsArticlePreviewsView::setContentInset(const sdk::EdgeInsets& inset) {
  // The inset and the item size have to change together: an item size worked out from the old
  // insets would no longer fit the area between the bars.
  contentInset_ = inset;
  collectionView_->setContentInset(inset);
  layout_->setItemSize(itemSize());
}

uint32_t NewsArticlePreviewsView::articleIndex() const {
  double width = collectionView_->bounds().size.width;
  double x = collectionView_->contentOffset().x;
  // A bounce past the left edge gives a negative offset, and before the first layout the width may
  // be 0; both count as article 0.
  if (width <= 0 || x <= 0) return 0;
  // The division rounds down: an offset of 800 over a width of 320 is article 2. At rest on the
  // extra cell the result equals the number of articles.
  return uint32_t(x / width);
}

void NewsArticlePreviewsView::setArticleIndex(uint32_t index) {
  // Setting the current article again does nothing, so it neither scrolls nor calls the delegate.
  if (currentArticleIndex_ >= 0 && currentArticleIndex_ == int64_t(index)) return;
  changeArticleIndex(index);
  if (collectionView_->contentSize().width > 0) {
    scrollToCurrent();
    return;
  }
  // Before the first layout the collection view has no content to scroll over yet.
  std::weak_ptr<bool> alive = alive_;
  // A delay of 0 waits for the next turn of the run loop, by which time the pager may be gone;
  // hence the weak check.
  sdk::RunLoop::main().performAfterDelay(0, [this, alive] {
    if (alive.lock()) scrollToCurrent();
  });
}

// Article 3 at a width of 320 lies at x = 960. The negative y lets the page rest below the top
// inset, not under it.
void NewsArticlePreviewsView::scrollToCurrent() {
  collectionView_->setContentOffset(sdk::CGPointMake(collectionView_->bounds().size.width * double(currentArticleIndex_),
                                                     -collectionView_->contentInset().top));
}

uint32_t NewsArticlePreviewsView::articlePage() const {
  NewsArticlePagesCell* cell = cellForArticleIndex(articleIndex());
  return cell ? cell->page() : 0;
}

void NewsArticlePreviewsView::setArticlePage(uint32_t page) {
  if (NewsArticlePagesCell* cell = cellForArticleIndex(articleIndex())) cell->setPage(page);
}

NewsArticlePagesCell* NewsArticlePreviewsView::cellForArticleIndex(uint32_t index) const {
  // An index equal to the count is let through on purpose: it is the extra cell.
  if (index > articleCount()) return nullptr;
  return dynamic_cast<NewsArticlePagesCell*>(
      collectionView_->cellForItemAtIndexPath(sdk::IndexPath::indexPathForItemInSection(index, 0)));
}

// The old cell is looked up through currentArticleIndex_, so it must be hidden before the new
// index is stored. The delegate hears last and finds the layout, the cells and the repository
// already on the new article.
void NewsArticlePreviewsView::changeArticleIndex(uint32_t index) {
  cancelHint();
  if (currentArticleIndex_ >= 0)
    if (NewsArticlePagesCell* cell = cellForArticleIndex(uint32_t(currentArticleIndex_))) cell->setVisible(false);
  currentArticleIndex_ = index;
  layout_->setCurrentArticleIndex(index);
  if (NewsArticlePagesCell* cell = cellForArticleIndex(index)) cell->setVisible(true);
  repository_->updateCurrentArticleIndex(index, articlePage(), uint32_t(articleCount()), itemSize());
  if (std::shared_ptr<NewsArticlePreviewsViewDelegate> delegate = delegate_.lock())
    delegate->didChangeCurrentArticleIndex(index);
}

void NewsArticlePreviewsView::updateArticleIndex() {
  uint32_t index = articleIndex();
  if (int64_t(index) != currentArticleIndex_) {
    changeArticleIndex(index);
    return;
  }
  // A swipe too short to page sprang back: the article shows again as it was before the
  // drag hid it.
  if (currentArticleIndex_ >= 0)
    if (NewsArticlePagesCell* cell = cellForArticleIndex(index)) cell->setVisible(true);
}

void NewsArticlePreviewsView::layoutSubviews() {
  sdk::View::layoutSubviews();
  // Layout passes that leave the size alone must not touch the offset, or they would pull a swipe
  // back.
  if (collectionView_->frame().size == bounds().size) return;
  layout_->setItemSize(itemSize());
  collectionView_->setFrame(bounds());
  // The current article is kept and the offset follows it. For article 2, going from a width of
  // 320 to 480 takes the offset from 640 to 960; reading the article from the old offset would
  // give 640 / 480, article 1.
  if (currentArticleIndex_ >= 0)
    scrollToCurrent();
  else if (articleCount() > 0)
    updateArticleIndex();
  else
    collectionView_->setContentOffset(sdk::CGPointMake(0, -collectionView_->contentInset().top));
}

// ---- The swipe hint ----

void NewsArticlePreviewsView::didMoveToWindow() {
  if (Settings::getBool(kDisableNuvexSwipeHintKey)) return;
  if (!window()) {
    cancelHint();
    return;
  }
  // Moving straight from one window to another starts the wait again, with a single timer.
  if (hintTimer_) hintTimer_->invalidate();
  std::weak_ptr<bool> alive = alive_;
  hintTimer_ = zarvo::scheduledTimerWithTimeInterval(kNuvexSwipeHintDelay, [this, alive] {
    if (alive.lock()) showHint();
  });
}

void NewsArticlePreviewsView::showHint() {
  hintTimer_ = nullptr;
  // The default is set when the hint shows. A swipe before that only cancels the timer, so the
  // hint can still come another time.
  Settings::setBool(true, kDisableNuvexSwipeHintKey);
  hint_ = zarvo::Toast::toast(kNuvexSwipeHintText);
}

void NewsArticlePreviewsView::cancelHint() {
  // The hint may be waiting or showing, so both are ended; the toast is held weakly and may have
  // closed already.
  if (std::shared_ptr<zarvo::Toast> hint = hint_.lock()) hint->close();
  if (hintTimer_) hintTimer_->invalidate();
  hintTimer_ = nullptr;
}

// ---- The collection view ----

int64_t NewsArticlePreviewsView::collectionViewNumberOfItemsInSection(sdk::CollectionView*, int64_t) {
  // An empty list still has one cell to show.
  return int64_t(articleCount()) + 1;
}

std::shared_ptr<sdk::CollectionViewCell> NewsArticlePreviewsView::collectionViewCellForItemAtIndexPath(
    sdk::CollectionView* collection, const sdk::IndexPath& path) {
  std::shared_ptr<sdk::CollectionViewCell> dequeued =
      collection->dequeueReusableCellWithReuseIdentifier(kNewsArticlePagesCellIdentifier, path);
  auto cell = std::dynamic_pointer_cast<NewsArticlePagesCell>(dequeued);
  if (!cell) return dequeued;
  bool article = path.item() >= 0 && size_t(path.item()) < articleCount();
  // The repository comes before the article, since setting an article makes the cell ask for
  // pages. For the extra item both are null, which clears what a reused cell held.
  cell->setRepository(article ? repository_ : nullptr);
  cell->setArticle(article ? dataSource_->objectAtIndex(size_t(path.item())) : nullptr);
  // A cell that comes back from the pool for the current article shows as current; any
  // other is not, whatever it was for its earlier article.
  cell->setVisible(path.item() == currentArticleIndex_ && !collection->isDragging());
  return cell;
}

void NewsArticlePreviewsView::scrollViewWillBeginDragging(sdk::ScrollView*) {
  // The article is shown as current again by updateArticleIndex once the swipe has come to rest.
  if (currentArticleIndex_ >= 0)
    if (NewsArticlePagesCell* cell = cellForArticleIndex(uint32_t(currentArticleIndex_))) cell->setVisible(false);
}

// A drag released at rest on a page ends there, with no deceleration to wait for.
void NewsArticlePreviewsView::scrollViewDidEndDragging(sdk::ScrollView*, bool willDecelerate) {
  if (!willDecelerate) updateArticleIndex();
}

void NewsArticlePreviewsView::scrollViewDidEndDecelerating(sdk::ScrollView*) { updateArticleIndex(); }

// ---- The article list ----

void NewsArticlePreviewsView::addedIndexes(const NewsArticleIndexes& indexes,
                                           const std::function<void()>& performUpdate) {
  size_t before = 0;
  // The list changes inside the block, so the collection view can compare its counts: three
  // articles added to an empty list take it from 1 item to 4, matching the three inserted paths.
  collectionView_->performBatchUpdates(
      [&] {
        before = articleCount();
        performUpdate();
        repository_->didAddArticles(indexes);
        collectionView_->insertItemsAtIndexPaths(ItemPaths(indexes));
      },
      nullptr);
  // The first articles bring no swipe that would make one current, so it is done here, after the
  // update is complete.
  if (before == 0) updateArticleIndex();
}

void NewsArticlePreviewsView::removedIndexes(const NewsArticleIndexes& indexes,
                                             const std::function<void()>& performUpdate) {
  collectionView_->performBatchUpdates(
      [&] {
        // The list, the repository and the items lose the same indexes in one update; the item
        // count must fall by exactly the number of deleted paths.
        performUpdate();
        repository_->didRemoveArticles(indexes);
        collectionView_->deleteItemsAtIndexPaths(ItemPaths(indexes));
      },
      nullptr);
}

void NewsArticlePreviewsView::updatedIndexes(const NewsArticleIndexes& indexes) {
  // Updated articles keep their places, so no items are inserted or deleted; only their pages are
  // invalidated.
  repository_->invalidate(indexes, itemSize());
}

// ---- The renderer ----

int NewsArticlePreviewsView::priorityForArticlePage(uint32_t page, int32_t article) {
  // Both sides are widened to 64 bits first, since subtracting unsigned numbers would wrap around
  // for an article to the left.
  int64_t distance = std::llabs(int64_t(article) - int64_t(articleIndex()));
  // With page 1 of article 5 on screen, page 3 of that article gets 999998, page 0 of article 7
  // gets 9998 and page 2 of article 6 gets 999.
  if (distance > 0) return int((page == 0 ? kFirstPagePriority : kFurtherPagePriority) - distance);
  return int(kCurrentArticlePriority - std::llabs(int64_t(page) - int64_t(articlePage())));
}
