/*
 * Fills the login forms of a web page from the password store, saves submitted logins there, and
 * looks up HTTP logins. A form travels as JSON between the page's script and a ZVClavoLoginForm;
 * on the way in, the page URL the script gave is replaced by the one the caller passes. Filling
 * asks the page for its number of forms, then for each form, then looks it up and sends the
 * completed form back by script. Saving and checking start from the form the page reports as
 * submitted. Store calls can raise DovraException, which is caught and logged here: a failed
 * lookup counts as no stored login.
 */
#include "browser/clavo/clavo.h"

#include <cstdio>

#include <cjson/cJSON.h>

#include "bindings/dovra_exception.h"
#include "bindings/vm_entry.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/url_escape.h"
#include "sdk/uikit/web_view.h"
#include "services/url/url_zarvo.h"

namespace zarvo {

namespace {

// A form record is a few short texts; a page that answers more is not describing a form.
constexpr size_t kMaxFormJsonBytes = 64 * 1024;
// More login forms than any page has: a count above it is no count.
constexpr int kMaxForms = 1000;

// Characters a URL may hold besides letters and digits (the marks and the reserved ones).
constexpr char kURLCharacters[] = "-_.!~*'();/?:@&=+$,";

// Letters and digits are compared by ASCII range, so the locale plays no part, and bytes of 128
// and above match nothing and get escaped.
bool Kept(unsigned char c, const char* extra) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  if (c == 0) return false;
  for (const char* p = kURLCharacters; *p; ++p)
    if (*p == char(c)) return true;
  for (const char* p = extra; *p; ++p)
    if (*p == char(c)) return true;
  return false;
}

// Keeping % leaves escapes that are already there alone, so %20 does not become %2520. Keeping #
// lets the fragment be found in the second pass.
bool KeptInPath(unsigned char c) { return Kept(c, ":/#;@|%"); }
// Without # in the list, a second one inside the fragment is escaped: x#a#b becomes x#a%23b.
bool KeptInFragment(unsigned char c) { return Kept(c, "%"); }

// Only web pages take part: their logins are what the store keeps.
bool IsWebPage(const sdk::URL& url) { return isHypertext(url) && url.host(); }

int DefaultPort(const sdk::URL& url) { return isHttps(url) ? 443 : 80; }

bool SameOrigin(const sdk::URL& a, const sdk::URL& b) {
  return IsWebPage(a) && IsWebPage(b) && a.scheme() == b.scheme() && a.host() == b.host() &&
         a.port().value_or(DefaultPort(a)) == b.port().value_or(DefaultPort(b));
}

bool SecureFlag(const sdk::URL& pageURL) { return pageURL.scheme() == std::optional<std::string>("https"); }

// A null URL becomes no value, so the store calls can tell it from an empty text.
std::optional<std::string> URLText(const sdk::URL& url) {
  if (url.isNull()) return std::nullopt;
  return url.absoluteString();
}

// The result refers to the argument or to the static empty string. With a temporary argument it
// must be used up within the same expression, as jsonSerializeClavoForm does by copying it.
const std::string& Text(const std::optional<std::string>& text) {
  static const std::string kEmpty;
  return text ? *text : kEmpty;
}

// The record of the page's JSON, placed on the page the browser committed.
std::shared_ptr<ZVClavoLoginForm> FormOnPage(const std::optional<std::string>& json, const sdk::URL& pageURL) {
  std::shared_ptr<ZVClavoLoginForm> form = Clavo::parseClavoFormJson(json);
  if (!form) return nullptr;
  form->setPageURL(pageURL);
  return form;
}

void LogStoreFailure(const char* what, const DovraException& e) {
  sdk::Log::write("Clavo: the password store failed to %s (%s); taken as no login stored", what, e.what());
}

}  // namespace

std::string Clavo::escapeJavaScriptURLPath(const std::string& text) { return sdk::PercentEscape(text, KeptInPath); }

std::string Clavo::escapeJavaScriptURLFragment(const std::string& text) {
  // Splits at the first #; with none, or with nothing after it, the text is returned as it is.
  size_t hash = text.find('#');
  if (hash == std::string::npos || hash + 1 == text.size()) return text;
  return text.substr(0, hash) + "#" + sdk::PercentEscape(text.substr(hash + 1), KeptInFragment);
}

