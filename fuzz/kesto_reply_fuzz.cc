// Proxy replies through the proxy URL protocol's reply dispatcher: an engine connection
// joined in memory to a scripted test proxy answers one request with a reply made of the
// input. The first byte picks the data frame size and whether the proxy resets the stream
// halfway, the second the request's method; the rest is the reply: a status line, header
// lines "name: value" up to an empty line, then the body. Whatever the reply, the load
// ends once (finished, failed or redirected), and no body byte reaches the client before
// a response.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "kesto/protocol/kesto.h"
#include "kesto/testing/test_proxy_session.h"
#include "net/kesto/kesto_url_protocol.h"
#include "net/kesto/testing/webp_reply_protocol.h"
#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/log.h"

namespace {

constexpr char kURL[] = "http://fuzz.example/reply";
TestProxySession* proxy = nullptr;

ssize_t Read(_connection*, void* destination, size_t capacity) {
  TestProxyOutput& out = proxy->output();
  if (out.unread() == 0) {
    errno = EAGAIN;
    return -1;
  }
  size_t n = out.unread() < capacity ? out.unread() : capacity;
  std::memcpy(destination, out.data(), n);
  out.skip(n);
  return ssize_t(n);
}
ssize_t Write(_connection*, const void* source, size_t length) {
  proxy->receive(source, length);
  return ssize_t(length);
}
void Counters(_connection*, int32_t, int32_t) {}
void Forward(_stream* stream, uint32_t flags) {
  if (KestoConnectionClient* protocol = protocolForRequest(stream)) protocol->streamEvent(flags);
}

bool Pump(_connection* connection) {
  for (int round = 0; round < 1000; ++round) {
    ssize_t queued = kesto_connection_write(connection);
    if (queued < 0) return false;
    ssize_t got;
    bool moved = false;
    while ((got = kesto_connection_read(connection)) > 0) moved = true;
    if (got < 0) return false;
    if (!moved && queued == 0 && proxy->output().unread() == 0) return true;
  }
  return true;
}

TestProxyResource ReplyOf(const std::string& text) {
  TestProxyResource resource;
  size_t at = text.find('\n');
  resource.status = text.substr(0, at);
  while (at != std::string::npos) {
    size_t end = text.find('\n', at + 1);
    std::string line = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    at = end;
    if (line.empty()) break;
    size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    name = sdk::AsciiLowercase(name);
    if (!name.empty()) resource.headers.emplace_back(name, value);
  }
  if (at != std::string::npos) resource.body = text.substr(at + 1);
  return resource;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static bool once = [] {
    sdk::Log::setSink([](const std::string&) {});
    static const char* const kStrings[] = {"zarvo", "i", "m", "agent", "Phone"};
    kesto_set_client_info(kStrings);
    static const uint8_t kZeros[kKestoProofLength] = {};
    kesto_set_challenge_proof(kZeros);
    return true;
  }();
  (void)once;

  TestProxyConfig config;
  config.dataFrameSize = 1 + (data[0] >> 1) * 37u;
  TestProxyResource reply = ReplyOf(std::string(reinterpret_cast<const char*>(data) + 2, size - 2));
  if (data[0] & 1) reply.resetAfter = reply.body.size() / 2;
  config.resources[kURL] = reply;
  TestProxySession session(&config);
  proxy = &session;
  static const uint8_t kUserId[32] = {1};
  _connection* connection = kesto_connection_create(kUserId, sizeof kUserId, nullptr, nullptr, nullptr, nullptr, Read,
                                                    Write, Counters, Forward);
  if (!connection) abort();
  if (!Pump(connection) || !kesto_connection_is_ready(connection)) abort();

  sdk::URLRequest request(sdk::URL::URLWithString(kURL));
  static const char* const kMethods[] = {"GET", "HEAD", "POST", "PUT"};
  request.setHTTPMethod(kMethods[data[1] & 3]);
  if (data[1] & 4) request.setHTTPBody("form=1");
  request.setHTTPShouldHandleCookies(false);
  auto client = std::make_shared<zarvo::RecordingProtocolClient>();
  auto protocol = std::make_shared<zarvo::KestoURLProtocol>(request, nullptr, client);
  protocol->connectWithKesto(connection);
  Pump(connection);

  auto ended = [&] {
    for (const std::string& e : client->events)
      if (e == "finish" || e == "fail" || e == "redirect") return true;
    return false;
  };
  // What the connection does with its streams when it closes.
  if (!ended()) protocol->abortRequestWithDefaultError();
  kesto_connection_delete(connection);
  proxy = nullptr;

  int ends = 0;
  bool responded = false;
  for (const std::string& e : client->events) {
    ends += e == "finish" || e == "fail" || e == "redirect";
    if (e == "response") responded = true;
    if (e == "data" && !responded) abort();
  }
  if (ends != 1) abort();
  return 0;
}
