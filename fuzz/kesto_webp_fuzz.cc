// Reply bodies through the WebP re-encoder, as the proxy protocol hands them on: the first
// input byte chooses the declared type (bit 0: "image/webp" or "application/octet-stream")
// and how the body is cut (the other bits seed the piece sizes); the rest is the body,
// which then ends. Whatever the bytes, the load ends once, with a response before any
// data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "net/kesto/testing/webp_reply_protocol.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/url_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static bool quiet = [] {
    sdk::Log::setSink([](const std::string&) {});
    return true;
  }();
  (void)quiet;

  auto client = std::make_shared<zarvo::RecordingProtocolClient>();
  auto protocol = std::make_shared<zarvo::WebPReplyProtocolStandIn>(
      sdk::URLRequest(sdk::URL::URLWithString("http://fuzz.example/picture")), client);
  const char* type = (data[0] & 1) ? "application/octet-stream" : "image/webp";
  protocol->reply({{"status", "200"}, {"content-type", type}, {"content-length", std::to_string(size - 1)}});

  uint32_t seed = data[0] >> 1;
  size_t at = 1;
  while (at < size) {
    seed = seed * 1103515245u + 12345u;
    size_t piece = 1 + (seed >> 16) % 4096;
    if (piece > size - at) piece = size - at;
    protocol->body(data + at, piece);
    at += piece;
  }
  protocol->end();

  const auto& events = client->events;
  int ends = 0;
  for (const std::string& e : events) ends += e == "finish" || e == "fail";
  if (ends != 1) abort();
  if (events.front() == "data") abort();
  return 0;
}