sdk::URL Clavo::parseJavaScriptURL(const std::optional<std::string>& text) {
  if (!text || text->empty()) return sdk::URL();
  return sdk::URL::URLWithString(escapeJavaScriptURLFragment(escapeJavaScriptURLPath(*text)));
}

// Null means no text, too long a text or broken JSON. Valid JSON that is not an object still gives
// a form, with nothing filled in.
std::shared_ptr<ZVClavoLoginForm> Clavo::parseClavoFormJson(const std::optional<std::string>& json) {
  if (!json || json->size() > kMaxFormJsonBytes) return nullptr;
  cJSON* root = cJSON_ParseWithLength(json->data(), json->size());
  if (!root) return nullptr;
  auto form = std::make_shared<ZVClavoLoginForm>();
  if (cJSON_IsObject(root)) {
    for (const cJSON* member = root->child; member; member = member->next) {
      // Members that are not strings are skipped and leave their field unset. If a key comes
      // twice, the later one wins.
      if (!cJSON_IsString(member) || !member->string || !member->valuestring) continue;
      std::string key = member->string, value = member->valuestring;
      if (key == "formId") {
        form->formId = value;
      } else if (key == "formName") {
        form->formName = value;
      } else if (key == "userNameFieldName") {
        form->userNameFieldName = value;
      } else if (key == "passwordFieldName") {
        form->passwordFieldName = value;
      } else if (key == "userName") {
        form->userName = value;
      } else if (key == "password") {
        form->password = value;
      } else if (key == "actionURL") {
        form->actionURL = sdk::URL::URLWithString(value);
      } else if (key == "pageURL") {
        form->setPageURL(parseJavaScriptURL(value));
      }
    }
  }
  cJSON_Delete(root);
  return form;
}

// All eight keys are written, with an empty text for what is missing. The result is pasted into a
// script as an argument, so a failure gives an empty object and the script stays well formed.
std::string Clavo::jsonSerializeClavoForm(const ZVClavoLoginForm& form) {
  cJSON* root = cJSON_CreateObject();
  if (!root) return "{}";
  const std::pair<const char*, std::string> members[] = {
      {"formId", Text(form.formId)},
      {"formName", Text(form.formName)},
      {"userNameFieldName", Text(form.userNameFieldName)},
      {"passwordFieldName", Text(form.passwordFieldName)},
      {"actionURL", Text(URLText(form.actionURL))},
      {"pageURL", Text(URLText(form.pageURL()))},
      {"userName", Text(form.userName)},
      {"password", Text(form.password)},
  };
  for (const auto& [key, value] : members) cJSON_AddStringToObject(root, key, value.c_str());
  char* printed = cJSON_PrintUnformatted(root);
  cJSON_Delete(root);
  std::string text = printed ? printed : "{}";
  cJSON_free(printed);
  return text;
}

// On true the form carries the stored login, though either part may be missing. On false, after a
// miss or a failure, both are cleared, so a login that came with the page's JSON does not stay
// behind.
bool Clavo::fillFormFromStorage(ZVClavoLoginForm* form) {
  if (!form) return false;
  VMString entry;
  try {
    entry = VMEntry::nativeui_api_passwordStorageGetEntry(
        kWebFormLogin, form->realm(), form->origin(), URLText(form->actionURL), std::nullopt, form->userNameFieldName,
        form->passwordFieldName, SecureFlag(form->pageURL()));
    if (entry) {
      // Both parts are read before either is assigned, so an exception between the two calls
      // cannot leave half a login in the form.
      VMString password = VMEntry::nativeui_api_passwordStorageGetPassword(kWebFormLogin, entry);
      VMString userName = VMEntry::nativeui_api_passwordStorageGetUsername(kWebFormLogin, entry);
      form->password = password;
      form->userName = userName;
      return true;
    }
  } catch (const DovraException& e) {
    LogStoreFailure("look a login up", e);
  }
  form->password = std::nullopt;
  form->userName = std::nullopt;
  return false;
}

