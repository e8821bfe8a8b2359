// A separator draws its line along the view's bottom edge, whatever the view's height.
#include "toolkit/categories/separator_view.h"

#include <gtest/gtest.h>

#include "sdk/uikit/testing/pixels.h"

namespace zarvo {
namespace {

TEST(SeparatorViewTest, TheLinesLowerEdgeLiesOnTheBottomEdge) {
  struct Case {
    double height, lineWidth;
    int firstLineRow;  // rows from here to the bottom are the line's
  };
  const Case cases[] = {{1, 1, 0}, {6, 2, 4}, {5, 1, 4}};
  for (const Case& c : cases) {
    SeparatorView view(sdk::CGRectMake(0, 0, 8, c.height), sdk::Color::redColor());
    view.setLineWidth(c.lineWidth);
    auto image = sdk_test::renderImage(&view);
    ASSERT_NE(image, nullptr);
    for (int y = 0; y < int(c.height); y++) {
      const uint32_t pixel = sdk_test::pixelAt(image.get(), 3, y);
      EXPECT_EQ(pixel, y >= c.firstLineRow ? 0xFFFF0000u : 0u) << "height " << c.height << " row " << y;
    }
  }
}

}  // namespace
}  // namespace zarvo
