/*
 * Keeps a column of page views in step with an article whose page count may become known only when
 * a page arrives. Setting an article, learning a new count and changing size all lead to
 * syncPages, which sizes the column, requests every page and lets the completion hand each handle
 * to its view. From then on the handle reports new pictures and removal straight to the view, its
 * delegate. The page on screen is always derived from the scroll offset, so code that moves the
 * offset or the height must deal with the old page first. Scroll callbacks hide the spinner during
 * movement and drive the transition.
 */
#include "news/article/news_article_pages_cell.h"

#include <algorithm>
#include <cmath>

#include "news/article/news_article_container_view.h"
#include "sdk/uikit/activity_indicator_view.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/layer.h"

namespace {

// How far behind the page on screen the next one starts: the share of the cell's height it
// is lifted by, its depth, how much smaller it is and how dim.
constexpr double kStackLift = -0.95;
constexpr double kStackDepth = -300;
constexpr double kStackShrink = -0.05;
constexpr double kStackAlpha = 0.8;

}  // namespace

sdk::CATransform3D NewsArticlePageStackTransform(double progress, double height) {
  double behind = 1 - progress;
  double scale = 1 + behind * kStackShrink;
  // The scale applies before the translation, so the lift isn't shrunk. With height 600 and
  // progress 0.5 the page moves by (0, -285, -150) at scale 0.975. Its frame would then lie 300
  // below the top of the screen area, so it appears only about 15 below it.
  return sdk::CATransform3DScale(sdk::CATransform3DMakeTranslation(0, behind * height * kStackLift, behind * kStackDepth),
                                 scale, scale, scale);
}

double NewsArticlePageStackAlpha(double progress) { return kStackAlpha + (1 - kStackAlpha) * progress; }

// ---- PageView ----

PageView::PageView(const sdk::CGRect& frame) : sdk::ImageView(frame) {
  setBackgroundColor(sdk::Color::whiteColor());
}

PageView::~PageView() {
  if (page_) page_->setDelegate({});
}

void PageView::setPage(std::shared_ptr<NewsArticlePage> page) {
  // The old handle is released as delegate before the new one is attached. In this order, setting
  // the same page again ends with the view still attached.
  if (page_) page_->setDelegate({});
  page_ = std::move(page);
  // shared_from_this needs a shared_ptr owner, so a page can't be set from the constructor or on a
  // view held any other way.
  if (page_)
    page_->setDelegate(
        std::weak_ptr<NewsArticlePageDelegate>(std::static_pointer_cast<PageView>(shared_from_this())));
  setImage(page_ ? page_->image() : nullptr);

  std::shared_ptr<NewsArticleFullButton> link = page_ ? page_->fullButton() : nullptr;
  if (link) {
    if (!fullButton_) {
      fullButton_ = sdk::Button::buttonWithType(sdk::ButtonType::System);
      // The view owns the button and the button keeps the action, so a strong pointer here would
      // form a cycle and neither would be freed.
      std::weak_ptr<sdk::View> weak = weak_from_this();
      fullButton_->addTarget(
          this,
          [weak](sdk::Control*) {
            if (auto view = std::static_pointer_cast<PageView>(weak.lock())) view->readFull();
          },
          sdk::ControlEventTouchUpInside);
      addSubview(fullButton_);
      setUserInteractionEnabled(true);
    }
    fullButton_->setContentHorizontalAlignment(link->alignment < 0.5   ? sdk::ControlContentHorizontalAlignment::Left
                                               : link->alignment > 0.5 ? sdk::ControlContentHorizontalAlignment::Right
                                                                       : sdk::ControlContentHorizontalAlignment::Center);
    fullButton_->setTitleForState(link->title, sdk::ControlStateNormal);
    fullButton_->setFrame(link->bounds);
  } else {
    if (fullButton_) {
      fullButton_->removeFromSuperview();
      fullButton_ = nullptr;
    }
    // Without a link the view takes no touches.
    setUserInteractionEnabled(false);
  }

  // Visibility counts as much as the picture: a hidden page never spins, while a visible view
  // without any handle does.
  if (!image() && visible_) {
    if (!activity_) {
      activity_ = std::make_shared<sdk::ActivityIndicatorView>(sdk::ActivityIndicatorViewStyle::Gray);
      sdk::CGRect b = bounds();
      activity_->setCenter(sdk::CGPointMake(b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2));
      activity_->startAnimating();
      addSubview(activity_);
    }
  } else if (activity_) {
    activity_->stopAnimating();
    activity_->removeFromSuperview();
    activity_ = nullptr;
  }
}

void PageView::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  // Running setPage again with the same handle adds or removes the spinner for the new visibility.
  setPage(page_);
}

void PageView::newImage(const std::shared_ptr<NewsArticlePage>& page) {
  // Only the handle held now counts; a notice about a page this view has since replaced is
  // ignored.
  if (page && page == page_) setPage(page_);
}

