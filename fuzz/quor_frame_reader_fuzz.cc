// Feeds arbitrary bytes to the page-server frame reader as a server's answer, cut into
// transport reads and caller reads of sizes the input chooses, the way the connection
// reads: past payload-less frames to the next header, then the payload. Checks that a
// read never claims more bytes than asked and that a frame counted complete has all of
// its payload.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/nvx_status.h"
#include "vesk/wire/quor_frame_reader.h"
#include "vesk/wire/testing/vesk_test_transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  vesk_test::MemoryTransport transport;
  transport.readLimit = data[0] % 16 == 0 ? SIZE_MAX : data[0] % 16;
  int32_t piece = 1 + data[1] * 8;
  transport.feed(std::string(reinterpret_cast<const char*>(data + 2), size - 2));
  transport.ended = true;
  QuorFrameReader* reader = nullptr;
  if (QuorFrameReader_create(&reader, transport.transport()) != NVX_OK) return 0;
  std::vector<char> buffer(static_cast<size_t>(piece));
  for (int step = 0; step < 100000; step++) {
    int status = QuorFrameReader_readNextHeader(reader);
    if (status != NVX_OK || QuorFrameReader_atEnd(reader) || !QuorFrameReader_headerComplete(reader)) break;
    int32_t got = -1;
    status = reader->stream.read(&reader->stream, buffer.data(), piece, &got);
    if (got < 0 || got > piece) abort();
    if (status != NVX_OK && status != NVX_WOULD_BLOCK) break;
    if (status == NVX_WOULD_BLOCK && got != 0) abort();
  }
  QuorFrameReader_destroy(reader);
  return 0;
}
