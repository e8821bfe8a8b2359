// The proxy's byte stream into an engine connection with a few open streams: the frame
// parser, header-block inflation, vendor messages, pushes and stream callbacks. The first
// input byte sets how many bytes each read hands over; the rest is what the proxy sent.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "kesto/protocol/kesto.h"

namespace {

// Each input plays one proxy session: Read serves the bytes through g_input, Write reports
// everything as sent, and OnStream reads and drains what the engine delivers. Streams are opened
// and their headers sent before the first read, so that replies in the input can find them. Input
// is a moving cursor over the caller's buffer, not a copy, and g_input must point at it for as
// long as the connection reads.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t chunk;
};
Input* g_input;

// Hands over the least of chunk, capacity and the bytes left. As chunk is at least 1, a read with
// room returns 0 only once the input is used up.
ssize_t Read(_connection*, void* destination, size_t capacity) {
  if (g_input->size == 0) return 0;
  size_t n = g_input->chunk;
  if (n > capacity) n = capacity;
  if (n > g_input->size) n = g_input->size;
  std::memcpy(destination, g_input->data, n);
  g_input->data += n;
  g_input->size -= n;
  return ssize_t(n);
}

ssize_t Write(_connection*, const void*, size_t length) { return ssize_t(length); }

void OnStream(_stream* stream, uint32_t flags) {
  std::string name, value;
  if (flags & KESTO_STREAM_HEADERS_CHANGED) {
    // The condition does all the work: it steps through the headers until none is left.
    for (bool more = kesto_stream_first_header(stream); more && kesto_stream_next_header(stream, &name, &value);) {
    }
    kesto_stream_get_header(stream, "status");
    kesto_stream_response_kind(stream);
  }
  int64_t count = 0;
  kesto_stream_peek_data(stream, &count);
  // Consumes everything just peeked, so the next callback sees new data only.
  if (count > 0) kesto_stream_consume_data(stream, uint32_t(count));
}

void OnDataFile(_connection*, int32_t, int32_t, const uint8_t* bytes, uint32_t length) {
  // Volatile keeps the compiler from dropping the loop, so each byte of the reported length really
  // is read.
  volatile uint8_t sink = 0;
  for (uint32_t i = 0; i < length; ++i) sink = sink ^ bytes[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  static bool started = [] {
    static const char* const kStrings[] = {"zarvo", "i", "m", "agent", "model"};
    kesto_set_client_info(kStrings);
    return true;
  }();
  (void)started;
  // A first byte of 0 gives pieces of 1 byte, 255 gives 255 * 7 + 1 = 1786.
  Input input{data + 1, size - 1, size_t(data[0]) * 7 + 1};
  g_input = &input;

  _connection* c = kesto_connection_create(reinterpret_cast<const uint8_t*>("user"), 4, "244", nullptr, nullptr,
                                           nullptr, Read, Write, nullptr, OnStream);
  if (!c) return 0;
  const KestoDataFileVersion versions[] = {{0, 1}};
  kesto_connection_send_dynamic_checksums(c, versions, 1, OnDataFile);
  _stream* streams[4] = {};
  streams[0] = kesto_stream_create(c, 1, "GET", "http://a.test/");
  streams[1] = kesto_stream_create(c, 0, "POST", "http://a.test/form");
  streams[2] = kesto_stream_create(c, 3, "GET", "http://b.test/x");
  // The flag is true only for the POST stream, whose body is sent next.
  for (int i = 0; i < 3; ++i) kesto_stream_send_headers(streams[i], i == 1);
  kesto_stream_send_data(streams[1], "body", 4, true);

  // The round limit ends the loop even if reads stop taking input.
  for (int round = 0; round < 100000 && input.size > 0; ++round) {
    if (kesto_connection_read(c) < 0) break;
    kesto_connection_write(c);
  }
  streams[3] = kesto_stream_create(c, 1, "GET", "http://a.test/pushed");
  kesto_stream_add_header(streams[3], "cookie", "a=1");
  kesto_stream_send_headers(streams[3], false);
  kesto_connection_expire_pushed_streams(c, -1);
  kesto_connection_for_each_stream(c, [](_stream*) {});
  for (_stream* s : streams) kesto_stream_delete(s);
  kesto_connection_delete(c);
  return 0;
}
