/*
 * Builds the checks a typed address is judged with, and turns a refusal into localized text.
 */
#include "app/root/refused_address.h"

#include "browser/content/content_browser_view.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/application.h"
#include "services/text/localized_format.h"

zarvo::AddressContext TypedAddressContext(bool searchEngine) {
  zarvo::AddressContext context;
  context.searchEngine = searchEngine;
  context.isSavedPage = &zarvo::ContentBrowserView::isSavedPageFile;
  context.otherApplicationOpens = [](const sdk::URL& url) {
    sdk::Application* application = sdk::Application::shared();
    // Without a shared application, no address counts as one another application opens.
    return application && application->canOpenURL(url.absoluteString());
  };
  return context;
}

std::string RefusalText(const zarvo::TypedAddress& address) {
  const char* key = zarvo::AddressRefusalKey(address.refusal);
  if (!key) return "";
  std::string text = NvxLocalization_getString(key, -1);
  // Only a refusal that carries names is filled in; otherwise the table's text is returned as it
  // stands.
  if (!address.refusalNames.empty()) text = FillLocalizedFormat(text, {address.refusalNames});
  return text;
}
