/*
 * Fills the table of function pointers through which the runtime asks the shell for links, tabs,
 * alerts, URL repair and text widths, and implements the slots that no other class serves. The
 * functions written here ignore their context argument and work through process-wide objects such
 * as the tab model and the application. Most answer by their return value; the question about
 * leaving the browser answers later, through a callback. The open questions are the only state
 * kept here.
 */
#include "app/launch/app_platform_services.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/statistics/nvx_image_saver.h"
#include "app/statistics/statistics.h"
#include "browser/links/special_link_handlers.h"
#include "browser/vark/pellix_photo_uploader.h"
#include "runtime/core/nvx_string.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/url.h"
#include "sdk/text/ct_font.h"
#include "sdk/text/ct_line.h"
#include "sdk/uikit/alert_view.h"
#include "sdk/uikit/application.h"
#include "services/shell/page_load_reason.h"
#include "services/text/localized_format.h"
#include "services/url/url_zarvo.h"
#include "tabs/content_host.h"
#include "tabs/tabs.h"

namespace {

// One question whether a page may send the user outside the browser: the answer goes to
// `done` once the alert has gone, whichever way it went (a tap on the continue button
// is the only yes). The open questions are kept here while their alerts are up.
class OpenURLConfirmation : public sdk::AlertViewDelegate {
 public:
  // Keeps its own copy of the URL, because the alert outlives the call that asked. `done` is
  // called unchecked later, so it must not be null; confirmOpenURL turns null away first.
  OpenURLConfirmation(std::string url, NvxOpenConfirmation done) : url_(std::move(url)), done_(done) {}

  static void ask(const std::string& url, NvxOpenConfirmation done) {
    auto confirmation = std::make_shared<OpenURLConfirmation>(url, done);
    // The alert takes its delegate as a weak pointer, so this list is what keeps the question
    // alive after ask() returns.
    Pending().push_back(confirmation);
    auto alert = std::make_shared<sdk::AlertView>(
        Localized("IDS_CONFIRM_ACTION_QUESTION"), FillLocalizedFormat(Localized("IDS_OPEN_URL_OUTSIDE_MESSAGE"), {url}),
        confirmation, Localized("IDS_CANCEL_BUTTON"), std::vector<std::string>{Localized("IDS_CONTINUE_BUTTON")});
    alert->show();
  }

  void alertViewDidDismissWithButtonIndex(sdk::AlertView* alertView, int64_t index) override {
    std::vector<std::shared_ptr<OpenURLConfirmation>>& pending = Pending();
    // Found by identity, not by URL: two questions about the same address stay separate. One
    // already taken out is not found, so `done` cannot be called twice.
    auto it = std::find_if(pending.begin(), pending.end(), [this](const auto& held) { return held.get() == this; });
    if (it == pending.end()) return;
    // Held until the answer is given: leaving the list may drop the last reference.
    std::shared_ptr<OpenURLConfirmation> self = *it;
    // Taken out before the callback runs: `done` may ask another question, which would grow this
    // list and invalidate `it`.
    pending.erase(it);
    // The text passed belongs to this object, which may end with this call, so a callback that
    // needs it longer must copy it.
    done_(url_.c_str(), index != alertView->cancelButtonIndex());
  }

 private:
  static std::vector<std::shared_ptr<OpenURLConfirmation>>& Pending() {
    // Never deleted, so no destructor runs at exit for questions still open.
    static auto* pending = new std::vector<std::shared_ptr<OpenURLConfirmation>>;
    return *pending;
  }

  std::string url_;
  NvxOpenConfirmation done_;
};

}  // namespace

