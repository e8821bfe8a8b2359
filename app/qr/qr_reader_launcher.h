// QRReaderLauncher: the shell's side of scanning a code from the address field. It
// presents a new reader, animated, over the host's controller and starts capture once the
// reader is on screen; when the reader reports, it stops capture, dismisses the reader,
// animated, and then opens what was read in the foreground tab as typed in the address
// field (nothing for a cancel).
//
// What a read text opens as (QRReadTargetForText): only an http or https address loads;
// an address without a scheme is taken as "http://" and the text. Text that reads as a
// search, forms no URL, or names any other scheme (javascript:, data:, file:...) is
// searched for with the default engine, never loaded: a code is text from a stranger.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/qr/qr_reader_view_controller.h"
#include "browser/model/web_browser.h"
#include "sdk/foundation/url.h"

namespace sdk {
class ViewController;
}

// The load reason of an address typed or chosen in the address field.
inline constexpr zarvo::PageLoadReason kQRReaderPageLoadReason = 10;

struct QRReadTarget {
  enum class Kind { Nothing, Load, Search };
  Kind kind = Kind::Nothing;
  sdk::URL url;       // for Load
  std::string query;  // for Search: the text as read
};

QRReadTarget QRReadTargetForText(const std::optional<std::string>& text);

// What the shell's root controller does for the launcher.
class QRReaderHost {
 public:
  virtual ~QRReaderHost() = default;
  // The controller the reader is presented over.
  virtual sdk::ViewController* presentingViewController() = 0;
  // Opens the URL in the foreground tab.
  virtual void openURL(const sdk::URL& url, zarvo::PageLoadReason reason) = 0;
  // Searches for the text with the default engine in the foreground tab.
  virtual void searchWithDefaultEngine(const std::string& query, zarvo::PageLoadReason reason) = 0;
};

class QRReaderLauncher : public QRReaderDelegate, public std::enable_shared_from_this<QRReaderLauncher> {
 public:
  explicit QRReaderLauncher(std::weak_ptr<QRReaderHost> host) : host_(std::move(host)) {}

  // Presents a new reader; nothing when the host has no controller to present it over.
  // The reader holds the launcher until it goes.
  std::shared_ptr<QRReaderViewController> openReader();

  void readerReadString(QRReaderViewController* reader, const std::optional<std::string>& text) override;

 private:
  void open(const std::optional<std::string>& text);

  std::weak_ptr<QRReaderHost> host_;
};
