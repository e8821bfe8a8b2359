/*
 * Each state setter changes this button first, then passes the same value to the slave if there is
 * one. setSlave copies the current states across once, so a slave attached late starts out
 * matching.
 */
#include "toolkit/categories/linked_button.h"

void LinkedButton::setSlave(std::shared_ptr<sdk::Button> slave) {
  slave_ = std::move(slave);
  if (!slave_) return;
  slave_->setUserInteractionEnabled(false);
  slave_->setSelected(isSelected());
  slave_->setHighlighted(isHighlighted());
  slave_->setEnabled(isEnabled());
}

void LinkedButton::setSelected(bool selected) {
  sdk::Button::setSelected(selected);
  if (slave_) slave_->setSelected(selected);
}

void LinkedButton::setHighlighted(bool highlighted) {
  sdk::Button::setHighlighted(highlighted);
  if (slave_) slave_->setHighlighted(highlighted);
}

void LinkedButton::setEnabled(bool enabled) {
  sdk::Button::setEnabled(enabled);
  if (slave_) slave_->setEnabled(enabled);
}
