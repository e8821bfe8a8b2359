// Outside bytes as the session header: no input may crash the decoder. A header it takes
// as one to restore lists ids and names one of them as the foreground position, and
// written again it reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tabs/session/session_format.h"
#include "tabs/session/session_restore.h"

namespace {

// Writes a decoded header back as the session writes one.
struct Header {
  SessionState::Header header;
  std::string className() const { return session_format::kSessionStateClassName; }
  void encodeWithCoder(sdk::KeyedArchiver& coder) const {
    coder.encodeInt64(session_format::kSessionVersion, session_format::kSessionVersionKey);
    coder.encodeInt64(header.active, session_format::kSessionActiveKey);
    sdk::Value ids = sdk::Value::emptyArray();
    for (const std::string& id : header.tabIDs) ids.append(sdk::Value(id));
    coder.encodeObject(ids, session_format::kSessionTabIDsKey);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Header decoded;
  if (SessionState::parseArchive(bytes, &decoded.header) != SessionState::Parsed::kUsable) return 0;
  if (decoded.header.tabIDs.empty() || decoded.header.active < 0 ||
      uint64_t(decoded.header.active) >= decoded.header.tabIDs.size())
    std::abort();
  std::string again;
  if (!sdk::KeyedArchiver::archivedDataWithRootObject(decoded, &again)) return 0;  // a text with a NUL
  Header second;
  if (SessionState::parseArchive(again, &second.header) != SessionState::Parsed::kUsable ||
      second.header.active != decoded.header.active || second.header.tabIDs != decoded.header.tabIDs)
    std::abort();
  return 0;
}
