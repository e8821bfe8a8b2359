/*
 * Shows one label in a reusable collection header and keeps its colour in step with the skin: the
 * constructor registers an observer, each notice recolours the label, and the destructor ends the
 * subscription.
 */
#include "startpage/history/history_header_view.h"

#include "services/shell/notification.h"
#include "toolkit/themes/skin.h"

HistoryHeaderView::HistoryHeaderView(const sdk::CGRect& frame) : sdk::CollectionReusableView(frame) {
  const std::shared_ptr<Skin> skin = Skin::current();
  std::shared_ptr<sdk::Font> font = skin->headerFont();
  // Read before the font is moved into the label. Without a font the size is 0 and the label
  // starts with no height.
  const sdk::CGFloat size = font ? font->pointSize() : 0;
  const sdk::CGRect b = bounds();
  // The heading sits on the bottom of the header, 6 points up.
  label_ = std::make_shared<sdk::Label>(sdk::CGRectMake(20, b.size.height - 6 - size, b.size.width - 40, size));
  label_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  label_->setFont(std::move(font));
  label_->setTextColor(skin->historyHeaderColor());
  label_->setBackgroundColor(sdk::Color::clearColor());
  addSubview(label_);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { skinDidChange(); }, ZARVO_kNotificationSkinDidChange);
}

// The callback captures a raw this, so it must not outlive the view.
HistoryHeaderView::~HistoryHeaderView() { Notification::removeObserver(this); }

void HistoryHeaderView::setTitle(const std::string& title) {
  title_ = title;
  label_->setText(title);
}

void HistoryHeaderView::skinDidChange() { label_->setTextColor(Skin::current()->historyHeaderColor()); }
