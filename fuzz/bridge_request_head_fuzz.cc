// The proxy bridge's request-head parser on arbitrary bytes: no crash, no read past the
// input, and a complete head never claims more bytes than it was given or than the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sdk/uikit/webkit/bridge_request_head.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  sdk::BridgeRequestHead head;
  size_t consumed = 0;
  std::string why;
  sdk::BridgeHeadStatus status = sdk::ParseBridgeRequestHead(bytes, &head, &consumed, &why);
  if (status == sdk::BridgeHeadStatus::kComplete) {
    if (consumed > size || consumed > sdk::BridgeRequestHead::kMaxHeadBytes) std::abort();
    if (head.fields.size() > sdk::BridgeRequestHead::kMaxFields) std::abort();
    (void)head.keepsAlive();
    (void)sdk::BridgeRequestBodyLength(head, 1 << 20);
  } else if ((status == sdk::BridgeHeadStatus::kBad || status == sdk::BridgeHeadStatus::kTooLong) && why.empty()) {
    std::abort();
  }
  return 0;
}
