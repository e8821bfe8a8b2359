// What the runtime asks of the layers above it: open a URL in another application,
// classify special links, show an alert, pick a photo for a form, save an image to the
// photo library, collect usage statistics. The application shell, the browser content and the views implement these
// and install them once at start-up; a service that is not installed (a null slot)
// answers "not handled": false, no URL, no statistics, nothing shown.
//
// Install on the main thread before the runtime uses the services; the table is copied.
#pragma once

#include <cstdint>

// The completion of a photo request: (document, field name, chosen file or null).
typedef int (*NvxPhotoCompletion)(void* document, const char* fieldName, const char* value);
// The user's answer to an offer to open a URL outside the browser: (the URL, accepted).
typedef void (*NvxOpenConfirmation)(const char* url, bool accepted);

struct NvxPlatformServices {
  void* context;  // passed first to every service
  // A URL made from typed text, with the characters that need escaping escaped: a new
  // text from the runtime allocator (the caller frees it), or null when no URL can be made.
  char* (*urlWithNeededEscapes)(void* context, const char* text);
  // True when the video link handler took the URL (it then shows the player).
  bool (*openVideoLink)(void* context, const char* url);
  // The views' special link dispatcher: whether the URL belongs to another application,
  // and whether one of its handlers opened it.
  bool (*isExternalURL)(void* context, const char* url);
  bool (*openSpecialLink)(void* context, const char* url);
  // The application link handler: true when another application took the URL.
  bool (*openInApplication)(void* context, const char* url);
  // Opens an http or https URL in a new tab of the browser: true when a tab took it.
  bool (*openInTab)(void* context, const char* url);
  // Asks the user whether the URL may be opened outside the browser; returns at once and
  // calls `done` later on the main thread with the answer (exactly once).
  void (*confirmOpenURL)(void* context, const char* url, NvxOpenConfirmation done);
  // An alert with a localized title, a localized message format that receives `argument`,
  // and one localized button; the texts are given by their localization keys.
  void (*showAlert)(void* context, const char* titleKey, const char* messageFormatKey, const char* argument,
                    const char* buttonKey);
  // Lets the user pick a photo for a file-upload field; returns at once and calls the
  // completion later on the main thread.
  void (*getPhotoForForm)(void* context, void* document, const char* fieldName, NvxPhotoCompletion completion);
  // The statistics request text, from the runtime allocator (the caller frees it), or
  // null when there is nothing to send; the counters dumped are kept under `handle`.
  char* (*dumpStatistics)(void* context, void* handle);
  // Delivery of what was dumped under `handle` ended; failed deliveries restore it.
  void (*statisticsSent)(void* context, void* handle, bool success);
  // Downloads the image at the URL and saves it to the photo library (the application's
  // image saver, telling nobody of the outcome); returns at once.
  void (*saveImageFromURL)(void* context, const char* url);
  // The width in points of a UTF-8 text in the application's Open Sans font at the size.
  double (*openSansTextWidth)(void* context, const char* text, double size);
};

// Installs a copy of the table; null removes every service.
void NvxPlatformServices_install(const NvxPlatformServices* services);
// A copy of the installed table (all slots null when none is installed).
NvxPlatformServices NvxPlatformServices_get(void);
