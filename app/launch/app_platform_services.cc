#include "app/launch/app_platform_services.h"

#include <memory>
#include <string>

#include "app/statistics/nvx_image_saver.h"
#include "app/statistics/statistics.h"
#include "browser/links/special_link_handlers.h"
#include "browser/vark/pellix_photo_uploader.h"
#include "runtime/core/nvx_string.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/url.h"
#include "sdk/text/ct_font.h"
#include "sdk/text/ct_line.h"
#include "services/url/url_zarvo.h"

NvxPlatformServices AppPlatformServices::table() {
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
  return services;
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
  return line ? line->typographicBounds(nullptr, nullptr, nullptr) : 0;
}
