// The first-run welcome screen and the help screen, both full-screen controllers for
// modal presentation.
//
// WelcomeView stacks the maker's logo, a greeting, the branding picture and the welcome
// message from the top, in units of a fiftieth of its height, with the continue button
// 2 units above its bottom; a message too long for the space left above the button is
// cut there. LinkViewController shows it; continuing records that the older client's
// settings have been taken over and dismisses the screen.
//
// HelpViewController shows the online help page in a browser view of its own, loaded
// afresh each time the screen comes on, with a Done button in its navigation bar.
//
// Main thread only.
#pragma once

#include <memory>

#include "browser/model/common_web_browser.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/view.h"
#include "services/shell/view_controller.h"
#include "toolkit/buttons/stretchable_button.h"

namespace zarvo {

class WelcomeView : public sdk::View {
 public:
  explicit WelcomeView(const sdk::CGRect& frame);

  const char* className() const override { return "WelcomeView"; }

  sdk::ImageView* logo() const { return logo_.get(); }
  sdk::ImageView* branding() const { return branding_.get(); }
  sdk::Label* welcome() const { return welcome_.get(); }
  sdk::Label* message() const { return message_.get(); }
  const std::shared_ptr<StretchableButton>& continueButton() const { return continueButton_; }

  void layoutSubviews() override;

 private:
  std::shared_ptr<sdk::ImageView> logo_;
  std::shared_ptr<sdk::ImageView> branding_;
  std::shared_ptr<sdk::Label> welcome_;
  std::shared_ptr<sdk::Label> message_;
  std::shared_ptr<StretchableButton> continueButton_;
};

class LinkViewController : public ViewController {
 public:
  LinkViewController() = default;
  ~LinkViewController() override;

  const char* className() const override { return "LinkViewController"; }

  // The welcome view in place of the view first loaded, with its frame.
  void loadView() override;
  WelcomeView* welcomeView() const { return welcome_.get(); }

  // Stores "Settings_DovraSettingsMigrated" and dismisses the screen, animated.
  void onSkip();

 private:
  std::shared_ptr<WelcomeView> welcome_;
};

class HelpViewController : public ViewController {
 public:
  HelpViewController() = default;

  const char* className() const override { return "HelpViewController"; }

  // Null before the view loads, or when no browser could be made.
  const std::shared_ptr<CommonWebBrowser>& browser() const { return browser_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void onDoneButtonTapped();

 private:
  std::shared_ptr<CommonWebBrowser> browser_;
};

}  // namespace zarvo
