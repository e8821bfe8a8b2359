// The main menu's pages of the settings area: the data-savings page with its totals, the
// settings page and the add-bookmark page. Whoever makes the main menu gives it these.
#pragma once

#include <functional>
#include <memory>

#include "app/settings/compression_menu.h"
#include "app/settings/main_menu.h"
#include "bookmarks/bookmark_page_source.h"

namespace zarvo {

// The add-bookmark sheet adds `bookmarkPage`, the page on screen; the settings' theme row
// calls `themeGalleryOpener`; the data-savings page and the totals read `counters`.
std::shared_ptr<MainMenuPages> NewSettingsPages(std::shared_ptr<BookmarkPageSource> bookmarkPage,
                                                std::function<void()> themeGalleryOpener, DataCounterSources counters);

}  // namespace zarvo
