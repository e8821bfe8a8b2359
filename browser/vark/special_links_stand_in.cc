/*
 * Decides by the scheme alone which links go to the application and hands those over; openURL
 * repeats the check itself, so a link of another kind ends there without a log line.
 */
#include "browser/vark/special_links_stand_in.h"

#include "sdk/foundation/log.h"
#include "sdk/uikit/application.h"

namespace zarvo {

bool SpecialLinksStandIn::canOpenURL(const sdk::URL& url) {
  std::optional<std::string> scheme = url.isNull() ? std::nullopt : url.scheme();
  if (!scheme) return false;
  std::string lower;
  // Folds ASCII capitals only, whatever the locale, so "MAILTO" matches "mailto".
  for (char c : *scheme) lower += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower == "tel" || lower == "sms" || lower == "mailto";
}

void SpecialLinksStandIn::openURL(const sdk::URL& url) {
  if (!canOpenURL(url)) return;
  sdk::Application* application = sdk::Application::shared();
  if (!application || !application->openURL(url.absoluteString()))
    sdk::Log::write("SpecialLinksStandIn: no application opens %s", url.absoluteString().c_str());
}

}  // namespace zarvo
