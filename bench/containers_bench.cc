// Vector append and hash-table insert/lookup at the sizes the runtime reaches.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "runtime/core/nvx_hash_table.h"
#include "runtime/core/nvx_vector.h"

namespace {

// Each iteration builds and destroys its own vector, so those costs are timed along with the
// appends.
void BM_VectorAppend(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    NvxVector* v = nullptr;
    NvxVector_create(&v, sizeof(int), nullptr, 0);
    for (int i = 0; i < n; i++) NvxVector_append(v, &i);
    benchmark::DoNotOptimize(NvxVector_at(v, n - 1));
    NvxVector_destroy(v);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VectorAppend)->Arg(60000);

// Comparing instead of subtracting avoids signed overflow for distant values; a > b converts to 1
// or 0, which covers the equal case.
int CompareInt(const void* item, const void* key) {
  int a = *static_cast<const int*>(item), b = *static_cast<const int*>(key);
  return a < b ? -1 : a > b;
}

void BM_VectorInsertSortedRandom(benchmark::State& state) {
  const int n = int(state.range(0));
  std::vector<int> keys(n);
  uint32_t x = 12345;
  // The fixed seed gives the same keys in every run, and the shift keeps them below 2^31, so each
  // fits a non-negative int.
  for (int& k : keys) k = int((x = x * 1664525u + 1013904223u) >> 1);
  for (auto _ : state) {
    NvxVector* v = nullptr;
    NvxVector_create(&v, sizeof(int), nullptr, 0);
    for (int k : keys) NvxVector_insertSorted(v, &k, CompareInt);
    benchmark::DoNotOptimize(NvxVector_findSorted(v, &keys[0], CompareInt));
    NvxVector_destroy(v);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VectorInsertSortedRandom)->Arg(60000);

// Keys are compared as pointer values and never dereferenced; the result tells equal from
// different but gives no order.
int CompareKey(const void* a, const void* b) { return a == b ? 0 : 1; }
uint32_t HashKey(const void* key) {
  uint32_t h = uint32_t(reinterpret_cast<uintptr_t>(key));
  h ^= h >> 16;
  h *= 0x7feb352d;
  h ^= h >> 15;
  return h;
}
// The modulus must match the non-zero bucket count registered below, so that hashes stay within 0
// to 4095.
uint32_t HashKeyDirect(const void* key) { return HashKey(key) % 4096; }

void Insert(NvxHashTable* t, int n) {
  // Counting from 1 keeps a null pointer from being used as a key or value.
  for (int i = 1; i <= n; i++) {
    void* key = reinterpret_cast<void*>(uintptr_t(i));
    NvxHashTable_put(t, key, key);
  }
}

void BM_HashTableInsert(benchmark::State& state) {
  const int n = int(state.range(0));
  const uint16_t buckets = uint16_t(state.range(1));
  for (auto _ : state) {
    NvxHashTable* t = nullptr;
    NvxHashTable_create(&t, CompareKey, buckets ? HashKeyDirect : HashKey, nullptr, nullptr, buckets);
    Insert(t, n);
    NvxHashTable_destroy(t);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
// With 4096, the 60000 keys average about 15 per hash value; 0 selects the full 32-bit hash
// instead.
BENCHMARK(BM_HashTableInsert)->Args({60000, 0})->Args({60000, 4096});

void BM_HashTableLookup(benchmark::State& state) {
  const int n = int(state.range(0));
  const uint16_t buckets = uint16_t(state.range(1));
  NvxHashTable* t = nullptr;
  NvxHashTable_create(&t, CompareKey, buckets ? HashKeyDirect : HashKey, nullptr, nullptr, buckets);
  // Filled once outside the timed loop, so only lookups are measured, and they ask for the same
  // keys 1 to n.
  Insert(t, n);
  for (auto _ : state) {
    for (int i = 1; i <= n; i++) benchmark::DoNotOptimize(NvxHashTable_get(t, reinterpret_cast<void*>(uintptr_t(i))));
  }
  NvxHashTable_destroy(t);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_HashTableLookup)->Args({60000, 0})->Args({60000, 4096});

}  // namespace
