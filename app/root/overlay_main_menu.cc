/*
 * Forwards each call to the shared ZarvoMenu and keeps only the page to open on, so whether the
 * menu is open is the overlay's own state.
 */
#include "app/root/overlay_main_menu.h"

#include "toolkit/mainmenu/zarvo_menu.h"

OverlayMainMenu::OverlayMainMenu(std::shared_ptr<zarvo::MainMenu> page) : page_(std::move(page)) {
  zarvo::ZarvoMenu::prepareBackdropWhenIdle();
}

bool OverlayMainMenu::isOpen() const { return zarvo::ZarvoMenu::instance()->isOpen(); }

void OverlayMainMenu::open() { zarvo::ZarvoMenu::instance()->openMainMenu(page_); }

void OverlayMainMenu::close() { zarvo::ZarvoMenu::instance()->close(); }

void OverlayMainMenu::update() { zarvo::ZarvoMenu::instance()->update(); }
