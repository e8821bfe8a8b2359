#include "sdk/graphics/qr_code_generator.h"

#include <string>

#include <gtest/gtest.h>

#include "sdk/graphics/testing/pixels.h"

namespace sdk {
namespace {

constexpr uint32_t kDark = 0xFF000000;
constexpr uint32_t kLight = 0xFFFFFFFF;

// The image drawn one pixel per pixel into an unflipped context, its row 0 on the
// bitmap's row 0, whose pixels the test reads.
struct Drawn {
  explicit Drawn(CGImageRef image) : side(int(CGImageGetWidth(image))) {
    CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
    context = CGBitmapContextCreate(nullptr, size_t(side), size_t(side), 8, 0, rgb,
                                    kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst);
    CGColorSpaceRelease(rgb);
    CGContextDrawImage(context, CGRectMake(0, 0, side, side), image);
  }
  ~Drawn() { CGContextRelease(context); }
  uint32_t at(int x, int y) const { return sdk_test::pixelAt(context, x, y); }
  int side;
  CGContextRef context;
};

TEST(QRCodeGeneratorTest, TheSmallestVersionHoldingTheBytesInsideAQuietZone) {
  struct Case {
    size_t bytes;
    int modules;  // 21 for version 1, 4 more per version
  };
  // At level M a version-1 code holds 14 bytes, version 2 26, version 3 42.
  const Case cases[] = {{1, 21}, {14, 21}, {15, 25}, {26, 25}, {27, 29}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    QRCodeGenerator generator;
    generator.setMessage(std::string(c.bytes, 'a'));
    CGImageRef image = generator.createOutputImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(CGImageGetWidth(image), size_t(c.modules + 8));
    EXPECT_EQ(CGImageGetHeight(image), size_t(c.modules + 8));
    Drawn drawn(image);
    const int q = QRCodeGenerator::kQuietZoneModules;
    // The quiet zone is light all round.
    for (int i = 0; i < drawn.side; i++) {
      for (int edge : {0, q - 1, drawn.side - q, drawn.side - 1}) {
        ASSERT_EQ(drawn.at(i, edge), kLight) << i << "," << edge;
        ASSERT_EQ(drawn.at(edge, i), kLight) << edge << "," << i;
      }
    }
    // The three finder patterns: a dark ring, a light ring, a dark 3x3 centre.
    for (auto [fx, fy] : {std::pair{q, q}, std::pair{q + c.modules - 7, q}, std::pair{q, q + c.modules - 7}}) {
      EXPECT_EQ(drawn.at(fx, fy), kDark);
      EXPECT_EQ(drawn.at(fx + 6, fy + 6), kDark);
      EXPECT_EQ(drawn.at(fx + 1, fy + 1), kLight);
      EXPECT_EQ(drawn.at(fx + 5, fy + 1), kLight);
      EXPECT_EQ(drawn.at(fx + 3, fy + 3), kDark);
      EXPECT_EQ(drawn.at(fx + 2, fy + 4), kDark);
    }
    CGImageRelease(image);
  }
}

TEST(QRCodeGeneratorTest, TheLevelDecidesTheCapacityAndNothingComesOfTooMuchOrNothing) {
  struct Case {
    QRCodeGenerator::CorrectionLevel level;
    size_t bytes;
    size_t side;  // 0: no image; 185: version 40, the largest
  };
  const Case cases[] = {
      {QRCodeGenerator::CorrectionLevel::M, 0, 0},      {QRCodeGenerator::CorrectionLevel::M, 2331, 185},
      {QRCodeGenerator::CorrectionLevel::M, 2332, 0},   {QRCodeGenerator::CorrectionLevel::L, 2332, 169},
      {QRCodeGenerator::CorrectionLevel::L, 2953, 185}, {QRCodeGenerator::CorrectionLevel::L, 2954, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    QRCodeGenerator generator;
    EXPECT_EQ(generator.correctionLevel(), QRCodeGenerator::CorrectionLevel::M);
    generator.setCorrectionLevel(c.level);
    generator.setMessage(std::string(c.bytes, '\xC3'));
    CGImageRef image = generator.createOutputImage();
    EXPECT_EQ(image ? CGImageGetWidth(image) : 0, c.side);
    CGImageRelease(image);
  }
}

}  // namespace
}  // namespace sdk
