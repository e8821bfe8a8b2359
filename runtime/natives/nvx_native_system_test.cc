// The image, system, keyboard and clipboard natives through the real VM and host.
#include <string>
#include <vector>

#include "runtime/core/nvx_memory_events.h"
#include "runtime/device/nvx_clipboard.h"
#include "runtime/io/nvx_path.h"
#include "runtime/natives/testing/nvx_native_args_test_host.h"
#include "sdk/foundation/locale.h"
#include "sdk/uikit/pasteboard.h"

namespace {

using nvx_test::Arg;
using nvx_test::B;
using nvx_test::BigEndian;
using nvx_test::CallResult;
using nvx_test::I;
using nvx_test::Null;
using nvx_test::R;
using nvx_test::Repeat;
using nvx_test::S;

// The first bytes of a PNG file of the size: signature and header chunk.
std::string PngHeader(uint32_t width, uint32_t height) {
  // The explicit lengths keep the zero bytes inside the literals. The chunk length 13 covers
  // width, height and the five bytes after them, and the whole header is 33 bytes. The checksum
  // field is just zero, so the sizes have to be readable without verifying it.
  return std::string("\x89PNG\r\n\x1a\n", 8) + BigEndian(13, 4) + "IHDR" + BigEndian(width, 4) + BigEndian(height, 4) +
         std::string("\x08\x06\x00\x00\x00", 5) + BigEndian(0, 4);
}

class NativeSystemTest : public nvx_test::NativeArgsTest {
 protected:
  // Boots the image, system, keyboard and clipboard ids, leaving out -194, -205 and -298, which no
  // test here may call.
  void BootAll() {
    std::vector<int32_t> ids;
    for (int32_t id = -182; id <= -174; id++) ids.push_back(id);
    for (int32_t id = -209; id <= -193; id++)
      if (id != -194 && id != -205) ids.push_back(id);
    for (int32_t id = -302; id <= -293; id++)
      if (id != -298) ids.push_back(id);
    BootForwards(ids);
  }
  // An image object's width and height through its natives, -1 -1 for none.
  std::pair<int32_t, int32_t> Size(const CallResult& image) {
    EXPECT_EQ(image.exception, 0) << image.message;
    if (!image.value) return {-1, -1};
    // The image stays kept after the call, and the tests rely on that when they pass Kept() to
    // further natives. A null image returns earlier and leaves the previously kept object in
    // place.
    Keep(image);
    return {Native(-178, {Kept()}).value, Native(-179, {Kept()}).value};
  }
};

// ---- Images ----

TEST_F(NativeSystemTest, ImageRecords) {
  BootAll();
  // createImage takes the height first.
  EXPECT_EQ(Size(Native(-174, {I(10), I(20)})), std::make_pair(20, 10));
  EXPECT_EQ(Text(dovra_ref_t(Native(-181, {Kept()}).value)), "<null>");
  EXPECT_EQ(Native(-180, {Kept()}).value, 0);
  EXPECT_EQ(Native(-182, {I(0), I(0), I(0), I(0), I(0), I(0), I(0), I(0), I(0), I(0), I(0), I(0), Kept()}).value, 0);
  EXPECT_EQ(Native(-177, {I(0), I(3)}).value, 0);
  // Sizes from an image header inside a larger array.
  std::string png = PngHeader(640, 480);
  EXPECT_EQ(Size(Native(-175, {I(0), I(int32_t(png.size())), I(3), B("..." + png + "..")})), std::make_pair(640, 480));
  // The signature, chunk length and chunk name take exactly 16 bytes, so this cut falls right
  // before the width. The answer is a null image, not an exception.
  EXPECT_EQ(Size(Native(-175, {I(0), I(16), I(0), B(png)})), std::make_pair(-1, -1));  // cut header: null
  EXPECT_EQ(Size(Native(-175, {I(0), I(4), I(0), B("junk")})), std::make_pair(-1, -1));
  CallResult beyond = Native(-175, {I(0), I(4), I(10), B("short")});
  EXPECT_EQ(beyond.exception, 23);
  EXPECT_EQ(beyond.message, "offset=10 length=4 size=5");
  EXPECT_EQ(Native(-175, {I(0), I(-1), I(0), B("short")}).exception, 23);
  EXPECT_EQ(Native(-175, {I(0), I(0), I(0), Null()}).exception, 28);
  // A receiver without a record.
  for (int32_t id : {-178, -179, -181}) EXPECT_EQ(Native(id, {Null()}).exception, 28) << id;
}

TEST_F(NativeSystemTest, ImageFromAFileBelowTheBaseFolder) {
  BootAll();
  char* mapped = NvxPath_map("img/a.png");
  ASSERT_NE(mapped, nullptr);
  WriteFile(mapped, PngHeader(33, 44) + Repeat('x', 2000));
  NvxPath_release(mapped);
  EXPECT_EQ(Size(Native(-176, {S("/img/a.png")})), std::make_pair(33, 44));
  // The path comes back as the program gave it, leading slash included, although the file was
  // found at the place mapped for "img/a.png".
  EXPECT_EQ(Text(dovra_ref_t(Native(-181, {Kept()}).value)), "/img/a.png");
  EXPECT_EQ(Native(-176, {Null()}).exception, 28);
  // A missing file, a path that climbs out of the base folder and an empty path all give a null
  // image, where the stream natives raise the I/O exception.
  for (const char* path : {"img/none.png", "../img/a.png", "img/../../a.png", ""})
    EXPECT_EQ(Size(Native(-176, {S(path)})), std::make_pair(-1, -1)) << path;
}

// ---- System ----

TEST_F(NativeSystemTest, MemoryClockZoneAndLanguage) {
  BootAll();
  sdk::DeviceConfiguration device;
  device.availableMemory = 3;
  sdk::Device::configure(device);
  EXPECT_EQ(Long(Native(-196, {})), 3 * 1048576);
  device.availableMemory = 0;
  sdk::Device::configure(device);
  // The native turns 0 into -1, because the program reads 0 as no memory at all.
  EXPECT_EQ(Long(Native(-196, {})), -1);

  // A quarter second has an exact binary form, so the expected milliseconds involve no rounding:
  // 1767225600.25 s is 1767225600250 ms.
  sdk::Clock::setWallTime(1767225600.25);
  EXPECT_EQ(Long(Native(-197, {})), 1767225600250);

  // The sign in Etc/GMT names is reversed: "Etc/GMT-2" lies two hours east of Greenwich, 2 * 3600
  // * 1000 = 7200000 ms.
  struct {
    const char* zone;
    int64_t ms;
  } zones[] = {{"Etc/GMT-2", 7200000}, {"Etc/GMT+5", -18000000}, {"UTC", 0}};
  for (const auto& z : zones) {
    sdk::TimeZone::setSystemTimeZoneName(z.zone);
    EXPECT_EQ(Long(Native(-199, {})), z.ms) << z.zone;
  }
  sdk::TimeZone::resetSystemTimeZone();

  sdk::Locale::setPreferredLanguages({"de-AT", "en"});
  EXPECT_EQ(Text(dovra_ref_t(Native(-201, {}).value)), "de-AT");
  // Both natives return the first preferred language with its region. Their fallbacks, which
  // differ, are not reached while the device has a language.
  EXPECT_EQ(Text(dovra_ref_t(Native(-203, {}).value)), "de-AT");
  sdk::Locale::reset();
}

TEST_F(NativeSystemTest, OutOfMemorySignalCollectsAndSendsThreeLevels) {
  BootAll();
  // The vector is static so that the lambda can reach it without a capture and still be passed as
  // a plain function pointer. It is cleared first because it outlives a single run of the test.
  static std::vector<int> levels;
  levels.clear();
  auto listener = [](void*, int32_t event, void* data) {
    // An event of another kind is recorded as -1, which makes the final comparison fail.
    levels.push_back(event == NVX_MEMORY_EVENT_PRESSURE ? *static_cast<int*>(data) : -1);
  };
  ASSERT_EQ(NvxMemoryEvents_addListener(listener, nullptr), 0);
  EXPECT_EQ(Native(-195, {}).exception, 0);
  NvxMemoryEvents_removeListener(listener, nullptr);
  EXPECT_EQ(levels, (std::vector<int>{0, 1, 2}));
}

TEST_F(NativeSystemTest, ConstantAnswers) {
  BootAll();
  struct {
    int32_t id;
    std::vector<Arg> args;
    int32_t kind, value;
  } rows[] = {
      {-193, {}, 0, 0},        {-202, {S("fr")}, 0, 0},
      {-204, {S("fr")}, 0, 0}, {-206, {I(1)}, 0, 0},
      {-207, {}, 1, 0},        {-208, {S("a"), S("b")}, 0, 0},
      {-209, {S("u")}, 0, 0},  {-293, {I(1), Null()}, 0, 0},
      {-294, {}, 0, 0},        {-295, {}, 1, 0},
      {-296, {}, 1, 0},        {-297, {}, 1, 0},
      {-299, {}, 1, 0},
  };
  for (const auto& row : rows) {
    // The value is 0 in every row, so the kind is compared too, to tell an integer 0 from an
    // answer without a value.
    CallResult r = Native(row.id, row.args);
    EXPECT_EQ(r.exception, 0) << row.id;
    EXPECT_EQ(r.kind, row.kind) << row.id;
    EXPECT_EQ(r.value, row.value) << row.id;
  }
}

// ---- Clipboard ----

TEST_F(NativeSystemTest, Clipboard) {
  BootAll();
  // The instance's clipboard, made here when the instance has none of its own yet.
  bool own = !instance()->clipboard;
  if (own) {
    ASSERT_EQ(NvxClipboard_create(&instance()->clipboard), 0);
  }
  sdk::Pasteboard::general().setString("");
  EXPECT_EQ(Native(-300, {S("h\xC3\xA9llo")}).exception, 0);
  EXPECT_EQ(sdk::Pasteboard::general().string(), "h\xC3\xA9llo");
  EXPECT_EQ(Native(-302, {}).value, 1);
  EXPECT_EQ(Text(dovra_ref_t(Native(-301, {}).value)), "h\xC3\xA9llo");
  std::string longText = Repeat('l', 5000);
  // 5000 characters exceed the 256-byte buffer of the native, so this text takes the heap path
  // that the short one did not.
  EXPECT_EQ(Native(-300, {S(longText)}).exception, 0);
  EXPECT_EQ(Text(dovra_ref_t(Native(-301, {}).value)), longText);
  EXPECT_EQ(Native(-300, {Null()}).exception, 28);
  // The null text was refused before the pasteboard was touched, so the previous text is still
  // there.
  EXPECT_EQ(sdk::Pasteboard::general().string(), longText);
  if (own) {
    // Only a clipboard made by this test is destroyed, and the pointer is cleared so that the
    // instance does not keep a dangling one.
    NvxClipboard_destroy(instance()->clipboard);
    instance()->clipboard = nullptr;
  }
}

}  // namespace
