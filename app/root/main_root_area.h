// The delegate's root area: the root view controller for the device, whether its
// foreground tab is private, and the toasts that tell a refused hand-over.
//
// Main thread only.
#pragma once

#include <memory>

#include "app/delegate/app_areas.h"
#include "app/launch/app_launch.h"
#include "app/news/news_start_page_view.h"
#include "app/news/news_view_area.h"
#include "app/root/app_content_services.h"
#include "app/root/foreground_bookmark_page.h"
#include "app/root/main_view_controller.h"
#include "app/root/main_view_controller_ipad.h"
#include "app/root/main_view_controller_iphone.h"
#include "app/root/overlay_main_menu.h"
#include "app/root/speed_dial_page.h"
#include "app/settings/settings_menu.h"
#include "app/settings/settings_pages.h"
#include "bookmarks/add_bookmark_menu.h"
#include "news/view/news_view.h"
#include "toolkit/popups/toast.h"

class MainRootArea : public RootArea, public RootControllerSource {
 public:
  // The content hosts' services show the root controller's start page (none: no services
  // to tell). The news view and then the Speed Dial start on the root controller's start
  // page, the news view as its third page; none: it is not made.
  MainRootArea(std::shared_ptr<SessionArea> session, std::shared_ptr<AppContentServices> contentServices,
               std::shared_ptr<SpeedDialPage> speedDial = nullptr, std::shared_ptr<NewsViewArea> news = nullptr)
      : session_(std::move(session)),
        contentServices_(std::move(contentServices)),
        speedDial_(std::move(speedDial)),
        news_(std::move(news)) {}

  // The device's own controller, made once what pages load through is set up
  // (AppLaunch::startURLLoading). The content hosts' services get its start page and the
  // news view's article view before the controller's view opens the first tab (its title
  // bar asks it as its root); the toolbar's menu button opens the menu overlay, whose page
  // actions the controller carries out; the shared sharing controller gets it as owner; the
  // settings' theme row opens the root view's theme gallery; the add-bookmark sheet reads
  // its foreground page.
  std::shared_ptr<sdk::ViewController> makeRootViewController(sdk::UserInterfaceIdiom idiom) override {
    AppLaunch::startURLLoading();
    if (idiom == sdk::UserInterfaceIdiom::Pad)
      controller_ = std::make_shared<MainViewController_iPad>(session_);
    else
      controller_ = std::make_shared<MainViewController_iPhone>(session_);
    // The news page exists before the Speed Dial gives the start page its pages.
    if (news_)
      news_->start(controller_, [controller = controller_](std::shared_ptr<NewsFeed> feed) {
        controller->setNewsFeed(std::move(feed));
      });
    if (speedDial_) speedDial_->start(controller_, news_ ? news_->page() : nullptr);
    if (contentServices_) {
      contentServices_->setStartPage(controller_->startPage());
      // A tab's news articles show in the article view of the news view the area made.
      std::shared_ptr<NewsView> newsView = news_ ? news_->view() : nullptr;
      contentServices_->setNewsArticle(newsView ? newsView->articleContainer() : nullptr);
    }
    auto pages = zarvo::NewSettingsPages(
        std::make_shared<ForegroundBookmarkPage>(controller_),
        [controller = std::weak_ptr<MainViewController>(controller_)] {
          if (std::shared_ptr<MainViewController> root = controller.lock()) root->showThemeGallery();
        },
        zarvo::DataCounterSources::standard());
    controller_->setMainMenu(std::make_shared<OverlayMainMenu>(zarvo::MainMenu::create(std::move(pages), controller_)));
    const std::shared_ptr<SharingController>& sharing = SharingController::instance();
    sharing->setOwner(controller_);
    controller_->setSharingController(sharing);
    return controller_;
  }
  bool browserIsIncognito() override {
    return controller_ && controller_->browser() && controller_->browser()->isIncognito();
  }
  void tellRefusal(const zarvo::TypedAddress& address) override {
    if (controller_) controller_->tellRefusal(address, "handed-over");
  }
  void tell(const std::string& text) override { zarvo::Toast::toast(text); }
  MainViewController* rootController() const override { return controller_.get(); }

 private:
  std::shared_ptr<SessionArea> session_;
  std::shared_ptr<AppContentServices> contentServices_;
  std::shared_ptr<SpeedDialPage> speedDial_;
  std::shared_ptr<NewsViewArea> news_;
  std::shared_ptr<MainViewController> controller_;
};
