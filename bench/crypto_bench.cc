// SHA-256 and RC4 throughput of the runtime's own primitives beside OpenSSL's on the same
// buffers. Each "Nvx" benchmark also reports `vs_openssl`: its throughput divided by
// OpenSSL's, measured on the same buffer just before (1.0 = as fast; 0.5 = half as fast).
#define OPENSSL_SUPPRESS_DEPRECATED  // the low-level RC4 calls
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/rc4.h>
#include <openssl/sha.h>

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

// Bytes per second of fn over a buffer of n bytes, timed for about 0.2 s.
template <typename Fn>
double Throughput(size_t n, Fn fn) {
  return double(n) / SecondsPerRun(0.2, fn);
}

void BM_NvxSha256(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  std::vector<uint8_t> data = Buffer(n);
  uint8_t digest[32];
  double openssl = Throughput(n, [&] { SHA256(data.data(), n, digest); });
  NvxSha256* ctx = nullptr;
  NvxSha256_create(&ctx);
  auto run = [&] {
    NvxSha256_update(ctx, data.data(), 0, uint32_t(n));
    NvxSha256_final(ctx, digest, 0);
    benchmark::DoNotOptimize(digest);
  };
  double ours = Throughput(n, run);
  for (auto _ : state) run();
  NvxSha256_destroy(ctx);
  state.SetBytesProcessed(int64_t(state.iterations() * n));
  state.counters["vs_openssl"] = ours / openssl;
}
BENCHMARK(BM_NvxSha256)->Arg(1500)->Arg(1 << 20);

void BM_OpenSslSha256(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  std::vector<uint8_t> data = Buffer(n);
  uint8_t digest[32];
  for (auto _ : state) {
    SHA256(data.data(), n, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * n));
}
BENCHMARK(BM_OpenSslSha256)->Arg(1500)->Arg(1 << 20);

void BM_NvxRc4(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  std::vector<uint8_t> data = Buffer(n);
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  RC4_KEY ref;
  RC4_set_key(&ref, sizeof(key), key);
  double openssl = Throughput(n, [&] { RC4(&ref, n, data.data(), data.data()); });
  NvxRc4* rc4 = nullptr;
  NvxRc4_create(&rc4, key, sizeof(key));
  auto run = [&] {
    NvxRc4_process(rc4, data.data(), uint32_t(n));
    benchmark::DoNotOptimize(data.data());
  };
  double ours = Throughput(n, run);
  for (auto _ : state) run();
  NvxRc4_destroy(rc4);
  state.SetBytesProcessed(int64_t(state.iterations() * n));
  state.counters["vs_openssl"] = ours / openssl;
}
BENCHMARK(BM_NvxRc4)->Arg(1500)->Arg(1 << 20);

void BM_OpenSslRc4(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  std::vector<uint8_t> data = Buffer(n);
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  RC4_KEY ref;
  RC4_set_key(&ref, sizeof(key), key);
  for (auto _ : state) {
    RC4(&ref, n, data.data(), data.data());
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * n));
}
BENCHMARK(BM_OpenSslRc4)->Arg(1500)->Arg(1 << 20);

}  // namespace
