// OmniField: the address field, into which the user types an address or a search. While
// not editing it shows the page's address in its short form (or the typed search, or its
// placeholder), centred on the phone; while editing the full address. A globe (an
// address) or a magnifier (a search) on the left, or the page's padlock; on the right a
// reload or stop button. Editing begins and ends with a 0.3-second text animation: the
// short form slides to the left edge while the rest of the full address fades in around
// it, highlighted, and back. The field reports taps on its icons as events of its own and
// decides nothing about navigation: its header does.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "sdk/foundation/url.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/button.h"
#include "titlebar/rows/title_bar_headers.h"
#include "toolkit/textanimation/text_animation_view.h"
#include "toolkit/textfield/text_field.h"

class OmniField : public TextField {
 public:
  // The field's own events, in the range the platform leaves to applications.
  static constexpr unsigned kEventLeftIconTapped = 0x01000000;
  static constexpr unsigned kEventRightIconTapped = 0x02000000;
  // The keyboard accessory's dismiss button asks to end editing.
  static constexpr unsigned kEventEndEditingRequested = 0x04000000;

  enum LeftIcon { kLeftIconNone = 0, kLeftIconGlobe = 1, kLeftIconSearch = 2 };
  enum RightIcon { kRightIconNone = 0, kRightIconReload = 1, kRightIconStop = 2 };

  static constexpr double kEditAnimationDuration = 0.3;
  static constexpr double kIconTransitionDuration = 0.2;
  // Highlight behind the text while editing begins.
  static constexpr uint32_t kHighlightColor = 0x330055A6;
  // The right button answers touches this far outside its frame.
  static constexpr sdk::CGFloat kRightButtonHitSlop = 10;

  explicit OmniField(const sdk::CGRect& frame = sdk::CGRectZero);

  const char* className() const override { return "OmniField"; }

  // --- Address and search ---

  const sdk::URL& url() const { return url_; }
  // Drops the query; the text follows only while not editing.
  void setUrl(const sdk::URL& url);
  const std::string& query() const { return query_; }
  // An address when the text reads as one (kept as that URL, the query dropped), else
  // the search text; the text follows at once.
  void setQuery(const std::string& text);
  // The URL's short form while not editing, its full form while editing; else the query.
  void updateText();
  static std::string placeholderText();

  // --- The edit animations (the header calls them in this order) ---

  void prepareBeginEditing();
  void animateBeginEditing();
  void prepareEndEditing();
  void animateEndEditing();
  // The animation of the present text (prefix, short form, suffix) laid over the field.
  std::shared_ptr<zarvo::TextAnimationView> addTextAnimationWithBackgroundColor(std::shared_ptr<sdk::Color> color);
  sdk::CGRect textAnimationFrame(bool beginEditing, bool hasPrefix);
  const std::shared_ptr<zarvo::TextAnimationView>& textAnimation() const { return textAnimation_; }
  // While an edit animation runs (or the flag is set).
  bool isAnimating() const { return animating_ || textAnimation_; }
  void setAnimating(bool animating) { animating_ = animating; }

  // --- Icons ---

  int leftIcon() const { return leftIcon_; }
  void setLeftIcon(int icon);
  int rightIcon() const { return rightIcon_; }
  void setRightIcon(int icon);
  const std::shared_ptr<sdk::Button>& leftButton() const { return leftButton_; }
  const std::shared_ptr<sdk::Button>& rightButton() const { return rightButton_; }
  // The picture names the buttons show now ("" for none).
  const std::string& leftImageName() const { return leftImageName_; }
  const std::string& rightImageName() const { return rightImageName_; }
  int securityState() const { return securityState_; }
  // 3 is taken as 0: no padlock.
  void setSecurityState(int state);
  const std::shared_ptr<PadlockView>& padlockView() const { return padlockView_; }

  void onLeftIconTapped() { sendActionsForControlEvents(kEventLeftIconTapped); }
  void onRightIconTapped() { sendActionsForControlEvents(kEventRightIconTapped); }

  // The shared address-field accessory, aimed at this field.
  std::shared_ptr<sdk::View> inputAccessoryView() const override;

  void setIncognito(bool incognito) override;
  // The right button, visible, takes touches within 10 points around it.
  sdk::View* hitTest(sdk::CGPoint point, sdk::Event* event) override;
  // Not while animating, nor while the page is being dragged.
  bool canBecomeFirstResponder() const override;

 private:
  void updateLeftIconImage();
  void updateRightIconImage();
  void updateLeftView();
  void updateRightView();
  void updateButton(sdk::Button& button, std::string* shownName, const std::string& image, sdk::CGFloat leftPad,
                    sdk::CGFloat rightPad);
  void finishBeginEditing(bool editModeBefore);
  void finishEndEditing();
  void dropTextAnimation();

  std::shared_ptr<zarvo::TextAnimationView> textAnimation_;
  bool animating_ = false;
  int leftIcon_ = kLeftIconNone;
  int rightIcon_ = kRightIconNone;
  std::shared_ptr<sdk::Button> leftButton_;
  std::shared_ptr<sdk::Button> rightButton_;
  std::string leftImageName_;
  std::string rightImageName_;
  sdk::URL url_;
  std::string query_;
  int securityState_ = 0;
  std::shared_ptr<PadlockView> padlockView_;
};
