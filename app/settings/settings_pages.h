// The main menu's pages of the settings area: the data-savings page with its totals, the
// settings page and the add-bookmark page. Whoever makes the main menu gives it these.
#pragma once

#include <memory>

#include "app/settings/main_menu.h"

namespace zarvo {

std::shared_ptr<MainMenuPages> NewSettingsPages();

}  // namespace zarvo
