/*
 * Forwards a grid's calls through live(), and when that yields no delegate it drops reports and
 * gives questions the same answers as IconDelegate's own defaults.
 */
#include "toolkit/icongrid/icon_delegate.h"

// The pause counter is read at every call, so a report made during a pause is lost and not
// delivered on resume. Callers keep the returned pointer for the length of the call, so the
// delegate cannot be destroyed in the middle of it.
std::shared_ptr<IconDelegate> IconDelegateProxy::live() const {
  if (pause_ > 0) return nullptr;
  return delegate_.lock();
}

bool IconDelegateProxy::hoverIcon(Icon* icon) {
  std::shared_ptr<IconDelegate> d = live();
  // False leaves the hover to the grid's own handling.
  return d ? d->hoverIcon(icon) : false;
}

void IconDelegateProxy::didTapIcon(Icon* icon) {
  if (std::shared_ptr<IconDelegate> d = live()) d->didTapIcon(icon);
}

void IconDelegateProxy::didAddIcon(Icon* icon) {
  if (std::shared_ptr<IconDelegate> d = live()) d->didAddIcon(icon);
}

void IconDelegateProxy::didMoveIcon(Icon* icon, unsigned from, unsigned to) {
  if (std::shared_ptr<IconDelegate> d = live()) d->didMoveIcon(icon, from, to);
}

bool IconDelegateProxy::canDeleteIcon(Icon* icon) {
  std::shared_ptr<IconDelegate> d = live();
  return d ? d->canDeleteIcon(icon) : true;
}

void IconDelegateProxy::didRemoveIcon(Icon* icon) {
  if (std::shared_ptr<IconDelegate> d = live()) d->didRemoveIcon(icon);
}

bool IconDelegateProxy::canDragIcon(Icon* icon) {
  std::shared_ptr<IconDelegate> d = live();
  return d ? d->canDragIcon(icon) : true;
}

void IconDelegateProxy::didDragIcon(Icon* icon) {
  if (std::shared_ptr<IconDelegate> d = live()) d->didDragIcon(icon);
}

bool IconDelegateProxy::canDropIconTarget(Icon* icon, sdk::View* target) {
  std::shared_ptr<IconDelegate> d = live();
  return d ? d->canDropIconTarget(icon, target) : true;
}

void IconDelegateProxy::didDropIconTarget(Icon* icon, sdk::View* target) {
  if (std::shared_ptr<IconDelegate> d = live()) d->didDropIconTarget(icon, target);
}
