#include "vesk/engine/nvx_document_handles.h"

#include <gtest/gtest.h>

#include "vesk/engine/nvx_document_lite.h"

namespace {

// The table alone, over a zeroed document record: a handle answers only while its
// document is registered, not disposed, and the same one it was taken of.
TEST(DocumentHandlesTest, AHandleOutlivesItsDocumentWithoutReachingIt) {
  NvxDocumentLite record{};
  EXPECT_EQ(NvxDocumentHandle_of(&record).generation, 0u) << "not registered";
  EXPECT_EQ(NvxDocumentHandle_get(NvxDocumentHandle_of(nullptr)), nullptr);

  NvxDocumentHandle_register(&record);
  NvxDocumentHandle first = NvxDocumentHandle_of(&record);
  EXPECT_EQ(NvxDocumentHandle_get(first), &record);
  record.disposed = 1;
  EXPECT_EQ(NvxDocumentHandle_get(first), nullptr) << "disposed";
  record.disposed = 0;

  // Freed, and another document made at the same address: the old handle finds nothing.
  NvxDocumentHandle_unregister(&record);
  EXPECT_EQ(NvxDocumentHandle_get(first), nullptr);
  NvxDocumentHandle_register(&record);
  NvxDocumentHandle second = NvxDocumentHandle_of(&record);
  EXPECT_NE(second.generation, first.generation);
  EXPECT_EQ(NvxDocumentHandle_get(first), nullptr);
  EXPECT_EQ(NvxDocumentHandle_get(second), &record);
  NvxDocumentHandle_unregister(&record);
}

}  // namespace
