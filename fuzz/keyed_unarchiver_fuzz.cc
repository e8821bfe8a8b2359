// Outside bytes through the keyed unarchiver (cached responses, cookie files): no input may
// crash it, and every response it rebuilds must archive and read back the same, or be
// refused by the archiver (texts holding a NUL character).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sdk/foundation/keyed_archive.h"
#include "sdk/foundation/url_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)sdk::KeyedUnarchiver::unarchiveObjectWithData(bytes);
  (void)sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<sdk::URL>(bytes);
  std::shared_ptr<sdk::URLResponse> response =
      sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<sdk::URLResponse>(bytes);
  if (!response) return 0;
  std::string again;
  if (!sdk::KeyedArchiver::archivedDataWithRootObject(*response, &again)) return 0;
  std::shared_ptr<sdk::URLResponse> back =
      sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<sdk::URLResponse>(again);
  if (!back || back->url() != response->url() || back->MIMEType() != response->MIMEType() ||
      (back->asHTTP() == nullptr) != (response->asHTTP() == nullptr))
    std::abort();
  if (back->asHTTP() && !(back->asHTTP()->allHeaderFields() == response->asHTTP()->allHeaderFields())) std::abort();
  return 0;
}
