// ThreeButtonBottomBar: a dark glass strip with up to three buttons, one at each end and
// one in the middle, that fade out while the interface rotates. Subclasses (the tab
// gallery's bar, the theme gallery's bar) make their buttons with the factory members and
// put them in the slots; a made button is a subview of the bar but fills a slot only when
// assigned. An empty slot takes part in nothing.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/view.h"
#include "toolkit/glass/glass_view.h"

namespace zarvo {

class ThreeButtonBottomBar : public sdk::View {
 public:
  // Observes the rotation notifications for its whole life.
  explicit ThreeButtonBottomBar(const sdk::CGRect& frame = sdk::CGRectZero);
  ~ThreeButtonBottomBar() override;

  const char* className() const override { return "ThreeButtonBottomBar"; }

  const std::shared_ptr<GlassView>& glassView() const { return glassView_; }
  const std::shared_ptr<sdk::Button>& leftButton() const { return leftButton_; }
  void setLeftButton(std::shared_ptr<sdk::Button> button) { leftButton_ = std::move(button); }
  const std::shared_ptr<sdk::Button>& centerButton() const { return centerButton_; }
  void setCenterButton(std::shared_ptr<sdk::Button> button) { centerButton_ = std::move(button); }
  const std::shared_ptr<sdk::Button>& rightButton() const { return rightButton_; }
  void setRightButton(std::shared_ptr<sdk::Button> button) { rightButton_ = std::move(button); }
  // Every button as high as the bar; otherwise each keeps its fitted height.
  bool adjustButtonsHeight() const { return adjustButtonsHeight_; }
  void setAdjustButtonsHeight(bool adjust) { adjustButtonsHeight_ = adjust; }
  // Kept for the owner and subclasses; the bar itself does not read it.
  bool isLandscape() const { return landscape_; }
  void setLandscape(bool landscape) { landscape_ = landscape; }

  // A custom button with the title (none for an empty title) in white in the skin's
  // toolbar button font, glowing when touched, with a flexible top margin, added to the
  // bar; in no slot.
  std::shared_ptr<sdk::Button> addButtonWithTitle(const std::string& title);
  std::shared_ptr<sdk::Button> addButtonWithTitle(const std::string& title, const sdk::EdgeInsets& contentInsets);
  // Its image view takes the content mode; it handles touches exclusively.
  std::shared_ptr<sdk::Button> addButtonWithTitleImageContentMode(const std::string& title,
                                                                  const sdk::EdgeInsets& contentInsets,
                                                                  sdk::ViewContentMode mode);
  // Its title label takes the content mode.
  std::shared_ptr<sdk::Button> addButtonWithTitleTitleContentMode(const std::string& title,
                                                                  const sdk::EdgeInsets& contentInsets,
                                                                  sdk::ViewContentMode mode);

  // The buttons sized to fit, centred vertically, the centre one horizontally, the side
  // ones at the skin's toolbar insets from the edges.
  void layoutSubviews() override;
  // The three buttons fade out, and back in.
  virtual void willRotate();
  virtual void didRotate();
  // Subclasses refresh their images; nothing here.
  virtual void updateIcons() {}

 private:
  bool adjustButtonsHeight_ = false;
  bool landscape_ = false;
  std::shared_ptr<sdk::Button> leftButton_;
  std::shared_ptr<sdk::Button> centerButton_;
  std::shared_ptr<sdk::Button> rightButton_;
  std::shared_ptr<GlassView> glassView_;
};

}  // namespace zarvo
