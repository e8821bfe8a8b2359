/*
 * Exercises the bitmap objects, the iterator and the callback object through their public calls,
 * and checks the reference counts as well as the results. The objects are counted: creating an
 * image object adds a reference to its image, and a successful query or conversion hands out one
 * more that the test must release. Results come back through void pointers, which the tests cast
 * to the concrete struct to look at its fields. The free counter is shared state, so the test that
 * reads it resets it first. Statuses that later lines depend on use ASSERT, the rest use EXPECT.
 */
#include "runtime/graphics/imaging/nvx_image_object.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"

namespace {

// The count of the image runs 1 after creation, 2 once wrapped, 3 after the query, 2 after its
// release and 1 when the object goes, so a reference lost or leaked on the way shows up at the
// end.
TEST(NvxImageObjectTest, WrapsItsImageAndDescribesPlainBitmaps) {
  NvxImage* image = NvxImage_create(3, 2, 16, NVX_PIXEL_BGRA);
  ASSERT_NE(image, nullptr);
  NvxImageObject* object = nullptr;
  ASSERT_EQ(NvxImageObject_create(&object, image), NVX_OK);
  // The wrapper takes a reference of its own and leaves the caller's alone, so the test still has
  // to release the image itself.
  EXPECT_EQ(image->refCount, 2);
  EXPECT_EQ(NvxBitmapInterface_kind(object), NVX_BITMAP_KIND_IMAGE);
  EXPECT_EQ(NvxBitmapInterface_pixelType(object), NVX_IMAGE_OBJECT_TYPE);
  int32_t w = 0, h = 0;
  NvxBitmapInterface_getSize(object, &w, &h);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);

  void* inner = nullptr;
  // Asking for the inner image yields the same pointer with one more reference, which the release
  // below gives back.
  ASSERT_EQ(NvxBitmapInterface_query(object, NVX_INTERFACE_NVX_IMAGE, &inner), NVX_OK);
  EXPECT_EQ(inner, image);
  EXPECT_EQ(image->refCount, 3);
  NvxImage_release(image);
  void* self = nullptr;
  // An object also answers for its own interface, and that answer is a counted reference too:
  // without the release the object would outlive the test and keep the image's count at 2.
  ASSERT_EQ(NvxBitmapInterface_query(object, NVX_INTERFACE_IMAGE, &self), NVX_OK);
  EXPECT_EQ(self, object);
  NvxBitmapInterface_release(self);
  // Refusing this interface does not stop the describe call below from working on the same object.
  EXPECT_EQ(NvxBitmapInterface_query(object, NVX_INTERFACE_DESCRIBED, &self), NVX_UNSUPPORTED);

  NvxBitmapDescription d = {};
  ASSERT_EQ(NvxBitmapInterface_describe(object, &d), NVX_OK);
  EXPECT_EQ(d.pixels, reinterpret_cast<NvxBitmap*>(image)->pixels);
  EXPECT_EQ(d.type, NVX_PIXEL_TYPE_ARGB);
  EXPECT_EQ(d.bitsPerPixel, 32);
  // The stride is the 16 given at creation, not the 12 bytes that 3 pixels of 4 bytes fill.
  EXPECT_EQ(d.stride, 16);
  EXPECT_EQ(d.alphaKind, NVX_ALPHA_STRAIGHT);
  EXPECT_EQ(d.freeOwner, nullptr);  // the pixels stay the image's

  // A blank image of the same format, and sub-images of a rectangle.
  void* blank = nullptr;
  ASSERT_EQ(NvxImageObject_createBlank(object, 5, 4, &blank), NVX_OK);
  NvxBitmapInterface_getSize(blank, &w, &h);
  EXPECT_EQ(w, 5);
  // This pointer is borrowed from the blank object, so it has to be read before the object is
  // released.
  NvxImage* blankImage = static_cast<NvxImageObject*>(blank)->image;
  EXPECT_EQ(reinterpret_cast<NvxBitmap*>(blankImage)->format, NVX_PIXEL_BGRA);
  NvxBitmapInterface_release(blank);

