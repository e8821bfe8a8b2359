// A 1 MB document from the test page server over loopback, through the socket transport
// plain and through the encrypted transport around it (keys made with the openssl tool,
// exponent 3), one request after another on a standing connection. The encrypted
// benchmark reports, in CPU time of the client's thread (the server's own work is not the
// client's), `cpu_ratio` (its time per document over the plain one's) and `crypto_share`:
// the part of its time that the client's RC4 and HMAC work on the document's records
// takes, measured on the same records alone.
#include <time.h>

#include <algorithm>
#include <functional>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "runtime/core/nvx_event_queue.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_scheduler.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_time.h"
#include "runtime/crypto/nvx_crypto.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "vesk/testing/page_server_crypto.h"
#include "vesk/testing/test_page_server.h"
#include "vesk/wire/quor_frame_format.h"
#include "vesk/wire/vesk_encrypted_transport.h"
#include "vesk/wire/vesk_encryption_format.h"
#include "vesk/wire/vesk_socket_transport.h"

namespace {

constexpr size_t kDocumentSize = 1 << 20;

std::string Document() {
  std::string d;
  uint32_t x = 11;
  while (d.size() < kDocumentSize) {
    x = x * 1103515245u + 12345u;
    d += "<p id=\"" + std::to_string(x >> 10) + "\">text</p>\n";
  }
  d.resize(kDocumentSize);
  return d;
}

// The server, its keys and the runtime's queue and timers, made once.
struct World {
  test_page_server::TestPageServer server;
  bool ok = false;
  World() {
    NvxGlobals* g = NvxGlobals_get();
    NvxEventQueue_create(&g->eventQueue, NvxRuntime_handleMessage);
    NvxTimerList_create(&g->timerList);
    static const std::string document = Document();
    server.setHandler([](test_page_server::Session& session, const test_page_server::Request& request) {
      session.respond(request.channel, document);
    });
    std::string master = test_page_server::MakeRsaKey(1280), key = test_page_server::MakeRsaKey(1024);
    ok = server.ok() && !master.empty() && !key.empty() &&
         server.setEncryptionKeys(master, key, uint64_t(NvxTime_getUnixTime() + 86400) * 1000);
  }
};

World& TheWorld() {
  static World world;
  return world;
}

bool Pump(const std::function<bool()>& done, double seconds = 20) {
  double deadline = sdk::Clock::monotonic() + seconds;
  while (!done()) {
    if (sdk::Clock::monotonic() > deadline) return false;
    sdk::RunLoop::main().runMode(sdk::kDefaultRunLoopMode, sdk::Clock::now() + 0.001);
    NvxRuntime_runSlice();
  }
  return true;
}

// One connection and what it has received.
struct Client {
  VeskTransport* transport = nullptr;
  int connected = 0;
  int failed = 0;
  // Frame scanner: header bytes, payload bytes left of the current frame.
  uint8_t header[QUOR_FRAME_HEADER_SIZE] = {};
  uint32_t headerBytes = 0;
  uint32_t left = 0;
  size_t data = 0;
  int ends = 0;

