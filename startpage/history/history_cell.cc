/*
 * Builds the row's views once and then only re-texts, recolours and moves them. setIsGroup decides
 * by hiding which parts take part, while layoutSubviews sets frames and alphas from the bounds,
 * the time column's width and expanded_. An animated setExpanded is that same layout run inside an
 * animation block, so both ways of changing state end in the same geometry. Skin changes go
 * through skinDidChange, which sets colours without needing a layout.
 */
#include "startpage/history/history_cell.h"

#include <algorithm>

#include "sdk/uikit/animation.h"
#include "services/shell/notification.h"
#include "startpage/history/bubble_view.h"
#include "startpage/history/history_view.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/categories/screen_zarvo.h"
#include "toolkit/categories/separator_view.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/themes/skin.h"

using sdk::CGFloat;
using sdk::CGRect;

namespace {

constexpr int kRegular = 0;
constexpr int kSemibold = 1;
constexpr int kBold = 2;

}  // namespace

HistoryCell::HistoryCell(const CGRect& frame) : sdk::CollectionViewCell(frame) {
  setBackgroundView(std::make_shared<sdk::View>());
  auto selected = std::make_shared<sdk::View>();
  selected->setBackgroundColor(sdk::Color::colorWithWhiteAlpha(1.0, 0.5));
  setSelectedBackgroundView(std::move(selected));
  contentView()->setBackgroundColor(sdk::Color::clearColor());

  // Later views stand in front: the bubble behind the title and the count.
  timeLabel_ = addLabelWithFontSize(11, kRegular);
  subtitleLabel_ = addLabelWithFontSize(11, kRegular);
  bubble_ = std::make_shared<BubbleView>(bounds());
  contentView()->addSubview(bubble_);
  titleContainer_ = std::make_shared<sdk::View>(bounds());
  contentView()->addSubview(titleContainer_);
  titleLabel_ = addLabelWithFontSize(13, kSemibold);
  // Adding the label here takes it out of the content view, where the helper had put it, so its
  // frame is relative to the container.
  titleContainer_->addSubview(titleLabel_);
  countLabel_ = addLabelWithFontSize(13, kSemibold);
  countLabel_->setMinimumScaleFactor(0.1);
  countLabel_->setAdjustsFontSizeToFitWidth(true);
  countLabel_->setNumberOfLines(1);
  countLabel_->setTextAlignment(sdk::TextAlignment::Center);
  separator_ = addSeparatorLineWithInset(kSeparatorInset, true);

  Notification::addObserver(
      this, [this](const sdk::Notification&) { skinDidChange(); }, ZARVO_kNotificationSkinDidChange);
  skinDidChange();
}

HistoryCell::~HistoryCell() { Notification::removeObserver(this); }

bool HistoryCell::canPerformAction(const std::string& action, const void* sender) {
  // The lock keeps the page alive for the length of the call. If the page is gone or declines, the
  // cell's own handling decides.
  if (std::shared_ptr<HistoryView> page = historyView_.lock(); page && page->canPerformAction(action, sender)) return true;
  return sdk::CollectionViewCell::canPerformAction(action, sender);
}

bool HistoryCell::performAction(const std::string& action, const void* sender) {
  if (std::shared_ptr<HistoryView> page = historyView_.lock(); page && page->performAction(action, sender)) return true;
  return sdk::CollectionViewCell::performAction(action, sender);
}

std::shared_ptr<sdk::Label> HistoryCell::addLabelWithFontSize(CGFloat size, int weight) {
  auto label = std::make_shared<sdk::Label>();
  label->setFont(FontZarvo::openSansWithSize(size, weight));
  contentView()->addSubview(label);
  return label;
}

std::shared_ptr<zarvo::SeparatorView> HistoryCell::addSeparatorLineWithInset(CGFloat inset, bool hairline) {
  const CGRect content = contentView()->bounds();
  auto line = std::make_shared<zarvo::SeparatorView>(
      sdk::CGRectMake(inset, content.size.height - 1, content.size.width - 2 * inset, 1));
  // The flexible top margin keeps the line at the bottom edge when the height changes, and the
  // flexible width keeps both insets.
  line->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleTopMargin);
  line->setLineWidth(hairline ? ScreenZarvo::pixel() : 1.0);
  contentView()->addSubview(line);
  return line;
}

void HistoryCell::skinDidChange() {
  const std::shared_ptr<Skin> skin = Skin::current();
  countLabel_->setTextColor(skin->startPageHistoryBubbleTextColor());
  timeLabel_->setTextColor(skin->startPagePrimaryTextColor());
  subtitleLabel_->setTextColor(skin->startPageSecondaryTextColor());
  // The same choice of colour is made in layoutSubviews; here it covers a skin change that brings
  // no layout with it.
  titleLabel_->setTextColor(expanded_ ? skin->startPageHistoryBubbleExpandedTextColor() : skin->startPagePrimaryTextColor());
  separator_->setColor(skin->startPageHistorySeparatorColor());
  if (backgroundView()) backgroundView()->setBackgroundColor(skin->startPageHistoryEntryBackgroundColor());
}

