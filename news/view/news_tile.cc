#include "news/view/news_tile.h"

namespace {

// The next tile handle; 0 means "no image" to the engine, so the count starts at 1.
int64_t g_nextTag = 1;

}  // namespace

NewsTile::NewsTile(std::shared_ptr<sdk::Image> image, std::string title)
    : sdk::ImageView(std::move(image)), title_(std::move(title)) {
  setTag(g_nextTag++);
  setAccessibilityLabel(title_);
}

int64_t NewsTile::peekNextTag() { return g_nextTag; }
