// What the add sheet asks of the page on screen and of the root view: its title and
// address, whether the page is a server-rendered (Vark) one, its icon list and a capture
// of the part of the browser the user sees. The shell implements it over its root
// controller and gives it to the sheets that add the page; tests give a double.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sdk/foundation/url.h"
#include "sdk/uikit/image.h"

class BookmarkPageSource {
 public:
  virtual ~BookmarkPageSource() = default;

  // The foreground page's title and URL; empty and the null URL without one.
  virtual std::string pageTitle() const = 0;
  virtual sdk::URL pageURL() const = 0;
  virtual bool isVarkMode() const = 0;
  // The page's icon list as the page gives it (JSON text), through the completion on the
  // main thread; none when there is no page to ask.
  virtual void getStringifiedIconsList(std::function<void(std::optional<std::string>)> completion) = 0;
  // A picture of the browser's visible rectangle; null when there is nothing to capture.
  virtual std::shared_ptr<sdk::Image> captureVisibleRect() = 0;
};
