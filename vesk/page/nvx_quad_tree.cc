/*
 * Builds a quad-tree by splitting leaves and answers parent, child and quadrant queries by index
 * arithmetic alone. setRoot must come first: it fills item 0, which puts the splits at k = 1, 6,
 * 11 and so on. The readers check the index through Valid and return a fixed fallback for a bad
 * one or a null tree.
 */
#include "vesk/page/nvx_quad_tree.h"

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"

namespace {

constexpr int32_t kItemsPerSplit = 5;

bool Valid(const NvxQuadTree* tree, int32_t n) { return tree && n >= 0 && n < tree->count; }

bool Reserve(NvxQuadTree* tree, int32_t count) {
  if (count <= tree->capacity) return true;
  int32_t capacity = tree->capacity < 16 ? 16 : tree->capacity;
  while (capacity < count) capacity *= 2;
  // The old block stays in use until realloc succeeds, so on failure the tree keeps its items and
  // capacity.
  auto* items = static_cast<int32_t*>(NvxMemory_realloc(tree->items, size_t(capacity) * 2 * sizeof(int32_t)));
  if (!items) return false;
  tree->items = items;
  tree->capacity = capacity;
  return true;
}

}  // namespace

void NvxQuadTree_create(NvxQuadTree* tree) { *tree = NvxQuadTree{nullptr, 0, 0}; }

void NvxQuadTree_destroy(NvxQuadTree* tree) {
  if (!tree) return;
  NvxMemory_free(tree->items);
  *tree = NvxQuadTree{nullptr, 0, 0};
}

int32_t NvxQuadTree_getCount(const NvxQuadTree* tree) { return tree ? tree->count : 0; }

bool NvxQuadTree_hasChildren(const NvxQuadTree* tree, int32_t n) {
  // A parent record's link names its node, not children.
  bool node = Valid(tree, n) && (n == 0 || NvxQuadTree_getQuadrant(tree, n) != 0);
  return node && tree->items[2 * n] != -1;
}

int32_t NvxQuadTree_getNumber(const NvxQuadTree* tree, int32_t n) {
  return Valid(tree, n) ? tree->items[2 * n + 1] : 0;
}

void NvxQuadTree_setNumber(NvxQuadTree* tree, int32_t n, int32_t value) {
  if (Valid(tree, n)) tree->items[2 * n + 1] = value;
}

int32_t NvxQuadTree_getChild(const NvxQuadTree* tree, int32_t n, int32_t q) {
  if (q < 1 || q > 4 || !NvxQuadTree_hasChildren(tree, n)) return -1;
  return tree->items[2 * n] + q - 1;
}

int32_t NvxQuadTree_getQuadrant(const NvxQuadTree* tree, int32_t i) {
  if (!Valid(tree, i) || i == 0) return 0;
  // Each split starts at an index that is 1 mod 5, so i = 8 gives 7 % 5 = 2 and a parent record
  // gives 0.
  return (i - 1) % kItemsPerSplit;
}

int32_t NvxQuadTree_getParent(const NvxQuadTree* tree, int32_t i) {
  int32_t q = NvxQuadTree_getQuadrant(tree, i);
  if (q == 0) return -1;
  // Stepping back q items lands on the parent record: child 8 in quadrant 2 reads record 6.
  return tree->items[2 * (i - q)];
}

int NvxQuadTree_setRoot(NvxQuadTree* tree, int32_t number) {
  if (tree->count != 0) return NVX_FAILED;
  if (!Reserve(tree, 1)) return NVX_NO_MEMORY;
  tree->items[0] = -1;
  tree->items[1] = number;
  tree->count = 1;
  return NVX_OK;
}

int NvxQuadTree_split(NvxQuadTree* tree, int32_t n) {
  if (!Valid(tree, n) || NvxQuadTree_hasChildren(tree, n)) return NVX_FAILED;
  if (!Reserve(tree, tree->count + kItemsPerSplit)) return NVX_NO_MEMORY;
  int32_t k = tree->count;
  tree->items[2 * k] = n;
  tree->items[2 * k + 1] = 0;
  for (int32_t q = 1; q <= 4; q++) {
    tree->items[2 * (k + q)] = -1;
    tree->items[2 * (k + q) + 1] = 0;
  }
  tree->count += kItemsPerSplit;
  // n is linked last, once its four leaves are filled in.
  tree->items[2 * n] = k + 1;
  return NVX_OK;
}