  static void Listen(void*, int32_t event, int32_t code, intptr_t, void* userData) {
    auto* c = static_cast<Client*>(userData);
    if (event == VESK_EVENT_CONNECTED) (code == 0 ? c->connected : c->failed)++;
    if (event == VESK_EVENT_ERROR) c->failed++;
  }
  void scan(const uint8_t* p, size_t n) {
    while (n > 0) {
      if (headerBytes < QUOR_FRAME_HEADER_SIZE) {
        header[headerBytes++] = *p++;
        --n;
        if (headerBytes == QUOR_FRAME_HEADER_SIZE) {
          left = QuorFrame_lengthField(header) - QUOR_FRAME_LENGTH_BIAS;
          if (header[2] == QUOR_SERVER_END) ++ends;
          if (left == 0) headerBytes = 0;
        }
        continue;
      }
      size_t k = std::min<size_t>(n, left);
      if (header[2] == QUOR_SERVER_DATA) data += k;
      p += k;
      n -= k;
      left -= uint32_t(k);
      if (left == 0) headerBytes = 0;
    }
  }
  void drain() {
    uint8_t buffer[4096];
    for (;;) {
      int32_t got = 0;
      int status = VeskTransport_read(transport, buffer, sizeof(buffer), &got);
      scan(buffer, size_t(got));
      if (status != NVX_OK || got == 0) return;
    }
  }
  // One request and its whole answer; false when it does not come.
  bool fetch(uint8_t channel) {
    std::string request = test_page_server::EncodeFrame(QUOR_CLIENT_START, channel, std::string(1, '\0')) +
                          test_page_server::EncodeFrame(QUOR_CLIENT_PARAMETERS, channel, std::string(4, '\0'));
    int32_t took = 0;
    if (VeskTransport_write(transport, request.data(), int32_t(request.size()), &took) != NVX_OK) return false;
    transport->flush(transport);
    int before = ends;
    data = 0;
    return Pump([&] {
             drain();
             return ends > before || failed > 0;
           }) &&
           data == kDocumentSize;
  }
};

bool Open(Client* c, bool encrypted) {
  World& w = TheWorld();
  VeskSocketTransport* s = nullptr;
  if (!w.ok || VeskSocketTransport_create(&s) != NVX_OK) return false;
  VeskTransport_setAddress(&s->base, w.server.socketUrl().c_str(), 0);
  c->transport = &s->base.table;
  if (encrypted) {
    std::string master = w.server.masterKeyModulus();
    VeskEncryptedTransport* e = nullptr;
    if (VeskEncryptedTransport_create(&e, c->transport, reinterpret_cast<const uint8_t*>(master.data()),
                                      uint32_t(master.size())) != NVX_OK)
      return false;
    c->transport = &e->table;
  }
  c->transport->setListener(c->transport, Client::Listen, c);
  if (c->transport->connect(c->transport) != NVX_OK) return false;
  if (!Pump([&] { return c->connected > 0 || c->failed > 0; }) || c->failed) return false;
  if (!encrypted) {
    int32_t took = 0;
    VeskTransport_write(c->transport, QUOR_PREAMBLE_PLAIN, 2, &took);
  }
  return true;
}

// The client's RC4 and HMAC work on one document's records, alone.
double CryptoSecondsPerDocument() {
  NvxRc4* rc4 = nullptr;
  NvxHmac* hmac = nullptr;
  uint8_t key[32] = {1, 2, 3};
  NvxRc4_create(&rc4, key, sizeof(key));
  NvxHmac_create(&hmac, key, sizeof(key));
  constexpr uint32_t kBody = VESK_SERVER_RECORD_MAX;
  static uint8_t record[VESK_RECORD_HEAD_SIZE + kBody];
  size_t records = (kDocumentSize + kBody - 3) / (kBody - 2);
  double seconds = CpuSecondsPerRun(3, 0.2, [&] {
    for (size_t r = 0; r < records; ++r) {
      NvxRc4_process(rc4, record, sizeof(record));
      NvxHmac_updateU32(hmac, uint32_t(r));
      NvxHmac_update(hmac, record + VESK_RECORD_MAC_SIZE, sizeof(record) - VESK_RECORD_MAC_SIZE);
      uint8_t mac[4];
      NvxHmac_final(hmac, mac, sizeof(mac));
      benchmark::DoNotOptimize(mac);
    }
  });
  NvxRc4_destroy(rc4);
  NvxHmac_destroy(hmac);
  return seconds;
}

double ThreadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Fetches the document once per iteration on one connection; the client's CPU seconds
// per document, or 0 when the connection or a document failed.
double FetchAll(benchmark::State& state, bool encrypted) {
  Client c;
  if (!Open(&c, encrypted)) {
    state.SkipWithError("no connection");
    return 0;
  }
  uint8_t channel = 1;
  double start = ThreadCpuSeconds();
  bool whole = true;
  for (auto _ : state) {
    if (!c.fetch(channel++)) {
      state.SkipWithError("the document did not come whole");
      whole = false;
      break;
    }
  }
  double seconds = (ThreadCpuSeconds() - start) / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDocumentSize));
  VeskTransport_destroy(c.transport);
  return whole ? seconds : 0;
}

double g_plainCpuSeconds = 0;

void BM_PlainLoopback(benchmark::State& state) { g_plainCpuSeconds = FetchAll(state, false); }
BENCHMARK(BM_PlainLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncryptedLoopback(benchmark::State& state) {
  double seconds = FetchAll(state, true);
  if (seconds <= 0) return;
  if (g_plainCpuSeconds > 0) state.counters["cpu_ratio"] = seconds / g_plainCpuSeconds;
  state.counters["crypto_share"] = CryptoSecondsPerDocument() / seconds;
}
BENCHMARK(BM_EncryptedLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