NvxPlatformServices AppPlatformServices::table() {
  // The empty braces keep a slot that is not assigned below from holding an indeterminate pointer.
  NvxPlatformServices services{};
  services.openSansTextWidth = &AppPlatformServices::openSansTextWidth;
  services.urlWithNeededEscapes = &AppPlatformServices::urlWithNeededEscapes;
  services.dumpStatistics = &Statistics::dumpStatistics;
  services.statisticsSent = &Statistics::statisticsSent;
  services.saveImageFromURL = &NvxImageSaver::saveImageFromURL;
  services.getPhotoForForm = &zarvo::PellixPhotoUploader::getPhotoForFormService;
  // The Vesk views' links: the video handler, the Vesk browser view's dispatcher, then
  // other applications.
  services.openVideoLink = [](void*, const char* url) {
    return zarvo::VideoLinkHandler::shared()->openURL(sdk::URL::URLWithString(url ? url : ""));
  };
  services.isExternalURL = [](void*, const char* url) {
    return zarvo::VarkSpecialLinkDispatcher()->isURLExternal(sdk::URL::URLWithString(url ? url : ""));
  };
  services.openSpecialLink = [](void*, const char* url) {
    return zarvo::VarkSpecialLinkDispatcher()->openURL(sdk::URL::URLWithString(url ? url : ""));
  };
  services.openInApplication = [](void*, const char* url) {
    return zarvo::ApplicationLinkHandler::shared()->openURL(sdk::URL::URLWithString(url ? url : ""));
  };
  services.openInTab = &AppPlatformServices::openInTab;
  services.confirmOpenURL = &AppPlatformServices::confirmOpenURL;
  services.showAlert = &AppPlatformServices::showAlert;
  return services;
}

bool AppPlatformServices::openInTab(void*, const char* url) {
  sdk::URL target = sdk::URL::URLWithString(url ? url : "");
  if (target.isNull()) return false;
  // Only a browser with tabs has somewhere to open it (the tools that run the runtime
  // alone do not).
  if (!TabHosts::factory()) {
    sdk::Log::write("platform services: no tabs to open a page's address in");
    return false;
  }
  return Tabs::instance()->addNewForegroundTabWithURL(target, kPageLoadReasonLink) != nullptr;
}

void AppPlatformServices::confirmOpenURL(void*, const char* url, NvxOpenConfirmation done) {
  // With either argument null nothing is asked and no answer follows.
  if (!url || !done) return;
  if (!sdk::Application::shared()) {
    // Nobody to ask: the answer is no, still given later as promised.
    std::string text = url;
    // The block holds a copy of the text, since the caller's pointer may be gone by the time the
    // queue runs it.
    sdk::DispatchQueue::main()->async([text, done] { done(text.c_str(), false); });
    return;
  }
  OpenURLConfirmation::ask(url, done);
}

void AppPlatformServices::showAlert(void*, const char* titleKey, const char* messageFormatKey, const char* argument,
                                    const char* buttonKey) {
  if (!sdk::Application::shared()) return;
  // The empty delegate and button list leave one button, the cancel one, and nobody is told when
  // it is tapped. Only `argument` may be null; the keys are passed on unchecked.
  auto alert = std::make_shared<sdk::AlertView>(
      Localized(titleKey), FillLocalizedFormat(Localized(messageFormatKey), {argument ? argument : ""}),
      std::weak_ptr<sdk::AlertViewDelegate>(), Localized(buttonKey), std::vector<std::string>{});
  alert->show();
}

char* AppPlatformServices::urlWithNeededEscapes(void*, const char* text) {
  if (!text) return nullptr;
  sdk::URL url = zarvo::URLWithNeededEscapes(text);
  return url.isNull() ? nullptr : NvxString_duplicate(url.absoluteString().c_str());
}

double AppPlatformServices::openSansTextWidth(void*, const char* text, double size) {
  base::string16 utf16;
  if (!text || !base::UTF8ToUTF16(text, std::char_traits<char>::length(text), &utf16)) return 0;
  sdk::CTTextAttributes attributes;
  attributes.font = sdk::CTFont::createWithName("OpenSans", size);
  if (!attributes.font) return 0;
  std::unique_ptr<sdk::CTLine> line = sdk::CTLine::create(utf16, attributes);
  // Only the returned width is wanted, so the three optional results (ascent, descent, leading)
  // are declined with null.
  return line ? line->typographicBounds(nullptr, nullptr, nullptr) : 0;
}
