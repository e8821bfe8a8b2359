// The rules for a URL that a page asks the browser to open outside the page (a record of
// the page server, a login page of the network): http and https URLs open in a new tab;
// a URL of any other scheme goes to the platform (another application) only after the
// user agreed to it. Main thread only.
#pragma once

// Offers the URL under the rules above. True when a tab took it or the user is being
// asked; false when nothing can take it (no tab service, no confirmation service, a URL
// without a scheme).
bool NvxOpenURL_offer(const char* url);
// Whether the URL's scheme is http or https (in any letter case).
bool NvxOpenURL_isWeb(const char* url);
