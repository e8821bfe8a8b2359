// What an icon grid tells and asks about its icons (IconDelegate), what a view that takes
// dropped icons implements (IconDropTarget), and the forwarder that stands between a grid
// and its delegate (IconDelegateProxy), so that the grid's owner can silence the delegate
// while it applies changes that come from its own model.
//
// Main thread only.
#pragma once

#include <memory>

namespace sdk {
class View;
}

class Icon;

// Every method is optional: the defaults are what the grid assumes of a delegate that
// does not implement one (no hover handling, every question answered yes).
class IconDelegate {
 public:
  virtual ~IconDelegate() = default;
  // The dragged icon rests; true: the delegate handled it and the grid does nothing more.
  virtual bool hoverIcon(Icon* /*icon*/) { return false; }
  virtual void didTapIcon(Icon* /*icon*/) {}
  virtual void didAddIcon(Icon* /*icon*/) {}
  // Positions counted from 0.
  virtual void didMoveIcon(Icon* /*icon*/, unsigned /*from*/, unsigned /*to*/) {}
  // Asked by the icon itself when it lays out its swipe area; false: it cannot be swiped
  // away.
  virtual bool canDeleteIcon(Icon* /*icon*/) { return true; }
  virtual void didRemoveIcon(Icon* /*icon*/) {}
  // When a long press begins on the icon; false: no drag.
  virtual bool canDragIcon(Icon* /*icon*/) { return true; }
  // When a drag starts and at every move of the finger.
  virtual void didDragIcon(Icon* /*icon*/) {}
  // Whenever a drop target is checked; false: that target refuses.
  virtual bool canDropIconTarget(Icon* /*icon*/, sdk::View* /*target*/) { return true; }
  // After a drop; the target is null when a drag ended without one.
  virtual void didDropIconTarget(Icon* /*icon*/, sdk::View* /*target*/) {}
};

// Adopted by views that accept dragged icons (an icon itself, a recycle target). Every
// method is optional; the default of the question lets the icon in.
class IconDropTarget {
 public:
  virtual ~IconDropTarget() = default;
  virtual bool canDropIcon(Icon* /*icon*/) { return true; }
  // The icon is now over the target; null when it left.
  virtual void mightDropIcon(Icon* /*icon*/) {}
  virtual void didDropIcon(Icon* /*icon*/) {}
};

// Forwards to the real delegate while not paused. Pauses nest: while the counter is above
// 0 the hover answers no, the three questions yes, and every report is dropped.
class IconDelegateProxy : public IconDelegate {
 public:
  std::shared_ptr<IconDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<IconDelegate> delegate) { delegate_ = std::move(delegate); }

  void pause() { pause_++; }
  void resume() { pause_--; }
  bool isPaused() const { return pause_ > 0; }

  bool hoverIcon(Icon* icon) override;
  void didTapIcon(Icon* icon) override;
  void didAddIcon(Icon* icon) override;
  void didMoveIcon(Icon* icon, unsigned from, unsigned to) override;
  bool canDeleteIcon(Icon* icon) override;
  void didRemoveIcon(Icon* icon) override;
  bool canDragIcon(Icon* icon) override;
  void didDragIcon(Icon* icon) override;
  bool canDropIconTarget(Icon* icon, sdk::View* target) override;
  void didDropIconTarget(Icon* icon, sdk::View* target) override;

 private:
  // The delegate to forward to; null while paused or when there is none.
  std::shared_ptr<IconDelegate> live() const;

  int pause_ = 0;
  std::weak_ptr<IconDelegate> delegate_;
};
