// NewsTile: the image view that shows one article box of the news feed, the picture the
// engine's tile program drew, with the article's title (spoken as the tile's label, a
// link). It belongs to the news view that made it (held weakly): a touch highlights it
// unless that view's feed is being dragged; the touch ending on a still highlighted tile
// opens the article in that view (NewsView::showSelection); moving or a cancelled touch
// takes the highlight away. Its
// tag is the tile handle the news engine knows it by: counted from 1 by one counter for
// the whole process, never reused, so that a handle of a tile that is gone never names a
// newer one.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sdk/uikit/image_view.h"

class NewsView;

class NewsTile : public sdk::ImageView {
 public:
  // Sized to the image (its pixels divided by its scale), with the next tag, in the feed of
  // `news`.
  NewsTile(std::shared_ptr<sdk::Image> image, std::string title, std::weak_ptr<NewsView> news);

  const char* className() const override { return "NewsTile"; }
  const std::string& title() const { return title_; }
  // The view whose feed holds the tile; null once it is gone.
  std::shared_ptr<NewsView> news() const { return news_.lock(); }

  // On: a light overlay over the picture, made on first use; off: hidden.
  void setHighlighted(bool highlighted);
  // The overlay; null before the first highlight.
  sdk::View* highlightView() const { return highlight_.get(); }

  void touchesBegan(const sdk::TouchSet& touches, sdk::Event* event) override;
  void touchesMoved(const sdk::TouchSet& touches, sdk::Event* event) override;
  void touchesEnded(const sdk::TouchSet& touches, sdk::Event* event) override;
  void touchesCancelled(const sdk::TouchSet& touches, sdk::Event* event) override;

  // The tag the next tile will get.
  static int64_t peekNextTag();

 private:
  std::string title_;
  std::weak_ptr<NewsView> news_;
  std::shared_ptr<sdk::View> highlight_;
};