void HistoryCell::setTimestampWidth(int64_t width) {
  if (width == timestampWidth_) return;
  timestampWidth_ = width;
  setNeedsLayout();
}

void HistoryCell::setIsGroup(bool group) {
  // The text of the label that the new kind does not use is cleared, so a row used again carries
  // no old time or count. Hiding is separate from the alphas set in layout: a visit's count has
  // alpha 1 and still does not show.
  isGroup_ = group;
  titleLabel_->setFont(FontZarvo::openSansWithSize(13, group ? kBold : kSemibold));
  if (group) {
    timeLabel_->setText("");
  } else {
    countLabel_->setText("");
  }
  countLabel_->setHidden(!group);
  bubble_->setHidden(!group);
}

void HistoryCell::setExpanded(bool expanded, bool animated) {
  if (expanded == expanded_) return;
  if (animated) {
    // This must be on before the layout below gives the bubble its new frame, or the outline would
    // jump to its new shape while the frame moves.
    bubble_->setAnimateSizeChanges(true);
    // Set before the animation block because layoutSubviews reads it to choose the target frames.
    expanded_ = expanded;
    // The title's colour cross-fades while the row moves.
    auto fade = sdk::CATransition::animation();
    fade->setType(sdk::kCATransitionFade);
    fade->setDuration(kExpandDuration);
    fade->setRemovedOnCompletion(true);
    titleLabel_->layer()->addAnimation(fade, "textCrossfade");
    sdk::View::animateWithDuration(kExpandDuration, 0, sdk::ViewAnimationOptionCurveEaseOut,
                                   [this] { zarvo::layoutNow(*this); }, nullptr);
  }
  expanded_ = expanded;
  // The new outline has been set by now, during the layout in the block, so later size changes,
  // such as a plain relayout, do not morph.
  bubble_->setAnimateSizeChanges(false);
}

void HistoryCell::layoutSubviews() {
  sdk::CollectionViewCell::layoutSubviews();
  const CGRect b = contentView()->bounds();
  const CGFloat W = b.size.width, H = b.size.height;
  // A column of 40 gives c = 70; the examples below use it with a row of 320 by 44.
  const CGFloat c = CGFloat(timestampWidth_) + 30;

  titleLabel_->sizeToFit();
  CGRect title = titleLabel_->frame();
  title.origin = {0, 0};
  // At most 320 - 70 - 20 = 230. The inner max keeps the width from going negative when the row is
  // narrower than c + 20.
  title.size.width = std::min(title.size.width, std::max<CGFloat>(0, W - c - 20));
  titleLabel_->setFrame(title);
  // Must come before the time label and the expanded bubble, which are both placed from this
  // frame.
  titleContainer_->setFrame(sdk::CGRectMake(c, expanded_ ? 15 : 5, title.size.width, title.size.height));
  subtitleLabel_->setFrame(sdk::CGRectMake(c, 20, W - c - 20, 16));

  timeLabel_->sizeToFit();
  const sdk::CGSize time = timeLabel_->frame().size;
  const CGRect container = titleContainer_->frame();
  // The right edge is fixed at c - 10 = 60, so a longer time grows to the left.
  timeLabel_->setFrame(sdk::CGRectMake(c - 10 - time.width, sdk::CGRectGetMaxY(container) - time.height, time.width,
                                       time.height));

  // Here x = 35 + 5 - 15 = 25 and y = 22 - 15 = 7.
  const CGRect collapsedBubble = zarvo::alignRectToPixels(sdk::CGRectMake(c * 0.5 + 5 - 15, H * 0.5 - 15, 30, 30));
  // The margin of 12.5 equals the radius of a capsule 25 high, so the title spans just the
  // straight part between the round ends.
  const CGRect expandedBubble = zarvo::alignRectToPixels(sdk::CGRectMake(
      container.origin.x - 12.5, sdk::CGRectGetMidY(container) - 12.5, container.size.width + 25, 25));
  const CGRect count = sdk::CGRectInset(collapsedBubble, 4, 4);

  const std::shared_ptr<Skin> skin = Skin::current();
  if (expanded_) {
    bubble_->setAlpha(0.95);
    bubble_->setFrame(expandedBubble);
    // The count keeps its collapsed size and height and follows the bubble's left end while it
    // fades out.
    countLabel_->setFrame(sdk::CGRectMake(expandedBubble.origin.x + 4, count.origin.y, count.size.width, count.size.height));
    countLabel_->setAlpha(0);
    titleLabel_->setTextColor(skin->startPageHistoryBubbleExpandedTextColor());
    titleLabel_->setAlpha(1);
    subtitleLabel_->setAlpha(0);
    timeLabel_->setAlpha(0);
    separator_->setAlpha(0);
  } else {
    bubble_->setAlpha(1);
    bubble_->setFrame(collapsedBubble);
    countLabel_->setFrame(count);
    countLabel_->setAlpha(1);
    titleLabel_->setTextColor(skin->startPagePrimaryTextColor());
    titleLabel_->setAlpha(1);
    subtitleLabel_->setAlpha(1);
    timeLabel_->setAlpha(1);
    separator_->setAlpha(1);
  }
}
