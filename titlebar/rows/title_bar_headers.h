// The general rows of the title bar: the status row under the system status bar (a tap on
// it scrolls the page to its top or restores a minimized bar), the slim page-title row
// that stands for the address field while the phone's bar is minimized, the padlock that
// shows a page's security state, and the tablet's row that carries the tab strip.
//
// One status row and one tab-strip row exist, shared by every layout; each web-page layout
// owns a page-title row.
//
// Main thread only.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/label.h"
#include "titlebar/rows/header.h"
#include "toolkit/categories/gradient.h"
#include "toolkit/categories/incognito.h"
#include "toolkit/textfield/text_field.h"

class StatusHeader : public HeaderView, public zarvo::Incognito {
 public:
  // As high as the status bar; on a tablet a dark gradient fills it, on the phone the
  // bar's glass shows through.
  StatusHeader();

  const char* className() const override { return "StatusHeader"; }

  bool isIncognito() const override { return incognito_; }
  // The tablet's gradient darkens in private mode.
  void setIncognito(bool incognito) override;
  sdk::EdgeInsets headerInsets() const override { return headerInsets_; }
  void setHeaderInsets(const sdk::EdgeInsets& insets) { headerInsets_ = insets; }

  // A tap on the row while the page is not being dragged is consumed: a minimized bar is
  // restored; a full one scrolls the page to its top (not while the bar animates; a start
  // page scrolls its own page to the top as well).
  sdk::View* hitTest(sdk::CGPoint point, sdk::Event* event) override;

  const std::shared_ptr<Gradient>& gradient() const { return gradient_; }

 private:
  std::shared_ptr<Gradient> gradient_;
  bool incognito_ = false;
  sdk::EdgeInsets headerInsets_;
};

// The padlock of a page's security state: 1 a secure page, 2 a secure page with
// certificate problems; 0 and 3 show none. Four pictures, by [certificate problem]
// [private]; the small set's names end in "-small".
class PadlockView : public sdk::ImageView, public zarvo::Incognito {
 public:
  // Sized to the plain padlock of its set.
  explicit PadlockView(bool small);

  const char* className() const override { return "PadlockView"; }

  // The picture's name for [certificate problem][private] in the set.
  static std::string imageName(bool invalid, bool incognito, bool small);

  bool isIncognito() const override { return incognito_; }
  // Each setter refreshes the picture only when the value changes.
  void setIncognito(bool incognito) override;
  int securityState() const { return securityState_; }
  void setSecurityState(int state);
  // A state outside 0 to 3 leaves the picture as it is.
  virtual void updateImage();

 private:
  std::array<std::array<std::shared_ptr<sdk::Image>, 2>, 2> padlock_;
  bool incognito_ = false;
  int securityState_ = 0;
};

// The base of every row that holds a text field: the field's delegate answers shared by
// those rows, and the tablet's arithmetic of a field between two groups of buttons.
class TextFieldHeader : public HeaderView, public sdk::TextFieldDelegate {
 public:
  explicit TextFieldHeader(const sdk::CGRect& frame = sdk::CGRectZero) : HeaderView(frame) {}

  const char* className() const override { return "TextFieldHeader"; }

  // The height of a row's text field.
  static sdk::CGFloat defaultTextFieldHeight() { return 34.0; }
  // Places the buttons and the field in a row of `parentSize`: each button as wide as it
  // would like, at least 50 points with a picture and 73 without, as high as the row,
  // 10 points after each; the left group from the left edge, the right group ending at
  // the right edge, and the field between them, `height` high. Hidden buttons lie
  // entirely outside the row and the field spans it.
  static void layoutTabletTextField(sdk::View& field, const std::vector<std::shared_ptr<sdk::Button>>& leftButtons,
                                    const std::vector<std::shared_ptr<sdk::Button>>& rightButtons, bool buttonsHidden,
                                    sdk::CGSize parentSize, sdk::CGFloat height);

  // The row's field; set by the subclass that makes it.
  const std::shared_ptr<TextField>& textField() const { return textField_; }

  // The clear button follows; the page stops scrolling.
  void textFieldDidBeginEditing(sdk::TextField* field) override;
  void textFieldDidEndEditing(sdk::TextField* field) override;
  // While the caret is hidden the first change shows it (a deletion first empties the
  // marked block); every change is allowed.
  bool textFieldShouldChangeCharactersInRange(sdk::TextField* field, sdk::TextRange range,
                                              const std::string& replacement) override;
  bool textFieldShouldClear(sdk::TextField* field) override;
  // Nothing here; the rows that edit end their editing.
  virtual void forceEndEditing() {}

 protected:
  void setTextField(std::shared_ptr<TextField> field) { textField_ = std::move(field); }

 private:
  std::shared_ptr<TextField> textField_;
};

// A page's title or address as the bar's labels are given it: its first
// kBarLabelTextLength UTF-16 units, never half a character. A page may set a title of
// megabytes, many times a second; a label shapes all of its text to measure and cut it,
// while the bar shows no more than a line.
inline constexpr size_t kBarLabelTextLength = 1024;
std::string BarLabelText(const std::string& text);

class WebpageTitleHeader : public HeaderView, public BrowserMetadataListener, public zarvo::Incognito {
 public:
  WebpageTitleHeader();

  const char* className() const override { return "WebpageTitleHeader"; }

  // 2 points above in portrait, none in landscape; 9 on either side.
  sdk::EdgeInsets headerInsets() const override;
  // Title and padlock, together centred, the padlock 5 points left of the title.
  void layoutSubviews() override;
  void browserMetadataDidChange(const std::shared_ptr<TabContentHost>& browser) override;
  // A tap on the row of a minimized bar, the page not being dragged, restores the bar.
  sdk::View* hitTest(sdk::CGPoint point, sdk::Event* event) override;
  bool isIncognito() const override { return incognito_; }
  // White title in private mode, black otherwise.
  void setIncognito(bool incognito) override;

  const std::shared_ptr<sdk::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<PadlockView>& padlockView() const { return padlockView_; }

 private:
  std::shared_ptr<PadlockView> padlockView_;
  bool incognito_ = false;
  std::shared_ptr<sdk::Label> titleLabel_;
};

// The tablet's row of the tab strip: as high as the shared tab view, which it takes from
// wherever it was and fills.
class TabStripHeader : public sdk::View, public Header {
 public:
  TabStripHeader();

  const char* className() const override { return "TabStripHeader"; }

  bool isAnimating() const override { return animating_; }
  void setAnimating(bool animating) override { animating_ = animating; }

 private:
  bool animating_ = false;
};