void PageView::removed(const std::shared_ptr<NewsArticlePage>& page) {
  if (page && page == page_) setPage(nullptr);
}

void PageView::readFull() {
  if (!page_) return;
  for (sdk::View* view = superview(); view; view = view->superview())
    if (auto* container = dynamic_cast<NewsArticleContainerView*>(view)) {
      container->showFullArticle(page_->articleIndex());
      return;
    }
}

// ---- NewsArticlePagesCell ----

std::shared_ptr<NewsArticlePagesCell> NewsArticlePagesCell::create(const sdk::CGRect& frame) {
  auto cell = std::make_shared<NewsArticlePagesCell>(frame);
  // The delegate is set here because a weak pointer to the cell doesn't exist until make_shared
  // has returned.
  cell->scrollView_->setDelegate(std::weak_ptr<sdk::ScrollViewDelegate>(cell));
  return cell;
}

NewsArticlePagesCell::NewsArticlePagesCell(const sdk::CGRect& frame)
    : sdk::CollectionViewCell(frame), scrollView_(std::make_shared<sdk::ScrollView>(contentView()->bounds())) {
  scrollView_->setPagingEnabled(true);
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setShowsVerticalScrollIndicator(false);
  contentView()->addSubview(scrollView_);
  // With no article yet this makes one blank page and never reaches weakSelf, which would fail
  // inside a constructor.
  syncPages(0);
}

NewsArticlePagesCell::~NewsArticlePagesCell() = default;

std::weak_ptr<NewsArticlePagesCell> NewsArticlePagesCell::weakSelf() {
  return std::static_pointer_cast<NewsArticlePagesCell>(shared_from_this());
}

uint32_t NewsArticlePagesCell::page() const {
  double height = scrollView_->bounds().size.height;
  double y = scrollView_->contentOffset().y;
  if (height <= 0 || y <= 0) return 0;
  // At height 600 an offset of 900 gives 1.5, hence page 1: the upper of two partly shown pages
  // counts as current.
  return uint32_t(y / height);
}

PageView* NewsArticlePagesCell::currentPage() const {
  uint32_t at = page();
  return at < pages_.size() ? pages_[at].get() : nullptr;
}

void NewsArticlePagesCell::setArticle(std::shared_ptr<NewsArticle> article) {
  // An equal index skips the synchronisation, and setRepository doesn't start one, so the
  // repository has to be set before the article for its pages to be requested.
  if (article && article_ && article->index() == article_->index()) return;
  article_ = std::move(article);
  syncPages(0);
}

void NewsArticlePagesCell::setPage(uint32_t page) {
  // The old page is hidden before the offset moves, since currentPage finds the new one
  // afterwards.
  if (PageView* current = currentPage()) current->setVisible(false);
  scrollView_->setContentOffset(sdk::CGPointMake(0, page * scrollView_->bounds().size.height));
  if (PageView* current = currentPage()) current->setVisible(visible_);
}

void NewsArticlePagesCell::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  // A page still gliding stays hidden; scrollViewDidEndDecelerating shows it once it rests.
  if (PageView* current = currentPage()) current->setVisible(visible_ && !scrollView_->isDecelerating());
}

void NewsArticlePagesCell::updatePageCount(uint32_t count) {
  // Stopping at an equal count ends the cycle of synchronising, receiving pages and synchronising
  // again.
  if (!article_ || article_->pageCount() == count) return;
  article_->setPageCount(count);
  syncPages(0);
}

