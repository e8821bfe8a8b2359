// The main menu's pages of the settings area: the data-savings page with its totals and
// the settings page. The launch installs them.
#pragma once

namespace zarvo {

void InstallSettingsPages();

}  // namespace zarvo