void Clavo::getFormEntriesFromStorageAndFill(sdk::WebView* webView, const sdk::URL& pageURL) {
  if (!webView || !IsWebPage(pageURL)) return;
  // The web view runs no completion once it is gone, and runs them in the order asked.
  webView->evaluateJavaScript("__zarvo.clavo.findForms()", [webView, pageURL](const std::string& countText) {
    // Only a plain decimal count counts; anything else is none.
    int count = 0;
    // The limit is tested before each further digit, so count stays at 10009 or below and cannot
    // overflow. The text 5000 passes the loop and is set to 0 after it; 12a and an empty text give
    // 0 too.
    for (char c : countText) {
      if (c < '0' || c > '9' || count > kMaxForms) {
        count = 0;
        break;
      }
      count = count * 10 + (c - '0');
    }
    if (count > kMaxForms) count = 0;
    for (int index = 0; index < count; index++) {
      char script[64];
      snprintf(script, sizeof(script), "__zarvo.clavo.getForm(%d)", index);
      // The index and the page URL are captured by value, because the answer comes after the loop
      // has moved on.
      webView->evaluateJavaScript(script, [webView, pageURL, index](const std::string& json) {
        std::shared_ptr<ZVClavoLoginForm> form = FormOnPage(json, pageURL);
        // A form that would send the login to another site is left alone.
        if (!form || !SameOrigin(form->actionURL, pageURL) || !fillFormFromStorage(form.get())) return;
        char fill[64];
        snprintf(fill, sizeof(fill), "__zarvo.clavo.fillForm(%d, ", index);
        webView->evaluateJavaScript(fill + jsonSerializeClavoForm(*form) + ")");
      });
    }
  });
}

std::string Clavo::getLoginFormFromWebView(sdk::WebView* webView) {
  return webView ? webView->pageFact(kSubmittedFormScript) : "";
}

void Clavo::storeFormData(const std::string& json, bool savePassword, const sdk::URL& pageURL) {
  if (!IsWebPage(pageURL)) return;
  std::shared_ptr<ZVClavoLoginForm> form = FormOnPage(json, pageURL);
  if (!form) return;
  // An entry is still saved, with an empty user name and no password. checkCredentials finds such
  // a blank entry later and answers false for that form.
  if (!savePassword) {
    form->userName = "";
    form->password = std::nullopt;
  }
  try {
    VMEntry::nativeui_api_passwordStorageSaveEntry(
        kWebFormLogin, form->realm(), form->origin(), URLText(form->actionURL), std::nullopt, form->userNameFieldName,
        form->userName, form->passwordFieldName, form->password, SecureFlag(form->pageURL()));
  } catch (const DovraException& e) {
    sdk::Log::write("Clavo: the password store failed to save the login of %s (%s)", Text(form->realm()).c_str(),
                    e.what());
  }
}

// True means the submitted login is worth offering to save: none is stored for the form, or the
// stored one differs in name or password.
bool Clavo::checkCredentials(sdk::WebView* webView, const sdk::URL& pageURL) {
  if (!IsWebPage(pageURL)) return false;
  std::string json = getLoginFormFromWebView(webView);
  if (json.empty()) return false;
  std::shared_ptr<ZVClavoLoginForm> submitted = FormOnPage(json, pageURL);
  // Parsed a second time because the lookup overwrites the login fields, and the submitted values
  // are needed for the comparison.
  std::shared_ptr<ZVClavoLoginForm> stored = FormOnPage(json, pageURL);
  if (!submitted || !stored) return false;
  if (Text(submitted->password).empty() && Text(submitted->userName).empty()) return false;
  if (!fillFormFromStorage(stored.get())) return true;
  if (Text(stored->userName).empty() && Text(stored->password).empty()) return false;
  return Text(submitted->password) != Text(stored->password) || Text(submitted->userName) != Text(stored->userName);
}

std::optional<sdk::URLCredential> Clavo::credentialsForURL(const sdk::URL& url) {
  std::optional<std::string> text = URLText(url);
  if (!text) return std::nullopt;
  try {
    // With no form to go by, the URL's text serves for all three address arguments, and the field
    // names are left out.
    VMString entry = VMEntry::nativeui_api_passwordStorageGetEntry(kHTTPAuthentication, text, text, text, std::nullopt,
                                                                   std::nullopt, std::nullopt, SecureFlag(url));
    if (!entry) return std::nullopt;
    VMString userName = VMEntry::nativeui_api_passwordStorageGetUsername(kHTTPAuthentication, entry);
    VMString password = VMEntry::nativeui_api_passwordStorageGetPassword(kHTTPAuthentication, entry);
    // A part missing from the entry becomes an empty text, and the credential is marked to last
    // for the session only.
    return sdk::URLCredential(Text(userName), Text(password), sdk::kURLCredentialPersistenceForSession);
  } catch (const DovraException& e) {
    LogStoreFailure("look an HTTP login up", e);
    return std::nullopt;
  }
}

}  // namespace zarvo