  // Sub-images of an indexed image are views of it: the flags pick their scaling mode and
  // whether they keep the alpha.
  NvxImage* indexed = NvxImage_createIndexed(4, 4, 4, NVX_PIXEL_BGRA, 8, 2);
  ASSERT_NE(indexed, nullptr);
  NvxImageObject* indexedObject = nullptr;
  ASSERT_EQ(NvxImageObject_create(&indexedObject, indexed), NVX_OK);
  // From here the wrapper holds the image. The raw pointer stays usable for the comparisons in the
  // loop because the wrapper is released after them.
  NvxImage_release(indexed);
  const NvxRect part = {1, 0, 2, 2};
  // A negative flags value is not passed on: it marks the row that uses the plain call, whose
  // result has the size of the rectangle (2 by 2). The other rows ask for 6 by 7 and go through
  // the extended call.
  struct Case {
    int32_t flags;
    int32_t width, height, mode;
    bool keepAlpha;
  };
  // The first two rows both end in mode 1 but differ in alpha: the plain call drops it, while the
  // extended call with flags 0 keeps it. The last row combines a mode flag with the opaque flag to
  // show that they act independently.
  const Case cases[] = {{-1, 2, 2, 1, false},
                        {0, 6, 7, 1, true},
                        {NVX_SUB_IMAGE_MODE_2, 6, 7, 2, true},
                        {NVX_SUB_IMAGE_MODE_5 | NVX_SUB_IMAGE_OPAQUE, 6, 7, 5, false}};
  for (const Case& c : cases) {
    void* sub = nullptr;
    if (c.flags < 0) {
      ASSERT_EQ(NvxImageObject_subImage(indexedObject, &part, &sub), NVX_OK);
    } else {
      // The first inset is the left one: it is expected back as 1 below, against 0 for the plain
      // call, which takes no insets.
      const int32_t insets[4] = {1, 0, 0, 1};
      ASSERT_EQ(NvxImageObject_subImageEx(indexedObject, &part, 6, 7, insets, c.flags, &sub), NVX_OK);
    }
    NvxBitmapInterface_getSize(sub, &w, &h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    auto* view = reinterpret_cast<NvxSubImage*>(static_cast<NvxImageObject*>(sub)->image);
    // The fields below exist only in a sub-image, so a wrong kind has to end the test before they
    // are read.
    ASSERT_EQ(view->head.kind, NVX_IMAGE_SUB);
    EXPECT_EQ(view->source, indexed);
    EXPECT_EQ(view->sourceX, 1);
    EXPECT_EQ(view->scalingMode, c.mode) << c.flags;
    EXPECT_EQ(bool(view->keepAlpha), c.keepAlpha) << c.flags;
    EXPECT_EQ(view->insetLeft, c.flags < 0 ? 0 : 1);
    NvxBitmapInterface_release(sub);
  }
  NvxBitmapInterface_release(indexedObject);

  NvxBitmapInterface_release(object);
  EXPECT_EQ(image->refCount, 1);
  NvxImage_release(image);
}

// Each row gives a format, the status describe must return and, on success, the type. A
// premultiplied image fails with another status than a format that no type stands for, and callers
// can tell the two apart.
TEST(NvxImageObjectTest, FormatsWithoutATypeAndPremultipliedImagesAreNotDescribed) {
  struct Case {
    int32_t format;
    int status;
    int32_t type;
  };
  const Case cases[] = {
      {NVX_PIXEL_BGRA, NVX_OK, NVX_PIXEL_TYPE_ARGB},
      {NVX_PIXEL_BGRX, NVX_OK, NVX_PIXEL_TYPE_XRGB},
      {NVX_PIXEL_RGB, NVX_OK, NVX_PIXEL_TYPE_RGB},
      {NVX_PIXEL_RGB565_LE, NVX_OK, NVX_PIXEL_TYPE_RGB565},
      {NVX_PIXEL_ARGB4444, NVX_OK, NVX_PIXEL_TYPE_ARGB4444},
      {NVX_PIXEL_XRGB6666, NVX_OK, NVX_PIXEL_TYPE_XRGB6666},
      {NVX_PIXEL_BGRA_PRE, NVX_FAILED, 0},
      {NVX_PIXEL_A8, NVX_UNSUPPORTED, 0},
      {NVX_PIXEL_RGBA, NVX_UNSUPPORTED, 0},
  };
  for (const Case& c : cases) {
    NvxImage* image = NvxImage_createFilled(2, 2, c.format);
    ASSERT_NE(image, nullptr);
    NvxImageObject* object = nullptr;
    ASSERT_EQ(NvxImageObject_create(&object, image), NVX_OK);
    NvxImage_release(image);
    NvxBitmapDescription d = {};
    EXPECT_EQ(NvxBitmapInterface_describe(object, &d), c.status) << c.format;
    if (c.status == NVX_OK) {
      EXPECT_EQ(d.type, c.type) << c.format;
      // The type reads back as the format it was described from.
      EXPECT_EQ(NvxBitmapType_format(d.type), c.format);
      // For example, RGB takes 3 bytes per pixel, so 24 bits are expected.
      EXPECT_EQ(d.bitsPerPixel, NvxPixelFormat_bytesPerPixel(c.format) * 8);
    }
    NvxBitmapInterface_release(object);
  }
}

int freed = 0;
// Frees with delete[], so the owner must come from new uint8_t[]; a stack array must not get here.
void CountFree(void* owner) {
  ++freed;
  delete[] static_cast<uint8_t*>(owner);
}

// Describes 24-bit RGB pixels that own themselves: the owner is the pixel pointer and CountFree
// releases it. Tests that pass stack memory clear one of the two fields and create the object
// without taking the pixels.
NvxBitmapDescription Description(uint8_t* pixels, int width, int height, int32_t stride) {
  NvxBitmapDescription d = {};
  d.pixels = pixels;
  d.type = NVX_PIXEL_TYPE_RGB;
  d.bitsPerPixel = 24;
  d.stride = stride;
  d.width = uint16_t(width);
  d.height = uint16_t(height);
  d.owner = pixels;
  d.freeOwner = CountFree;
  return d;
}

TEST(NvxBitmapObjectTest, OwnsPixelsOnlyWhenTakenAndSubBitmapsKeepTheParent) {
  freed = 0;
  // Ten pixels of 3 bytes make the stride of 30, and 4 rows make the 120 bytes reported as used
  // below.
  auto* pixels = new uint8_t[30 * 4];
  const NvxBitmapDescription parentDescription = Description(pixels, 10, 4, 30);
  NvxBitmapObject* bitmap = nullptr;
  ASSERT_EQ(NvxBitmapObject_create(&bitmap, &parentDescription, true, nullptr, 0), NVX_OK);
  EXPECT_EQ(NvxBitmapInterface_kind(bitmap), NVX_BITMAP_KIND_BITMAP);
  EXPECT_EQ(NvxBitmapInterface_pixelType(bitmap), NVX_PIXEL_TYPE_RGB);
  EXPECT_EQ(NvxBitmapInterface_usedBytes(bitmap), 120);

  void* sub = nullptr;
  const NvxRect rect = {7, 1, 10, 2};
  // With false the call is refused even though the rectangle overlaps the parent; with true the
  // result shares the parent's pixels.
  EXPECT_EQ(NvxBitmapObject_subBitmap(bitmap, &rect, false, &sub), NVX_UNSUPPORTED);
  // Column 10 is the first one right of a parent 10 wide, so nothing is left after clipping.
  const NvxRect outside = {10, 0, 1, 1};
  EXPECT_EQ(NvxBitmapObject_subBitmap(bitmap, &outside, true, &sub), NVX_FAILED);
  ASSERT_EQ(NvxBitmapObject_subBitmap(bitmap, &rect, true, &sub), NVX_OK);
  NvxBitmapDescription d = {};
  ASSERT_EQ(NvxBitmapInterface_describe(sub, &d), NVX_OK);
  // One row down is 30 bytes and 7 pixels across are 21, so the view starts at byte 51 of the
  // parent's own buffer.
  EXPECT_EQ(d.pixels, pixels + 30 + 7 * 3);
  EXPECT_EQ(d.width, 3);  // cut to what remains of the parent
  EXPECT_EQ(d.height, 2);
  EXPECT_EQ(d.stride, 30);
  // The parent is released first on purpose: the pixels must survive until the view is gone, and
  // then be freed exactly once.
  NvxBitmapInterface_release(bitmap);
  EXPECT_EQ(freed, 0);  // the sub-bitmap still holds the parent
  NvxBitmapInterface_release(sub);
  EXPECT_EQ(freed, 1);

  // Pixels not taken are never freed; the object lives in the caller's memory.
  uint8_t borrowed[12] = {};
  alignas(16) uint8_t memory[256];
  NvxBitmapDescription borrowedDescription = Description(borrowed, 2, 2, 6);
  // CountFree is still set here; with no owner and the pixels not taken, it must not run on the
  // stack array.
  borrowedDescription.owner = nullptr;
  ASSERT_EQ(NvxBitmapObject_create(&bitmap, &borrowedDescription, false, memory, sizeof(memory)), NVX_OK);
  // The object may start a little into the buffer, so the test checks that it lies inside rather
  // than at the first byte.
  EXPECT_GE(reinterpret_cast<uint8_t*>(bitmap), memory);
  EXPECT_LT(reinterpret_cast<uint8_t*>(bitmap), memory + sizeof(memory));
  NvxBitmapInterface_release(bitmap);
  // Still the one call from the first half of the test.
  EXPECT_EQ(freed, 1);
}

TEST(NvxBitmapObjectTest, OnlyTheObjectItselfComesOutOfAConversion) {
  uint8_t pixels[12] = {};
  NvxBitmapDescription d = Description(pixels, 2, 2, 6);
  d.freeOwner = nullptr;
  NvxBitmapObject* bitmap = nullptr;
  ASSERT_EQ(NvxBitmapObject_create(&bitmap, &d, false, nullptr, 0), NVX_OK);
  void* out = nullptr;
  ASSERT_EQ(NvxBitmapInterface_convert(bitmap, bitmap, true, NVX_PIXEL_TYPE_RGB, 0, &out), NVX_OK);
  EXPECT_EQ(out, bitmap);
  // The conversion returned the same pointer with a new reference, so the object is released here
  // and once more at the end.
  NvxBitmapInterface_release(out);
  EXPECT_EQ(NvxBitmapInterface_convert(bitmap, bitmap, false, NVX_PIXEL_TYPE_RGB, 0, &out), NVX_UNSUPPORTED);
  // The variable held the object from the call before, so null shows that a failed conversion
  // clears it.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(NvxBitmapInterface_convert(bitmap, bitmap, true, NVX_PIXEL_TYPE_ARGB, 0, &out), NVX_UNSUPPORTED);
  EXPECT_EQ(NvxBitmapInterface_convert(bitmap, bitmap, true, NVX_PIXEL_TYPE_RGB, NVX_CONVERT_COPY, &out),
            NVX_UNSUPPORTED);
  // An image object is of another kind.
  NvxImage* image = NvxImage_createFilled(1, 1, NVX_PIXEL_RGB);
  NvxImageObject* imageObject = nullptr;
  ASSERT_EQ(NvxImageObject_create(&imageObject, image), NVX_OK);
  NvxImage_release(image);
  EXPECT_EQ(NvxBitmapInterface_convert(imageObject, bitmap, true, NVX_PIXEL_TYPE_RGB, 0, &out), NVX_UNSUPPORTED);
  NvxBitmapInterface_release(imageObject);
  NvxBitmapInterface_release(bitmap);
}

// Returns the address of an element and does no bounds check: the iterator has to keep the index
// in range.
void* Element(void* data, int32_t index) { return static_cast<int*>(data) + index; }
void Collect(void* element, void* out) { static_cast<std::vector<int>*>(out)->push_back(*static_cast<int*>(element)); }

// The position can stand one past the last element. The failing next call still moves it there,
// which is why current then fails and one previous call lands on 30 again.
TEST(NvxIteratorTest, StepsThroughTheElementsAndStopsAtTheEnds) {
  int values[3] = {10, 20, 30};
  NvxIterator* it = nullptr;
  ASSERT_EQ(NvxIterator_create(&it, values, 3, Element, Collect), NVX_OK);
  std::vector<int> seen;
  EXPECT_TRUE(NvxIterator_current(it, &seen));
  EXPECT_TRUE(NvxIterator_next(it));
  EXPECT_TRUE(NvxIterator_current(it, &seen));
  EXPECT_TRUE(NvxIterator_next(it));
  EXPECT_FALSE(NvxIterator_next(it));
  EXPECT_FALSE(NvxIterator_current(it, &seen));
  EXPECT_EQ(seen, (std::vector<int>{10, 20}));
  EXPECT_TRUE(NvxIterator_previous(it));
  EXPECT_TRUE(NvxIterator_current(it, &seen));
  EXPECT_EQ(seen.back(), 30);
  // Through the class table, as the text layout calls it.
  auto previous = reinterpret_cast<bool (*)(void*)>(NvxObject_class(it)[4]);
  // From index 2, two steps reach index 0 and the third has nowhere to go.
  EXPECT_TRUE(previous(it));
  EXPECT_TRUE(previous(it));
  EXPECT_FALSE(previous(it));
  NvxObject_destroy(it);

  // Without a copy function, current stores the address of the element itself in the output.
  ASSERT_EQ(NvxIterator_create(&it, values, 3, Element, nullptr), NVX_OK);
  int* element = nullptr;
  EXPECT_TRUE(NvxIterator_current(it, &element));
  EXPECT_EQ(element, &values[0]);
  NvxObject_destroy(it);
}

// Logs the two pointers it was given and returns the argument, so the test can check both what was
// passed in and that the result comes back unchanged.
void* Record(void* data, void* wrapped, void* argument) {
  auto* log = static_cast<std::vector<void*>*>(data);
  log->push_back(wrapped);
  log->push_back(argument);
  return argument;
}

TEST(NvxCallbackObjectTest, CallsItsFunctionAndPassesQueriesToTheWrappedObject) {
  NvxImage* image = NvxImage_createFilled(1, 1, NVX_PIXEL_RGB);
  NvxImageObject* wrapped = nullptr;
  ASSERT_EQ(NvxImageObject_create(&wrapped, image), NVX_OK);
  std::vector<void*> log;
  NvxCallbackObject* callback = nullptr;
  ASSERT_EQ(NvxCallbackObject_create(&callback, wrapped, Record, &log), NVX_OK);
  int argument = 0;
  EXPECT_EQ(NvxCallbackObject_call(callback, &argument), &argument);
  EXPECT_EQ(log, (std::vector<void*>{wrapped, &argument}));
  void* out = nullptr;
  ASSERT_EQ(NvxCallbackObject_query(callback, NVX_INTERFACE_NVX_IMAGE, &out), NVX_OK);
  EXPECT_EQ(out, image);
  // Balances the query, which reached the image through the wrapped object. The test's own
  // reference from creation is released last.
  NvxImage_release(image);
  NvxObject_destroy(callback);
  NvxBitmapInterface_release(wrapped);
  NvxImage_release(image);
}

}  // namespace
