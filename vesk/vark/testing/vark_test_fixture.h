// Test helper: the runtime's global record started with the Vark node classes, and
// documents made from written bytes that the fixture releases. Header-only.
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "vesk/vark/vark_document.h"
#include "vesk/vark/vark_node.h"
#include "vesk/vark/testing/vark_test_writer.h"

namespace vark_test {

// What a test sees of a node read: where, which kind, and its rectangle's corner.
struct Seen {
  int32_t position;
  uint8_t kind;
  int32_t x, y;
  bool operator==(const Seen&) const = default;
};

inline Seen See(const VarkNode* node) {
  Seen s{node->position, node->kind, 0, 0};
  VarkNode_getRect(node, &s.x, &s.y, nullptr, nullptr);
  return s;
}

template <typename Base = ::testing::Test>
class RuntimeTest : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    ASSERT_EQ(NvxGlobals_registerModule(&VarkNode_globalsModule), NVX_OK);
    ASSERT_EQ(NvxGlobals_init(), NVX_OK);
  }
  void TearDown() override {
    for (VarkNode* node : nodes_) VarkNode_free(node);
    for (VarkDocument* d : documents_) VarkDocument_release(d);
    NvxGlobals_shutdown();
    NvxGlobals_unregisterModule(&VarkNode_globalsModule);
    Base::TearDown();
  }

  // A document holding the bytes, released with the test.
  VarkDocument* Doc(const Bytes& bytes) {
    VarkDocument* d = nullptr;
    EXPECT_EQ(VarkDocument_create(&d, bytes.data(), uint32_t(bytes.size()), uint32_t(bytes.size())), NVX_OK);
    documents_.push_back(d);
    return d;
  }
  // Keeps a document the test made to be released with the test.
  VarkDocument* Keep(VarkDocument* d) {
    documents_.push_back(d);
    return d;
  }

  // The node at a position, freed with the test; null when it cannot be made.
  VarkNode* NodeAt(VarkDocument* d, int32_t position, int* status = nullptr) {
    VarkNode* node = nullptr;
    int s = VarkNode_create(d, position, &node, false, nullptr);
    if (status) *status = s;
    if (node) nodes_.push_back(node);
    return node;
  }

  std::vector<VarkDocument*> documents_;
  std::vector<VarkNode*> nodes_;
};

}  // namespace vark_test
