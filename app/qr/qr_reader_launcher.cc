#include "app/qr/qr_reader_launcher.h"

#include <algorithm>
#include <cctype>

#include "sdk/foundation/ascii_case.h"
#include "sdk/uikit/view_controller.h"
#include "services/url/string_zarvo.h"
#include "services/url/url_zarvo.h"

QRReadTarget QRReadTargetForText(const std::optional<std::string>& text) {
  QRReadTarget target;
  if (!text) return target;
  target.kind = QRReadTarget::Kind::Search;
  target.query = *text;
  // Codes often carry a line end or spaces around an address.
  std::string trimmed = *text;
  trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n"));
  trimmed.erase(trimmed.find_last_not_of(" \t\r\n") + 1);
  if (zarvo::looksLikeSearch(trimmed)) return target;
  // URLFromQuery trims the text; normalized gives an address without a scheme (or with a
  // host and port read as one) the "http" scheme.
  sdk::URL url = zarvo::normalized(zarvo::URLFromQuery(trimmed));
  if (url.isNull()) return target;
  const std::string scheme = sdk::AsciiLowercase(url.scheme().value_or(""));
  if ((scheme != "http" && scheme != "https") || url.host().value_or("").empty()) return target;
  target.kind = QRReadTarget::Kind::Load;
  target.url = url;
  target.query.clear();
  return target;
}

std::shared_ptr<QRReaderViewController> QRReaderLauncher::openReader() {
  auto host = host_.lock();
  sdk::ViewController* presenter = host ? host->presentingViewController() : nullptr;
  if (!presenter) return nullptr;
  auto reader = std::make_shared<QRReaderViewController>();
  reader->setDelegate(shared_from_this());
  std::weak_ptr<QRReaderViewController> weak = reader;
  presenter->presentViewController(reader, true, [weak] {
    if (auto shown = weak.lock()) shown->startCapture();
  });
  return reader;
}

void QRReaderLauncher::readerReadString(QRReaderViewController* reader, const std::optional<std::string>& text) {
  // Every frame with a code reports again until capture stops: only the first report
  // counts, since stopping discards the session.
  if (!reader->session()) return;
  reader->stopCapture();
  // Held by the completion: the reader, the launcher's last owner, may be gone by then.
  reader->dismissViewControllerAnimated(true, [self = shared_from_this(), text] { self->open(text); });
}

void QRReaderLauncher::open(const std::optional<std::string>& text) {
  auto host = host_.lock();
  if (!host) return;
  QRReadTarget target = QRReadTargetForText(text);
  switch (target.kind) {
    case QRReadTarget::Kind::Nothing: break;
    case QRReadTarget::Kind::Load: host->openURL(target.url, kQRReaderPageLoadReason); break;
    case QRReadTarget::Kind::Search: host->searchWithDefaultEngine(target.query, kQRReaderPageLoadReason); break;
  }
}
