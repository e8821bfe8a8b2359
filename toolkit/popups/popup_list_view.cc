/*
 * Builds a popup of tappable rows with an optional title line and a placeholder for when it has no
 * rows. Each row measures itself from its image and labels; contentSize() combines these sizes and
 * layoutSubviews() stacks the rows in a scroll view by the same heights. A tap highlights a row,
 * and lifting the finger inside it runs the row's action and then closes the list through the
 * row's weak link. The list must already be held by a shared_ptr when rows are added, and open()
 * does nothing until there is a row or a placeholder.
 */
#include "toolkit/popups/popup_list_view.h"

#include <algorithm>
#include <cmath>

#include "sdk/foundation/dispatch.h"
#include "sdk/uikit/event.h"
#include "toolkit/categories/color_zarvo.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/themes/skin.h"

namespace zarvo {

using sdk::CGFloat;
using sdk::CGRect;
using sdk::CGSize;

namespace {

// What a row's separator and the list's title line are drawn in unless told.
std::shared_ptr<sdk::Color> LineColor() { return sdk::Color::colorWithWhiteAlpha(0.8, 1); }

// The pointer is never deleted, so the colour stays valid for the whole process, with no
// destruction at exit.
const std::shared_ptr<sdk::Color>& PlaceholderTitleColor() {
  static const auto* color = new std::shared_ptr<sdk::Color>(ColorFromRGB(0x7A7A7A));
  return *color;
}
const std::shared_ptr<sdk::Color>& PlaceholderSubtitleColor() {
  static const auto* color = new std::shared_ptr<sdk::Color>(ColorFromRGB(0x7E7E7E));
  return *color;
}

// The width of the label's text on one line in its font.
CGFloat TextWidth(const sdk::Label& label) { return label.sizeThatFits(sdk::CGSizeMake(1e6, 1e6)).width; }

// When the font cannot be had, the label keeps its default one.
std::shared_ptr<sdk::Label> MakeRowLabel(std::shared_ptr<sdk::Color> color, CGFloat fontSize) {
  auto label = std::make_shared<sdk::Label>();
  label->setBackgroundColor(sdk::Color::clearColor());
  label->setTextColor(std::move(color));
  if (auto font = FontZarvo::openSansWithSize(fontSize)) label->setFont(font);
  return label;
}

// Takes the field itself by reference and empties it: a null label is how the getters, the
// measuring and the layout know that there is no text.
void Drop(std::shared_ptr<sdk::Label>& label) {
  if (!label) return;
  label->removeFromSuperview();
  label.reset();
}

}  // namespace

// --- PopupListItem ---

PopupListItem::PopupListItem() : sdk::View(sdk::CGRectMake(0, 0, 0, kPopupListRowUnit)) {
  // A row is read out as one button named by its title; its labels are not elements of their own.
  setIsAccessibilityElement(true);
  setAccessibilityTraits(sdk::AccessibilityTraitButton);
  // Every row owns a line along its top edge; layoutSubviews() hides it for the list's first row.
  separatorView_ = std::make_shared<SeparatorView>(sdk::CGRectZero, LineColor());
  addSubview(separatorView_);
}

PopupListItem::PopupListItem(const std::string& title, std::shared_ptr<sdk::Image> image, std::function<void()> action)
    : PopupListItem() {
  // Must come before setTitle(), which creates the label in this colour.
  textColor_ = sdk::Color::blackColor();
  setTitle(title);
  setImage(std::move(image));
  action_ = std::move(action);
}

std::string PopupListItem::title() const { return titleLabel_ ? titleLabel_->text() : std::string(); }

// The label exists exactly while the title is not empty, so an empty title takes up neither width
// nor gap. A later title makes a new label in the current textColor_.
void PopupListItem::setTitle(const std::string& title) {
  if (title.empty()) {
    Drop(titleLabel_);
    return;
  }
  if (!titleLabel_) {
    titleLabel_ = MakeRowLabel(textColor_, 14);
    addSubview(titleLabel_);
  }
  titleLabel_->setText(title);
}

std::string PopupListItem::subtitle() const { return subtitleLabel_ ? subtitleLabel_->text() : std::string(); }

void PopupListItem::setSubtitle(const std::string& subtitle) {
  if (subtitle.empty()) {
    Drop(subtitleLabel_);
    return;
  }
  if (!subtitleLabel_) {
    subtitleLabel_ = MakeRowLabel(sdk::Color::darkGrayColor(), 13);
    addSubview(subtitleLabel_);
  }
  subtitleLabel_->setText(subtitle);
}

std::shared_ptr<sdk::Image> PopupListItem::image() const { return imageView_ ? imageView_->image() : nullptr; }

// The old image view always goes, even when another image follows; null leaves the row without
// one.
void PopupListItem::setImage(std::shared_ptr<sdk::Image> image) {
  if (imageView_) imageView_->removeFromSuperview();
  imageView_.reset();
  if (!image) return;
  imageView_ = std::make_shared<sdk::ImageView>(std::move(image));
  addSubview(imageView_);
}

void PopupListItem::setTextColor(std::shared_ptr<sdk::Color> color) {
  // Kept as well as applied, for a label that setTitle() may make later.
  textColor_ = std::move(color);
  if (titleLabel_) titleLabel_->setTextColor(textColor_);
}

void PopupListItem::setSeparatorColor(std::shared_ptr<sdk::Color> color) {
  separatorColor_ = std::move(color);
  separatorView_->setColor(separatorColor_);
}

void PopupListItem::setHighlighted(bool highlighted) {
  // Touch moves call this again and again; an unchanged state sets no background.
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  setBackgroundColor(highlighted ? Skin::current()->lightGraySelectionColor() : nullptr);
}

void PopupListItem::performAction() {
  if (action_) action_();
}

// The size offered is ignored: the row keeps its present height and asks for the width it would
// like. The 20 is a margin of 10 at each side, and 10 more separates neighbouring parts. In a row
// 44 high, an image 30 wide counts as 24, so with a title of 80 the width is 20 + 24 + 10 + 80 =
// 134.
CGSize PopupListItem::sizeThatFits(CGSize) const {
  const CGFloat h = bounds().size.height;
  CGFloat width = 20;
  if (imageView_) width += std::min(imageView_->image()->size().width, h - 20);
  if (titleLabel_) width += (imageView_ ? 10 : 0) + TextWidth(*titleLabel_);
  if (subtitleLabel_) width += (imageView_ || titleLabel_ ? 10 : 0) + TextWidth(*subtitleLabel_);
  return sdk::CGSizeMake(width, h);
}

void PopupListItem::layoutSubviews() {
  const CGSize size = bounds().size;
  CGFloat x = 10;
  if (imageView_) {
    const CGSize image = imageView_->image()->size();
    // Height and width are each capped at the row's height less 20, the same cap that
    // sizeThatFits() puts on the width.
    const CGFloat height = std::min(image.height, size.height - 20);
    const CGFloat width = std::min(image.width, size.height - 20);
    imageView_->setFrame(sdk::CGRectMake(10, alignToPixels((size.height - height) * 0.5), width, height));
    alignToPixels(*imageView_);
    // The left margin of 10, the image and a gap of 10: an image 24 wide puts the title at 44.
    x = width + 20;
  }
  if (titleLabel_) {
    const CGFloat text = TextWidth(*titleLabel_);
    // A long title is cut so that 10 stays free at the right edge.
    titleLabel_->setFrame(sdk::CGRectMake(x, 0, std::min(text, size.width - x - 10), size.height));
    alignToPixels(*titleLabel_);
    // Moves on by the full text width even when the title was cut, so a long title squeezes out
    // the subtitle and not the other way round.
    x += text + 10;
  }
  if (subtitleLabel_) {
    const CGFloat width = std::min(TextWidth(*subtitleLabel_), size.width - x - 10);
    subtitleLabel_->setFrame(sdk::CGRectMake(x, 0, width, size.height));
    alignToPixels(*subtitleLabel_);
    // Too narrow a rest is not worth showing. In a row 200 wide without an image, a title of 150
    // moves x to 170, which leaves the subtitle 200 - 170 - 10 = 20, so it is hidden.
    subtitleLabel_->setHidden(width < 50);
  }
  auto list = popup_.lock();
  // The first row has nothing above it to be parted from. A row outside a list keeps its line.
  separatorView_->setHidden(list && !list->items().empty() && list->items().front().get() == this);
  separatorView_->setFrame(sdk::CGRectMake(0, 0, size.width, 1));
}

std::string PopupListItem::accessibilityLabel() const { return title(); }

void PopupListItem::touchesBegan(const sdk::TouchSet& touches, sdk::Event* event) {
  sdk::View::touchesBegan(touches, event);
  // The highlight is also the record that a tap is under way; touchesEnded() acts only while it is
  // set.
  setHighlighted(true);
}

void PopupListItem::touchesMoved(const sdk::TouchSet& touches, sdk::Event* event) {
  sdk::View::touchesMoved(touches, event);
  // Any movement gives the tap up.
  setHighlighted(false);
}

void PopupListItem::touchesCancelled(const sdk::TouchSet& touches, sdk::Event* event) {
  sdk::View::touchesCancelled(touches, event);
  setHighlighted(false);
}

void PopupListItem::touchesEnded(const sdk::TouchSet& touches, sdk::Event* event) {
  sdk::View::touchesEnded(touches, event);
  // A finger that moved has already cleared the highlight, so it runs nothing here, even when it
  // lifts inside the row.
  if (highlighted_ && touches.size() == 1 &&
      sdk::CGRectContainsPoint(bounds(), touches.front()->locationInView(this))) {
    // The action may drop the row: keep it for the closing.
    auto self = shared_from_this();
    performAction();
    // The link is weak, so a list that the action has already let go is simply skipped. The
    // highlight needs no clearing here, because the list's close() clears it on its rows.
    if (auto list = popup_.lock()) list->close();
    return;
  }
  setHighlighted(false);
}

// --- PopupPlaceholderView ---

PopupPlaceholderView::PopupPlaceholderView(const std::string& title, const std::string& subtitle,
                                           std::shared_ptr<sdk::Image> image) {
  titleLabel_ = std::make_shared<sdk::Label>();
  titleLabel_->setText(title);
  if (auto font = FontZarvo::openSansWithSize(17, 2)) titleLabel_->setFont(font);
  titleLabel_->setTextColor(PlaceholderTitleColor());
  subtitleLabel_ = std::make_shared<sdk::Label>();
  subtitleLabel_->setText(subtitle);
  if (auto font = FontZarvo::openSansWithSize(14)) subtitleLabel_->setFont(font);
  subtitleLabel_->setTextColor(PlaceholderSubtitleColor());
  imageView_ = std::make_shared<sdk::ImageView>(std::move(image));
  addSubview(titleLabel_);
  addSubview(subtitleLabel_);
  addSubview(imageView_);
}

// The width offered is returned unchanged; only the height is measured, as the three parts plus
// 100 of free space. An image of 60 with texts of 20 and 18 gives 198.
CGSize PopupPlaceholderView::sizeThatFits(CGSize size) const {
  imageView_->sizeToFit();
  titleLabel_->sizeToFit();
  subtitleLabel_->sizeToFit();
  return sdk::CGSizeMake(size.width, imageView_->frame().size.height + titleLabel_->frame().size.height +
                                         subtitleLabel_->frame().size.height + 100);
}

void PopupPlaceholderView::layoutSubviews() {
  imageView_->sizeToFit();
  titleLabel_->sizeToFit();
  subtitleLabel_->sizeToFit();
  const sdk::CGPoint middle = center();
  setCenterX(*imageView_, middle.x);
  setCenterX(*titleLabel_, middle.x);
  setCenterX(*subtitleLabel_, middle.x);
  // Dividing by 1.1 lifts the image above the middle to leave room for the texts: a middle of 220
  // puts its centre at 200.
  setCenterY(*imageView_, middle.y / 1.1);
  // Each text hangs from the frame of the part above it, so the image has to be placed first, then
  // the title, then the subtitle.
  setFrameY(*titleLabel_, sdk::CGRectGetMaxY(imageView_->frame()) + 17);
  setFrameY(*subtitleLabel_, sdk::CGRectGetMaxY(titleLabel_->frame()) + 4);
  alignToPixels(*imageView_);
  alignToPixels(*titleLabel_);
  alignToPixels(*subtitleLabel_);
}

// --- PopupListView ---

PopupListView::PopupListView()
    : scrollView_(std::make_shared<sdk::ScrollView>()),
      titleColor_(Skin::current()->headerColor()),
      separatorColor_(LineColor()) {
  // Only the rows go into the scroll view; the title, its line and the placeholder are added to
  // content() directly and do not scroll.
  content()->addSubview(scrollView_);
}

void PopupListView::setTitle(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  // The label and its line are made and dropped together. Code that finds titleLabel_ set, such as
  // layoutSubviews(), uses separator_ without a check of its own.
  if (!title_.empty() && !titleLabel_) {
    titleLabel_ = std::make_shared<sdk::Label>();
    titleLabel_->setTextAlignment(sdk::TextAlignment::Center);
    // Font and colours may be set before there is a title; they are kept in fields and applied
    // here.
    if (titleFont_) titleLabel_->setFont(titleFont_);
    titleLabel_->setTextColor(titleColor_);
    content()->addSubview(titleLabel_);
    separator_ = std::make_shared<SeparatorView>(sdk::CGRectZero, separatorColor_);
    content()->addSubview(separator_);
  } else if (title_.empty() && titleLabel_) {
    titleLabel_->removeFromSuperview();
    titleLabel_.reset();
    separator_->removeFromSuperview();
    separator_.reset();
  }
  if (titleLabel_) titleLabel_->setText(title_);
}

void PopupListView::setTitleFont(std::shared_ptr<sdk::Font> font) {
  titleFont_ = std::move(font);
  // A null font is remembered for the next label, but an existing label keeps the font it has.
  if (titleLabel_ && titleFont_) titleLabel_->setFont(titleFont_);
}

void PopupListView::setTitleColor(std::shared_ptr<sdk::Color> color) {
  titleColor_ = std::move(color);
  if (titleLabel_) titleLabel_->setTextColor(titleColor_);
}

void PopupListView::setSeparatorColor(std::shared_ptr<sdk::Color> color) {
  separatorColor_ = std::move(color);
  if (separator_) separator_->setColor(separatorColor_);
}

void PopupListView::setPlaceholder(const std::string& title, const std::string& subtitle,
                                   std::shared_ptr<sdk::Image> image) {
  placeholderView_ = std::make_shared<PopupPlaceholderView>(title, subtitle, std::move(image));
  placeholderView_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  placeholderView_->sizeToFit();
  content()->addSubview(placeholderView_);
}

void PopupListView::addItem(std::shared_ptr<PopupListItem> item) { insertItem(std::move(item), items_.size()); }

void PopupListView::insertItem(std::shared_ptr<PopupListItem> item, size_t index) {
  // Gives the row its way back to the list, which it needs to close it after a tap.
  // shared_from_this() requires that a shared_ptr already owns the list, so rows cannot be added
  // from a constructor.
  item->setPopup(std::static_pointer_cast<PopupListView>(shared_from_this()));
  scrollView_->addSubview(item);
  // An index past the end appends. The order of items_, not that of the subviews, decides where
  // layoutSubviews() puts the rows.
  items_.insert(items_.begin() + std::min(index, items_.size()), std::move(item));
}

void PopupListView::scrollItemToVisible(const PopupListItem& item, bool animated) {
  // Relies on the frame from the last layout; a row added since then has not been given its place
  // yet.
  scrollView_->scrollRectToVisible(item.frame(), animated);
}

CGSize PopupListView::minContentSize() const {
  const CGSize stored = PopupView::minContentSize();
  // A placeholder shown alone is not measured in rows, so the stored minimum holds. Otherwise the
  // height is that of the least number of rows: 3 rows of 50 make 150.
  if (items_.empty() && placeholderView_) return stored;
  return sdk::CGSizeMake(stored.width, itemHeight_ * minVisibleItems_);
}

CGSize PopupListView::maxContentSize() const {
  const CGSize stored = PopupView::maxContentSize();
  // Zero means no limit by rows. Otherwise the limit is the title's height, the rows and the title
  // space: with a title of 20 and 5 rows of 50, that is 270 plus kPopupListTitleSpace.
  if (maxVisibleItems_ == 0) return stored;
  const CGFloat title = titleLabel_ ? titleLabel_->sizeThatFits(sdk::CGSizeMake(1e6, 1e6)).height : 0;
  return sdk::CGSizeMake(stored.width, title + maxVisibleItems_ * itemHeight_ + kPopupListTitleSpace);
}

CGFloat PopupListView::rowHeight(const PopupListItem& item) const {
  const CGFloat height = item.sizeThatFits(item.bounds().size).height;
  // A row that reports no height of its own gets the list's standard one. contentSize() and
  // layoutSubviews() both ask here, so they agree on each row.
  return height == 0 ? itemHeight_ : height;
}

CGSize PopupListView::contentSize() const {
  CGFloat width = 0, height = 0;
  for (const auto& item : items_) {
    // Hidden rows take no room, here as in layoutSubviews().
    if (item->isHidden()) continue;
    width = std::max(width, item->sizeThatFits(item->bounds().size).width);
    height += rowHeight(*item);
  }
  // Rounded down to whole row units before the title is added, so that only the rows are rounded.
  // If the unit were 50, rows of 130 in total would count as 100, and the rest is reached by
  // scrolling.
  height = std::floor(height / kPopupListRowUnit) * kPopupListRowUnit;
  if (titleLabel_) {
    titleLabel_->sizeToFit();
    // The title asks for 44 more than its text, so it does not touch the popup's sides.
    width = std::max(width, titleLabel_->frame().size.width + 44);
    height += titleLabel_->frame().size.height + kPopupListTitleSpace;
  }
  if (placeholderView_ && items_.empty()) {
    placeholderView_->sizeToFit();
    width = std::max(width, placeholderView_->frame().size.width);
    height += placeholderView_->frame().size.height;
  }
  return sdk::CGSizeMake(width, height);
}

void PopupListView::layoutSubviews() {
  PopupView::layoutSubviews();
  const CGFloat width = bounds().size.width;
  CGFloat top = 0;
  if (titleLabel_) {
    titleLabel_->sizeToFit();
    // The same sum that contentSize() adds for the title; the two must change together.
    const CGFloat block = titleLabel_->frame().size.height + kPopupListTitleSpace;
    setFrameWidth(*titleLabel_, width);
    setCenterY(*titleLabel_, block * 0.5);
    alignToPixels(*titleLabel_);
    separator_->setFrame(sdk::CGRectMake(1, block, frame().size.width - 2, 1));
    // Rows start below the line, which is 1 high: were the title 20 and the space 16, the line
    // would lie at 36 and the rows would start at 37.
    top = sdk::CGRectGetMaxY(separator_->frame());
  }
  const CGRect area = content()->bounds();
  if (items_.empty()) {
    if (placeholderView_) {
      placeholderView_->setHidden(false);
      placeholderView_->setFrame(area);
    }
    // Without rows the scroll view has nothing to show, so it is left as it was.
    return;
  }
  scrollView_->setFrame(sdk::CGRectMake(area.origin.x, area.origin.y + top, area.size.width, area.size.height - top));
  if (placeholderView_) placeholderView_->setHidden(true);
  CGFloat y = 0;
  for (const auto& item : items_) {
    if (item->isHidden()) continue;
    const CGFloat height = rowHeight(*item);
    item->setFrame(sdk::CGRectMake(0, y, width, height));
    y += height;
  }
  // The full height of the visible rows, not the rounded one from contentSize(), so the last row
  // can be scrolled into view in full.
  scrollView_->setContentSize(sdk::CGSizeMake(scrollView_->bounds().size.width, y));
}

void PopupListView::open() {
  if (items_.empty() && !placeholderView_) return;
  // Without this a second call would schedule another flash of the indicators.
  if (isOpen()) return;
  PopupView::open();
  // Once the list has faded in, a list that scrolls shows that it does.
  std::weak_ptr<sdk::ScrollView> rows = scrollView_;
  // The closure holds the scroll view weakly, so a list dropped during the delay is not kept alive
  // and the flash is skipped.
  sdk::DispatchQueue::main()->after(kPopupListIndicatorFlashDelay, [rows] {
    if (std::shared_ptr<sdk::ScrollView> view = rows.lock()) view->flashScrollIndicators();
  });
}

void PopupListView::close() {
  PopupView::close();
  // Leaves no row highlighted for the next opening. items_ is read after the base class has closed
  // the popup, so the caller must hold a reference to the list across this call, as touchesEnded()
  // does.
  for (const auto& item : items_) item->setHighlighted(false);
}

}  // namespace zarvo