void NewsArticlePagesCell::syncPages(uint32_t page) {
  if (inSync_) {
    delayedSync_ = true;
    return;
  }
  inSync_ = true;
  // At least one page also keeps count - 1 below from wrapping around at zero.
  size_t count = std::max<uint32_t>(article_ ? article_->pageCount() : 0, 1);
  sdk::CGSize size = scrollView_->bounds().size;
  sdk::CGSize pageSize = bounds().size;
  size_t existing = pages_.size();
  for (size_t k = 0; k < count; ++k) {
    bool made = k >= existing;
    std::shared_ptr<PageView> view = made ? std::make_shared<PageView>() : pages_[k];
    if (article_) {
      // The completion may run after the cell or the view is gone, so it holds both weakly.
      std::weak_ptr<NewsArticlePagesCell> weakCell = weakSelf();
      std::weak_ptr<PageView> weakView = view;
      auto completion = [weakCell, weakView](const std::shared_ptr<NewsArticlePage>& handle) {
        std::shared_ptr<NewsArticlePagesCell> cell = weakCell.lock();
        std::shared_ptr<PageView> shown = weakView.lock();
        // A late page of the article the cell showed before is not this article's.
        if (!cell || !shown || !handle || !cell->article_ ||
            int64_t(handle->articleIndex()) != int64_t(cell->article_->index()))
          return;
        shown->setPage(handle);
        // A page answered from the cache inside the request is an older render: its count
        // is taken only while the article's is unknown. Else two pages that disagree (one
        // rendered before the article changed, one after) would restart each other's
        // synchronisation for ever.
        if (cell->requesting_ && cell->article_->pageCount() != 0) return;
        cell->updatePageCount(handle->pageCount());
      };
      requesting_ = true;
      bool answered =
          repository_ && repository_->requestArticlePage(uint32_t(k), uint32_t(article_->index()), pageSize, completion);
      requesting_ = false;
      // Say the count is unknown and page 0 is answered inside the request with a count of 5. The
      // completion stores 5 and calls syncPages, which only sets delayedSync_. Here the pass
      // starts over with count 5 and its own target page, and the outer pass must return, as its
      // count is outdated.
      if (answered && delayedSync_) {
        inSync_ = false;
        delayedSync_ = false;
        syncPages(page);
        return;
      }
      // A reused view would otherwise keep showing its former page until the answer comes; a new
      // view has nothing to clear.
      if (!answered && !made) view->setPage(nullptr);
    } else {
      view->setPage(nullptr);
    }
    view->setFrame(sdk::CGRectMake(0, double(k) * size.height, size.width, size.height));
    // A new view is listed only after its request, so a restart above leaves pages_ as it was.
    if (made) {
      pages_.push_back(view);
      scrollView_->addSubview(view);
    }
  }
  // Surplus views go from the back, so the index of each remaining view still equals its page
  // number.
  while (pages_.size() > count) {
    std::shared_ptr<PageView> gone = pages_.back();
    gone->setImage(nullptr);
    gone->removeFromSuperview();
    pages_.pop_back();
  }
  // A target past the end lands on the last page: page 4 of 3 gives an offset of twice the height.
  scrollView_->setContentOffset(sdk::CGPointMake(0, size.height * std::min<double>(page, double(count - 1))));
  scrollView_->setContentSize(sdk::CGSizeMake(size.width, size.height * double(count)));
  inSync_ = false;
}

void NewsArticlePagesCell::prepareForReuse() {
  setArticle(nullptr);
  // Only the one blank view is left by now; a transition may have left it dimmed.
  for (const std::shared_ptr<PageView>& view : pages_) view->setAlpha(1.0);
  sdk::CollectionViewCell::prepareForReuse();
}

void NewsArticlePagesCell::layoutSubviews() {
  sdk::CollectionViewCell::layoutSubviews();
  sdk::CGRect content = contentView()->bounds();
  if (scrollView_->bounds().size == content.size) return;
  // The page is read before the frame changes because it depends on the height. An offset of 1200
  // is page 2 at height 600, but would read as page 1 at height 800.
  uint32_t shown = page();
  scrollView_->setFrame(content);
  syncPages(shown);
}

void NewsArticlePagesCell::scrollViewWillBeginDragging(sdk::ScrollView*) {
  // Hiding takes the spinner away while the page moves; the end of the drag or of the deceleration
  // brings it back if still needed.
  if (PageView* current = currentPage()) current->setVisible(false);
}

// A drag let go at rest ends without a deceleration: the page shows again now.
void NewsArticlePagesCell::scrollViewDidEndDragging(sdk::ScrollView*, bool willDecelerate) {
  if (willDecelerate) return;
  if (PageView* current = currentPage()) current->setVisible(visible_);
}

void NewsArticlePagesCell::scrollViewDidEndDecelerating(sdk::ScrollView*) {
  if (PageView* current = currentPage()) current->setVisible(visible_);
}

void NewsArticlePagesCell::scrollViewDidScroll(sdk::ScrollView* scrollView) {
  double height = scrollView->bounds().size.height;
  if (height <= 0) return;
  double x = scrollView->contentOffset().y / height;
  double lower = std::floor(x);
  double upper = std::ceil(x);
  // At offset 750 and height 600, x is 1.25, so page 2 comes in at progress 0.25. Exactly on a
  // page, floor and ceil agree and progress is 1, which puts that page fully in place.
  double progress = 1 - (upper - x);
  PageView* to = nullptr;
  if (progress == 1) {
    if (lower >= 0 && lower < double(pages_.size())) to = pages_[size_t(lower)].get();
  } else if (upper >= 0 && upper < double(pages_.size())) {
    to = pages_[size_t(upper)].get();
  }
  setUpTransition(to, progress);
}

void NewsArticlePagesCell::setUpTransition(PageView* to, double progress) {
  // The page going away (the one at `lower`) keeps its place: only the incoming one moves.
  if (to) {
    to->layer()->setTransform(NewsArticlePageStackTransform(progress, bounds().size.height));
    to->setAlpha(NewsArticlePageStackAlpha(progress));
  }
  scrollView_->setBackgroundColor(sdk::Color::grayColor());
}
