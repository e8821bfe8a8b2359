// NvxPairVector: a growable list of (integer, flags) pairs, the page view's image states.
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/core/nvx_vector.h"

struct NvxPairVector {
  NvxVector items;  // of NvxPair
};

struct NvxPair {
  int32_t first;
  uint32_t second;
};

// Called for each pair in order; the pair may be changed in place.
typedef void (*NvxPairFunction)(NvxPair* pair, void* data);

// An empty vector with room for 4 pairs. 0; 4 without out; 2 without memory.
int NvxPairVector_create(NvxPairVector** out);
void NvxPairVector_forEach(NvxPairVector* vector, NvxPairFunction function, void* data);
void NvxPairVector_clear(NvxPairVector* vector);
// Null is allowed.
void NvxPairVector_destroy(NvxPairVector* vector);
