// NvxQuadTree: a region quad-tree kept as one flat array of two-int items, with no
// allocation per node. A leaf's link is -1; an inner node's link is the index of its
// first child, and its four children are consecutive. Splitting node n appends five
// items at index k: a parent record {n, 0} and four leaves at k + 1 to k + 4, so the
// parent of any child is found from the record just before its siblings.
//
// Quadrants: 1 top-left, 2 top-right, 3 bottom-left, 4 bottom-right; 0 for the root and
// the parent records.
#pragma once

#include <cstdint>

struct NvxQuadTree {
  int32_t* items;  // link, number pairs
  int32_t count;
  int32_t capacity;
};

void NvxQuadTree_create(NvxQuadTree* tree);
void NvxQuadTree_destroy(NvxQuadTree* tree);
int32_t NvxQuadTree_getCount(const NvxQuadTree* tree);
bool NvxQuadTree_hasChildren(const NvxQuadTree* tree, int32_t n);
// 0 for a bad index.
int32_t NvxQuadTree_getNumber(const NvxQuadTree* tree, int32_t n);
void NvxQuadTree_setNumber(NvxQuadTree* tree, int32_t n, int32_t value);
// -1 for a leaf, a bad index or q outside 1-4.
int32_t NvxQuadTree_getChild(const NvxQuadTree* tree, int32_t n, int32_t q);
int32_t NvxQuadTree_getQuadrant(const NvxQuadTree* tree, int32_t i);
// -1 for the root or a bad index.
int32_t NvxQuadTree_getParent(const NvxQuadTree* tree, int32_t i);
// Makes the root leaf. 0; 1 when the tree is not empty; 2 without memory.
int NvxQuadTree_setRoot(NvxQuadTree* tree, int32_t number);
// Gives leaf n four leaf children numbered 0. 0; 1 when n is not a leaf; 2 without memory
// (n stays a leaf).
int NvxQuadTree_split(NvxQuadTree* tree, int32_t n);
