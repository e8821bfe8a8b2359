#include "toolkit/categories/color_zarvo.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// The colour's channels as bytes, alpha first, for comparing colours made different ways.
std::string Bytes(const sdk::Color& c) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f %.3f %.3f %.3f", c.alpha() * 255, c.red() * 255, c.green() * 255,
                c.blue() * 255);
  return text;
}

TEST(ColorZarvoTest, PackedIntegers) {
  // The top byte of an RGB value is ignored; ARGB's is the alpha.
  EXPECT_EQ(Bytes(*colorWithRGB(0xFF336699)), Bytes(*colorWithRGB(0x00336699)));
  EXPECT_EQ(Bytes(*colorWithRGB(0x336699)), "255.000 51.000 102.000 153.000");
  EXPECT_EQ(Bytes(*ColorFromRGB(0xFF336699)), Bytes(*colorWithRGB(0x336699)));
  EXPECT_EQ(Bytes(*colorWithARGB(0x80336699)), "128.000 51.000 102.000 153.000");
  EXPECT_EQ(Bytes(*ColorFromARGB(0x00FFFFFF)), "0.000 255.000 255.000 255.000");
  EXPECT_DOUBLE_EQ(colorWithRGB(0x102030, 0.25)->alpha(), 0.25);
  EXPECT_EQ(Bytes(*colorWithRedGreenBlue(0.2, 0.4, 0.6)), "255.000 51.000 102.000 153.000");
  // The alpha passes through single precision.
  EXPECT_EQ(WhiteColorWithAlpha(0.1)->alpha(), static_cast<double>(0.1f));
  EXPECT_EQ(Bytes(*WhiteColorWithAlpha(0.5)), "127.500 255.000 255.000 255.000");
  EXPECT_EQ(Bytes(*BlackColorWithAlpha(1)), "255.000 0.000 0.000 0.000");
}

TEST(ColorZarvoTest, HexStringRoundsTiesToEven) {
  EXPECT_EQ(hexString(*colorWithRedGreenBlue(0.2, 0.4, 0.6)), "#ff336699");
  EXPECT_EQ(hexString(*WhiteColorWithAlpha(0.5)), "#80ffffff");  // 127.5 -> 128
  // 0.5 / 255 of a channel: 0.5 rounds to the even 0, 1.5 to 2.
  EXPECT_EQ(hexString(*sdk::Color::colorWithRedGreenBlueAlpha(0.5 / 255, 1.5 / 255, 2.5 / 255, 0)), "#00000202");
  EXPECT_EQ(hexString(*sdk::Color::clearColor()), "#00000000");
}

TEST(ColorZarvoTest, HexStringsAccepted) {
  struct Case {
    const char* text;
    const char* bytes;
  };
  const Case cases[] = {
      {"#336699", "255.000 51.000 102.000 153.000"},
      {"#ff336699", "255.000 51.000 102.000 153.000"},
      {"#FF336699", "255.000 51.000 102.000 153.000"},
      {"#AbCdEf", "255.000 171.000 205.000 239.000"},
      {"#80336699", "128.000 51.000 102.000 153.000"},
      // What the number scanner skips: leading white space and a "0x" prefix.
      {"# 12345", "255.000 1.000 35.000 69.000"},
      {"#\t\n1234", "255.000 0.000 18.000 52.000"},
      {"#0x1234", "255.000 0.000 18.000 52.000"},
      {"#0Xffffff", "0.000 255.000 255.000 255.000"},
      {"#  0xff", "255.000 0.000 0.000 255.000"},
      {"#\u3000abcde", "255.000 10.000 188.000 222.000"},  // one UTF-16 unit of space
  };
  for (const Case& c : cases) {
    std::shared_ptr<sdk::Color> color = colorFromHexString(c.text);
    ASSERT_NE(color, nullptr) << c.text;
    EXPECT_EQ(Bytes(*color), c.bytes) << c.text;
  }
}

TEST(ColorZarvoTest, HexStringsRefused) {
  const char* cases[] = {
      "",
      "#",
      "336699",
      "#12345",  // six characters
      "#1234567",
      "#123456789",
      "x336699",
      "#12345g",
      "#g12345",
      "#12345 ",
      "#1 2345",
      "# ",
      "#      ",
      "#0x",
      "#    0x",
      "#0xg123",
      "#-12345",
      "#+12345",
      "#\xff\xfe"
      "1234",
      "#\u00e912345",    // é: 7 units but not a digit
      "#\U0001F600123",  // a character of two UTF-16 units makes 6 units of 5 characters
  };
  for (const char* text : cases) EXPECT_EQ(colorFromHexString(text), nullptr) << text;
  EXPECT_EQ(colorFromHexString(std::string_view("#12\0"
                                                "456",
                                                7)),
            nullptr);  // a NUL inside
}

TEST(ColorZarvoTest, HexRoundTripKeepsChannels) {
  const double components[] = {0, 0.1, 0.2, 1.0 / 3, 0.5, 0.7, 0.999, 1};
  for (double r : components) {
    for (double a : components) {
      auto color = sdk::Color::colorWithRedGreenBlueAlpha(r, 1 - r, r / 2, a);
      std::shared_ptr<sdk::Color> back = colorFromHexString(hexString(*color));
      ASSERT_NE(back, nullptr) << hexString(*color);
      for (int i = 0; i < 4; ++i)
        EXPECT_LE(std::fabs(back->components()[i] - color->components()[i]), 1.0 / 255 + 1e-12) << hexString(*color);
    }
  }
}

}  // namespace
}  // namespace zarvo
