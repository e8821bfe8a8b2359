// Clavo: the login-form filler of the web-view browser. It reads the login forms of a page
// through the page script's __zarvo.clavo functions, fills those the user saved a login
// for, and tells the browser whether a submitted login is new (worth offering to save).
// Logins are kept by the program's password store (VMEntry's password-store exports):
// kind 1 for web forms, kind 0 for HTTP authentication.
//
// What the page says about itself is never trusted for where a login belongs: the realm,
// the origin and the secure flag come from the page URL the browser committed for its main
// frame, only web pages (http, https) take part, and a form is filled only when it submits
// to that page's own origin. A failing call into the program is logged and taken as "no
// login stored".
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "browser/clavo/zv_clavo_login_form.h"
#include "sdk/foundation/url.h"
#include "sdk/foundation/url_authentication.h"

namespace sdk {
class WebView;
}

namespace zarvo {

class Clavo {
 public:
  Clavo() = delete;

  // Kinds of the password store's entries.
  static constexpr int32_t kWebFormLogin = 1;
  static constexpr int32_t kHTTPAuthentication = 0;

  // Percent-escapes (UTF-8) what may not stand in a URL, keeping ":/#;@|%" and escapes
  // already there.
  static std::string escapeJavaScriptURLPath(const std::string& text);
  // Escapes what follows the first "#" (also "#" and "|"); a text without a fragment comes
  // back as it is.
  static std::string escapeJavaScriptURLFragment(const std::string& text);
  // The URL of a page address the page script wrote; null for none or no URL.
  static sdk::URL parseJavaScriptURL(const std::optional<std::string>& text);

  // The record of a JSON form object (string members by their exact keys, in document
  // order); null for no text or text that is no JSON.
  static std::shared_ptr<ZVClavoLoginForm> parseClavoFormJson(const std::optional<std::string>& json);
  // The record as compact JSON with its eight keys in a fixed order, nothing as "".
  static std::string jsonSerializeClavoForm(const ZVClavoLoginForm& form);

  // Copies the stored login of the form into it: true when one is stored; else clears the
  // form's user name and password.
  static bool fillFormFromStorage(ZVClavoLoginForm* form);
  // Fills every login form of the page in `webView` (committed at `pageURL`) that has a
  // stored login. The page answers later: the forms are filled as its answers come.
  static void getFormEntriesFromStorageAndFill(sdk::WebView* webView, const sdk::URL& pageURL);
  // The page query for the login form the page submitted last: one of the web view's page
  // facts wherever logins are saved.
  static constexpr char kSubmittedFormScript[] = "__zarvo.clavo.getSubmittedForm()";
  // The JSON of the login form the page submitted last, as of the page's last event; ""
  // for none.
  static std::string getLoginFormFromWebView(sdk::WebView* webView);
  // Stores the login of a submitted form's JSON for the page it was submitted on, or, with
  // `savePassword` false, marks the form as one never to be saved.
  static void storeFormData(const std::string& json, bool savePassword, const sdk::URL& pageURL);
  // Whether the login the page at `pageURL` submitted last should be offered for saving:
  // it is not stored yet, or differs from what is, and the form is not marked never to be
  // saved.
  static bool checkCredentials(sdk::WebView* webView, const sdk::URL& pageURL);
  // The stored HTTP-authentication login for the URL, kept for this process only.
  static std::optional<sdk::URLCredential> credentialsForURL(const sdk::URL& url);
};

}  // namespace zarvo
