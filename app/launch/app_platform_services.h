// The platform services the launch installs into the runtime (runtime/device/
// nvx_platform_services.h): the services the shell serves itself and the browser's link
// handlers (videos, the Vesk views' special links, other applications). The slots of the
// areas still to come stay empty, answering "not handled", until each area fills its own
// here: tabs (the tab model), alerts, photos for forms (the views). The usage statistics
// serve their own two slots, the image saver the saving of images.
#pragma once

#include "runtime/device/nvx_platform_services.h"

class AppPlatformServices {
 public:
  AppPlatformServices() = delete;

  // The table with the shell's slots filled.
  static NvxPlatformServices table();
  // The width in points of UTF-8 text in Open Sans at the size; 0 for text that is not
  // UTF-8 or when the font cannot be had.
  static double openSansTextWidth(void* context, const char* text, double size);
  // The URL of typed or loosely written text, repaired as the address field repairs it: a
  // new text from the runtime allocator, or null when no URL can be made.
  static char* urlWithNeededEscapes(void* context, const char* text);
};
