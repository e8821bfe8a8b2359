// Throughput of the runtime's cryptographic primitives beside OpenSSL used directly on the
// same buffers: SHA-256 and HMAC-SHA-256 against a reused EVP digest and EVP MAC context
// (what the runtime wraps), RC4 against the low-level cipher. Each "Nvx" benchmark also
// reports `vs_openssl`: OpenSSL's CPU time per buffer divided by ours, both measured just
// before in alternating rounds (1.0 = as fast; 0.5 = half as fast).
#define OPENSSL_SUPPRESS_DEPRECATED  // the low-level RC4 calls
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rc4.h>

#include "bench/bench_timing.h"
#include "runtime/crypto/nvx_crypto.h"

namespace {

std::vector<uint8_t> Buffer(size_t n) {
  std::vector<uint8_t> b(n);
  uint32_t x = 2463534242u;
  for (uint8_t& v : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = uint8_t(x);
  }
  return b;
}

// OpenSSL's CPU time per run over ours, each the best of rounds that alternate between the
// two, so that a burst of other work on the machine hits both alike.
template <typename Ref, typename Ours>
double Ratio(Ref ref, Ours ours) {
  double best_ref = 0, best_ours = 0;
  for (int round = 0; round < 5; ++round) {
    const double r = CpuSecondsPerRun(1, 0.05, ref);
    const double o = CpuSecondsPerRun(1, 0.05, ours);
    if (round == 0 || r < best_ref) best_ref = r;
    if (round == 0 || o < best_ours) best_ours = o;
  }
  return best_ref / best_ours;
}

const uint8_t kKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// A reused EVP digest context, restarted after each digest.
struct EvpSha256 {
  EvpSha256() : md(EVP_MD_fetch(nullptr, "SHA256", nullptr)), ctx(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex2(ctx, md, nullptr);
  }
  ~EvpSha256() {
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
  }
  void Run(const std::vector<uint8_t>& data, uint8_t* digest) {
    EVP_DigestUpdate(ctx, data.data(), data.size());
    EVP_DigestFinal_ex(ctx, digest, nullptr);
    EVP_DigestInit_ex2(ctx, nullptr, nullptr);
  }
  EVP_MD* md;
  EVP_MD_CTX* ctx;
};

// A reused EVP MAC context, restarted under its key after each MAC.
struct EvpHmac {
  EvpHmac() : mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr)), ctx(EVP_MAC_CTX_new(mac)) {
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    EVP_MAC_init(ctx, kKey, sizeof(kKey), params);
  }
  ~EvpHmac() {
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
  }
  void Run(const std::vector<uint8_t>& data, uint8_t* out) {
    size_t n = 0;
    EVP_MAC_update(ctx, data.data(), data.size());
    EVP_MAC_final(ctx, out, &n, 32);
    EVP_MAC_init(ctx, nullptr, 0, nullptr);
  }
  EVP_MAC* mac;
  EVP_MAC_CTX* ctx;
};

void BM_NvxSha256(benchmark::State& state) {
  const std::vector<uint8_t> data = Buffer(size_t(state.range(0)));
  uint8_t digest[32];
  EvpSha256 ref;
  NvxSha256* ctx = nullptr;
  NvxSha256_create(&ctx);
  auto ours = [&] {
    NvxSha256_update(ctx, data.data(), 0, uint32_t(data.size()));
    NvxSha256_final(ctx, digest, 0);
    benchmark::DoNotOptimize(digest);
  };
  state.counters["vs_openssl"] = Ratio(
      [&] {
        ref.Run(data, digest);
        benchmark::DoNotOptimize(digest);
      },
      ours);
  for (auto _ : state) ours();
  NvxSha256_destroy(ctx);
  state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}
BENCHMARK(BM_NvxSha256)->Arg(1500)->Arg(1 << 20);

void BM_OpenSslSha256(benchmark::State& state) {
  const std::vector<uint8_t> data = Buffer(size_t(state.range(0)));
  uint8_t digest[32];
  EvpSha256 ref;
  for (auto _ : state) {
    ref.Run(data, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}
BENCHMARK(BM_OpenSslSha256)->Arg(1500)->Arg(1 << 20);

void BM_NvxHmac(benchmark::State& state) {
  const std::vector<uint8_t> data = Buffer(size_t(state.range(0)));
  uint8_t mac[32];
  EvpHmac ref;
  NvxHmac* hmac = nullptr;
  NvxHmac_create(&hmac, kKey, sizeof(kKey));
  auto ours = [&] {
    NvxHmac_update(hmac, data.data(), uint32_t(data.size()));
    NvxHmac_final(hmac, mac, 32);
    benchmark::DoNotOptimize(mac);
  };
  state.counters["vs_openssl"] = Ratio(
      [&] {
        ref.Run(data, mac);
        benchmark::DoNotOptimize(mac);
      },
      ours);
  for (auto _ : state) ours();
  NvxHmac_destroy(hmac);
  state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}
BENCHMARK(BM_NvxHmac)->Arg(1500)->Arg(1 << 20);

void BM_OpenSslHmac(benchmark::State& state) {
  const std::vector<uint8_t> data = Buffer(size_t(state.range(0)));
  uint8_t mac[32];
  EvpHmac ref;
  for (auto _ : state) {
    ref.Run(data, mac);
    benchmark::DoNotOptimize(mac);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}
BENCHMARK(BM_OpenSslHmac)->Arg(1500)->Arg(1 << 20);

void BM_NvxRc4(benchmark::State& state) {
  std::vector<uint8_t> data = Buffer(size_t(state.range(0)));
  RC4_KEY ref;
  RC4_set_key(&ref, 16, kKey);
  NvxRc4* rc4 = nullptr;
  NvxRc4_create(&rc4, kKey, 16);
  auto ours = [&] {
    NvxRc4_process(rc4, data.data(), uint32_t(data.size()));
    benchmark::DoNotOptimize(data.data());
  };
  state.counters["vs_openssl"] = Ratio(
      [&] {
        RC4(&ref, data.size(), data.data(), data.data());
        benchmark::DoNotOptimize(data.data());
      },
      ours);
  for (auto _ : state) ours();
  NvxRc4_destroy(rc4);
  state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}
BENCHMARK(BM_NvxRc4)->Arg(1500)->Arg(1 << 20);

void BM_OpenSslRc4(benchmark::State& state) {
  std::vector<uint8_t> data = Buffer(size_t(state.range(0)));
  RC4_KEY ref;
  RC4_set_key(&ref, 16, kKey);
  for (auto _ : state) {
    RC4(&ref, data.size(), data.data(), data.data());
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}
BENCHMARK(BM_OpenSslRc4)->Arg(1500)->Arg(1 << 20);

}  // namespace
