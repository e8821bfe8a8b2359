// Buttons (UIButton): controls (sdk/uikit/control.h) drawn as a title label and an image
// view laid out in the middle of the bounds (the image on the left of the title), over a
// background image; title, title colour, image and background image per control state,
// the highlighted, disabled and selected states falling back to the normal state's
// values. A finger on the button highlights it, and a tap sends touch-up-inside.
//
// While highlighted, a button that shows touches glows: a soft white spot over its
// middle, gone when the highlight ends. A disabled button dims its image unless told not
// to. A button is one accessibility element.
//
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "sdk/uikit/color.h"
#include "sdk/uikit/control.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/label.h"

namespace sdk {

enum class ButtonType { Custom = 0, System = 1 };

class Button : public Control {
 public:
  // A system button has the tint colour as its normal title colour; a custom one white.
  static std::shared_ptr<Button> buttonWithType(ButtonType type);
  explicit Button(const CGRect& frame = CGRectZero, ButtonType type = ButtonType::Custom);

  const char* className() const override { return "UIButton"; }

  ButtonType buttonType() const { return type_; }
  // Each shows the values of the new state.
  void setEnabled(bool enabled) override;
  void setSelected(bool selected) override;
  void setHighlighted(bool highlighted) override;

  void setTitleForState(const std::string& title, unsigned state);
  // The state's own title, else the normal one; empty when neither is set.
  std::string titleForState(unsigned state) const;
  void setTitleColorForState(std::shared_ptr<Color> color, unsigned state);
  std::shared_ptr<Color> titleColorForState(unsigned state) const;
  void setImageForState(std::shared_ptr<Image> image, unsigned state);
  std::shared_ptr<Image> imageForState(unsigned state) const;
  void setBackgroundImageForState(std::shared_ptr<Image> image, unsigned state);
  std::shared_ptr<Image> backgroundImageForState(unsigned state) const;

  // The values of the present state.
  std::string currentTitle() const { return titleForState(state()); }

  // The glow while highlighted; off by default.
  bool showsTouchWhenHighlighted() const { return showsTouchWhenHighlighted_; }
  void setShowsTouchWhenHighlighted(bool shows);
  // Whether the image is dimmed (to kDisabledImageAlpha) while disabled; yes by default.
  bool adjustsImageWhenDisabled() const { return adjustsImageWhenDisabled_; }
  void setAdjustsImageWhenDisabled(bool adjusts);
  static constexpr CGFloat kDisabledImageAlpha = 0.5;
  // The glow's spot while it shows, for tests; null otherwise.
  View* glowView() const { return glowView_ && glowView_->superview() == this ? glowView_.get() : nullptr; }

  // The label showing the title; its font and alignment may be changed.
  Label* titleLabel() const { return titleLabel_.get(); }
  ImageView* imageView() const { return imageView_.get(); }

  // Room kept around the content.
  const EdgeInsets& contentEdgeInsets() const { return contentEdgeInsets_; }
  void setContentEdgeInsets(const EdgeInsets& insets);
  // Shifts of the title and the image from where the content alignment puts them: right
  // by left - right, down by (top - bottom) / 2; the title's room also narrows by its
  // left and right insets. The button's fitting size leaves them out.
  const EdgeInsets& titleEdgeInsets() const { return titleEdgeInsets_; }
  void setTitleEdgeInsets(const EdgeInsets& insets);
  const EdgeInsets& imageEdgeInsets() const { return imageEdgeInsets_; }
  void setImageEdgeInsets(const EdgeInsets& insets);

  // The title and image side by side, plus the content insets.
  CGSize sizeThatFits(CGSize size) const override;
  void layoutSubviews() override;
  void tintColorDidChange() override;

 private:
  template <typename T>
  T valueFor(const std::map<unsigned, T>& table, unsigned state) const;
  void update();

  ButtonType type_;
  std::map<unsigned, std::string> titles_;
  std::map<unsigned, std::shared_ptr<Color>> titleColors_;
  std::map<unsigned, std::shared_ptr<Image>> images_;
  std::map<unsigned, std::shared_ptr<Image>> backgroundImages_;
  std::shared_ptr<ImageView> backgroundView_;
  std::shared_ptr<ImageView> imageView_;
  std::shared_ptr<Label> titleLabel_;
  void updateGlow();

  bool showsTouchWhenHighlighted_ = false;
  bool adjustsImageWhenDisabled_ = true;
  bool imageDimmed_ = false;
  std::shared_ptr<View> glowView_;  // made the first time it shows
  EdgeInsets contentEdgeInsets_;
  EdgeInsets titleEdgeInsets_;
  EdgeInsets imageEdgeInsets_;
};

}  // namespace sdk
