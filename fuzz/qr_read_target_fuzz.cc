// The text of a scanned code decides what the browser opens: only an http or https
// address with a host may ever load; anything else is searched for as it was read.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/qr/qr_reader_launcher.h"
#include "sdk/foundation/ascii_case.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  QRReadTarget target = QRReadTargetForText(text);
  switch (target.kind) {
    case QRReadTarget::Kind::Nothing: abort();  // only a cancel opens nothing
    case QRReadTarget::Kind::Search:
      if (target.query != text) abort();
      break;
    case QRReadTarget::Kind::Load: {
      const std::string scheme = sdk::AsciiLowercase(target.url.scheme().value_or(""));
      if (scheme != "http" && scheme != "https") abort();
      if (target.url.host().value_or("").empty()) abort();
      break;
    }
  }
  return 0;
}
