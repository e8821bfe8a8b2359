// The platform services the launch installs into the runtime (runtime/device/
// nvx_platform_services.h): the services the shell serves itself, the browser's link
// handlers (videos, the Vesk views' special links, other applications), the tab model's
// new tabs for the pages' own addresses, and the alerts: the one that says an address
// cannot be opened and the question whether a page may send the user outside the
// browser. The usage statistics serve their own two slots, the image saver the saving of
// images, the views' photo uploader the photos for forms.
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
  // A new foreground tab of the tab model (in the foreground tab's container, so a private
  // tab's page stays private) loading the URL as a link: true when a tab took it; false
  // without a tab model or for text that is no URL.
  static bool openInTab(void* context, const char* url);
  // Asks with an alert ("IDS_CONFIRM_ACTION_QUESTION", the URL in
  // "IDS_OPEN_URL_OUTSIDE_MESSAGE", "IDS_CANCEL_BUTTON" and "IDS_CONTINUE_BUTTON"); `done`
  // gets yes only for the continue button, once the alert has gone. Without an
  // application to show it the answer is no, on the main queue's next turn.
  static void confirmOpenURL(void* context, const char* url, NvxOpenConfirmation done);
  // An alert of the localized title, the localized format filled with the argument and one
  // localized button; nothing without an application.
  static void showAlert(void* context, const char* titleKey, const char* messageFormatKey, const char* argument,
                        const char* buttonKey);
};
