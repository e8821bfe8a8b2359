// Outside text through every Base64 decoding rule: measuring and decoding agree, a text the
// strict rule takes is the one text of its bytes, and the rule of the byte sinks gives the
// same bytes whole and in pieces. Also the percent decoder under both of its rules.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/foundation/base64.h"
#include "sdk/foundation/url_escape.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const size_t cut = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  for (sdk::Base64Rule rule : {sdk::Base64Rule::kStrict, sdk::Base64Rule::kLenient, sdk::Base64Rule::kUpToPadding,
                               sdk::Base64Rule::kSkipOthers}) {
    int64_t measured = sdk::Base64Decode(rule, text, nullptr, 0);
    std::optional<std::string> decoded = sdk::Base64Decode(rule, text);
    Check(decoded ? measured == int64_t(decoded->size()) : measured == -1);
    Check(!decoded || decoded->size() <= text.size() / 4 * 3 + 3);
    if (rule == sdk::Base64Rule::kStrict && decoded) Check(sdk::Base64Encode(*decoded) == text);
    if (rule == sdk::Base64Rule::kSkipOthers) {
      Check(decoded.has_value());
      const size_t split = cut < text.size() ? cut : text.size();
      sdk::Base64SkipOthersState state{};
      std::string pieces(sdk::Base64SkipOthersMaxDecoded(split) + sdk::Base64SkipOthersMaxDecoded(text.size()), '\0');
      uint8_t* out = reinterpret_cast<uint8_t*>(pieces.data());
      size_t n = sdk::Base64DecodeSkipOthers(&state, reinterpret_cast<const uint8_t*>(text.data()), split, out);
      n += sdk::Base64DecodeSkipOthers(&state, reinterpret_cast<const uint8_t*>(text.data()) + split,
                                       text.size() - split, out + n);
      Check(std::string_view(pieces.data(), n) == *decoded);
    }
  }

  std::optional<std::string> kept = sdk::PercentDecode(text, sdk::PercentDecodeRule::kKeepStray);
  std::optional<std::string> refused = sdk::PercentDecode(text, sdk::PercentDecodeRule::kRefuseStray);
  Check(kept && kept->size() <= text.size());
  Check(!refused || *refused == *kept);
  return 0;
}
