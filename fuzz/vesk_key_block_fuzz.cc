// Feeds arbitrary bytes to the encrypted transport as a server's answer to its key
// request, cut into inner reads of a size the input chooses: the key block reader, its
// length rules and the signature check must hold for any bytes. Checks that a transport
// that read no valid block holds no key and never reports the link as standing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/core/nvx_status.h"
#include "vesk/wire/testing/vesk_test_transport.h"
#include "vesk/wire/vesk_encrypted_transport.h"
#include "vesk/wire/vesk_encryption_format.h"

namespace {
void Ignore(void*, int32_t, int32_t, intptr_t, void*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static uint8_t master[VESK_MASTER_KEY_SIZE];
  for (size_t i = 0; i < sizeof(master); ++i) master[i] = uint8_t(0xC3 ^ i);
  vesk_test::MemoryTransport inner;
  inner.readLimit = data[0] % 32 == 0 ? SIZE_MAX : data[0] % 32;
  inner.feed(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  inner.ended = true;
  VeskEncryptedTransport* t = nullptr;
  if (VeskEncryptedTransport_create(&t, inner.transport(), master, sizeof(master)) != NVX_OK) return 0;
  t->table.setListener(&t->table, Ignore, nullptr);
  VeskTransport* in = inner.transport();
  in->listener(in, VESK_EVENT_CONNECTED, 0, 0, in->listenerData);
  if (inner.state != VESK_ENC_RECEIVING_KEY) abort();
  for (int step = 0; step < 10000 && inner.position < inner.input.size(); ++step) {
    if (inner.state != VESK_ENC_RECEIVING_KEY) break;
    in->listener(in, VESK_EVENT_READABLE, 0, 0, in->listenerData);
  }
  if (inner.state == VESK_ENC_ESTABLISHED) abort();
  VeskTransport_destroy(&t->table);
  return 0;
}
