/*
 * Uses the highlight as the press state: a touch's start sets it, a move or cancel clears it, and
 * the end opens the selection only if it is still set.
 */
#include "news/view/news_tile.h"

#include "news/view/news_view.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/scroll_view.h"

namespace {

// The next tile handle; 0 means "no image" to the engine, so the count starts at 1.
int64_t g_nextTag = 1;

}  // namespace

NewsTile::NewsTile(std::shared_ptr<sdk::Image> image, std::string title, std::weak_ptr<NewsView> news)
    : sdk::ImageView(std::move(image)), title_(std::move(title)), news_(std::move(news)) {
  // The first tile takes 1 and leaves the counter at 2, which peekNextTag then returns.
  setTag(g_nextTag++);
  // Image views ignore touches by default, so without this the handlers below would not run.
  setUserInteractionEnabled(true);
  setExclusiveTouch(true);
  setIsAccessibilityElement(true);
  setAccessibilityLabel(title_);
}

int64_t NewsTile::peekNextTag() { return g_nextTag; }

void NewsTile::setHighlighted(bool highlighted) {
  sdk::ImageView::setHighlighted(highlighted);
  // Clearing a tile that was never highlighted, as NewsView::freeData may do, makes no overlay.
  if (highlighted && !highlight_) {
    highlight_ = std::make_shared<sdk::View>(bounds());
    highlight_->setBackgroundColor(sdk::Color::colorWithWhiteAlpha(0.53, 0.24));
    addSubview(highlight_);
  }
  if (highlight_) highlight_->setHidden(!highlighted);
}

void NewsTile::touchesBegan(const sdk::TouchSet& touches, sdk::Event* event) {
  // A finger that lands while the feed is dragged belongs to the drag: no highlight.
  std::shared_ptr<NewsView> news = news_.lock();
  if (news && news->scrollView() && news->scrollView()->isDragging()) return;
  sdk::ImageView::touchesBegan(touches, event);
  setHighlighted(true);
}

void NewsTile::touchesMoved(const sdk::TouchSet& touches, sdk::Event* event) {
  sdk::ImageView::touchesMoved(touches, event);
  setHighlighted(false);
}

void NewsTile::touchesEnded(const sdk::TouchSet& touches, sdk::Event* event) {
  sdk::ImageView::touchesEnded(touches, event);
  // A touch that began during a drag never set the highlight, so it stops here too; the empty
  // check guards front() below.
  if (!isHighlighted() || touches.empty()) return;
  if (std::shared_ptr<NewsView> news = news_.lock()) news->showSelection(this, touches.front().get());
}

void NewsTile::touchesCancelled(const sdk::TouchSet& touches, sdk::Event* event) {
  sdk::ImageView::touchesCancelled(touches, event);
  setHighlighted(false);
}
