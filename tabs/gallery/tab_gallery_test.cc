// The gallery's card formula, content size, scroll model and title label.
#include "tabs/gallery/tab_gallery.h"

#include <cmath>
#include <string>
#include <vector>

#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "tabs/gallery/testing/tab_gallery_test_fixture.h"

namespace {

// The card's matrix written out: perspective, then the move, then the tilt of 25 degrees
// about the vertical axis, as rows of the platform's row-vector convention.
sdk::CATransform3D Expected(double tx, double ty, double tz) {
  const double c = std::cos(0.43633232), s = std::sin(0.43633232), p = -0.002;
  sdk::CATransform3D m{};
  // The perspective reaches the fourth column as p times the third. For the depths used here, a tz
  // of -100 gives m44 = 1 + 0.2 = 1.2, and -70 gives 1.14.
  m.m11 = c, m.m12 = 0, m.m13 = -s, m.m14 = -s * p;
  m.m21 = 0, m.m22 = 1, m.m23 = 0, m.m24 = 0;
  m.m31 = s, m.m32 = 0, m.m33 = c, m.m34 = c * p;
  m.m41 = tx, m.m42 = ty, m.m43 = tz, m.m44 = 1 + tz * p;
  return m;
}

// Reads both matrices as sixteen numbers in a row starting at m11, so entry 3 in a failure message
// is m14 and entry 12 is m41.
void ExpectMatrix(const sdk::CATransform3D& a, const sdk::CATransform3D& b, const std::string& what) {
  const double* x = &a.m11;
  const double* y = &b.m11;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(x[i], y[i], 1e-4) << what << " entry " << i;
}

// Places the first card at seven distances e from the middle, passed with the sign turned, and
// compares its matrix with the formula. The expected base shift b is 25 points with two cards and
// 0 with one.
TEST_F(TabGalleryTest, TheCardFormulaAsMatrices) {
  struct Case {
    int cards;
    double b;
    bool landscape;
  } cases[] = {{1, 0, false}, {2, 25, false}, {1, 0, true}, {2, 25, true}};
  for (const Case& c : cases) {
    hosts.rootView->landscape = c.landscape;
    // The cards of the case before are closed first, so that the case's count is the whole gallery
    // and card(0) is its first card.
    gallery->closeMultipleTabs(gallery->tabs());
    addCards(c.cards);
    GalleryTab& tab = *card(0);
    for (double e : {-1.0, 0.0, 0.5, 1.0, 2.0, 3.0, 4.0}) {
      const std::string what =
          std::to_string(c.cards) + " cards, e " + std::to_string(e) + (c.landscape ? ", landscape" : ", portrait");
      gallery->setTransformToTabByIndex(0, 40, tab, -e, true);
      const double f = std::max(e, 0.0);
      // A logistic curve adds up to 80 points to the move: at e = 0 it gives about 0.047, or 4
      // points, and at e = 1 exactly 0.5, or 40 points. Past e = 3 the exponent is held at -6, so
      // e = 4 gets the same share as e = 3, about 0.998.
      const double s = 1 / (1 + std::exp(f > 3 ? -6 : 3 - 3 * f));
      const double height = tab.bounds().size.height;
      // A thumbnail sits a quarter of its height down in landscape, a fifth in portrait.
      const double ty = (c.landscape ? height * 0.25 : height / 5) - tab.yError();
      ExpectMatrix(tab.layer()->transform(), Expected(c.b + 80 * e + 80 * s, ty, -100), what);
      // Darkness grows by a third per unit of distance on either side, so e = -1 gives 0.33 and e
      // = 2 gives 0.67, and it stays at 1 from 3 on.
      EXPECT_NEAR(tab.darkView()->alpha(), std::fabs(e) < 3 ? std::fabs(e) / 3 : 1, 1e-6) << what;
      // At full size: no vertical move, less depth.
      gallery->setTransformToTabByIndex(0, 160, tab, -e, false);
      ExpectMatrix(tab.layer()->transform(), Expected(c.b + 320 * e + 80 * s, 0, -70), what + " full size");
    }
    EXPECT_EQ(tab.parallaxEffect(), TabGallery::parallaxEffect());
  }
  auto group = std::dynamic_pointer_cast<sdk::MotionEffectGroup>(TabGallery::parallaxEffect());
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->motionEffects().size(), 3u);
}

// Checks bounds, because the frame of a tilted view is the box around its transformed shape and
// not its size. The second layout starts from cards that are already tilted, so a size taken from
// their frames would show up as a change.
TEST_F(TabGalleryTest, CardsKeepTheRootViewsSizeThroughTheirTilt) {
  addCards(3);
  for (int layout = 0; layout < 2; ++layout) {
    gallery->setNeedsLayout();
    gallery->layoutIfNeeded();
    for (size_t i = 0; i < 3; ++i) {
      ASSERT_FALSE(sdk::CATransform3DIsIdentity(card(i)->layer()->transform())) << i;
      EXPECT_TRUE(sdk::CGRectEqualToRect(card(i)->bounds(), sdk::CGRectMake(0, 0, 320, 568)))
          << "layout " << layout << ", card " << i << ": " << sdk::StringFromCGRect(card(i)->bounds());
    }
  }
}

// With no cards the current index is 0, so opening and scrolling both work out the first position
// instead of failing.
TEST_F(TabGalleryTest, AnEmptyGalleryRestsAtItsFirstPosition) {
  EXPECT_EQ(gallery->currentTabIndex(), 0u);
  gallery->open();
  EXPECT_EQ(gallery->scrollView()->contentOffset().x, 0);
  gallery->scrollToCurrentTabAnimated(false);
  EXPECT_EQ(gallery->scrollView()->contentOffset().x, 0);
}

TEST_F(TabGalleryTest, TheContentIsOneCardStepWiderPerCard) {
  for (int n : {0, 1, 3}) {
    gallery->closeMultipleTabs(gallery->tabs());
    addCards(n);
    gallery->updateContentSize();
    // The width is the 320-point view plus 40 per card after the first plus one point: 321 for no
    // card and for one card, 401 for three.
    EXPECT_EQ(gallery->scrollView()->contentSize().width, 320 + 40 * std::max(n - 1, 0) + 1) << n;
  }
}

// The proposed end of a fling is rewritten in place to the nearest multiple of 40, kept between 0
// and 120 for four cards. So 19 goes back to 0, 21 on to 40, 55 back to 40, and 1000 stops at the
// last card. The title already names that card before the scrolling ends.
TEST_F(TabGalleryTest, FlingsEndOnAWholeCardWithinTheCards) {
  addCards(4);
  struct Case {
    double target, expected;
  } cases[] = {{-100, 0}, {0, 0}, {19, 0}, {21, 40}, {55, 40}, {119, 120}, {1000, 120}};
  for (const Case& c : cases) {
    sdk::CGPoint target = sdk::CGPointMake(c.target, 0);
    gallery->scrollViewWillEndDragging(gallery->scrollView().get(), sdk::CGPointZero, &target);
    EXPECT_EQ(target.x, c.expected) << c.target;
    EXPECT_EQ(gallery->titleLabel()->text(), std::to_string(int(c.expected / 40)));
    gallery->scrollViewDidEndDecelerating(gallery->scrollView().get());
  }
  // Under a finger on virtual time.
  sdk_test::drag({{250, 300}, {120, 300}}, 0.1);
  // Six seconds of virtual time let the scrolling run out, so that the offset read next is the
  // resting one.
  sdk_test::advance(6);
  const double offset = gallery->scrollView()->contentOffset().x;
  EXPECT_GT(offset, 0);
  EXPECT_EQ(std::fmod(offset, 40), 0) << offset;
  EXPECT_EQ(gallery->currentTab(), card(size_t(offset / 40)));
}

TEST_F(TabGalleryTest, DraggingAnEmptyGalleryChangesNothing) {
  addCards(0);
  gallery->titleLabel()->setText("kept");
  sdk_test::drag({{250, 300}, {120, 300}}, 0.2);
  sdk_test::advance(3);
  EXPECT_EQ(gallery->currentTab(), nullptr);
  EXPECT_EQ(gallery->titleLabel()->text(), "kept");
}

// The label takes the current card's title only while it is meant to be shown. A change of card
// during the fade must not swap the text before the reader's eyes, so the new title waits until
// the label is shown again.
TEST_F(TabGalleryTest, TheTitleKeepsItsTextWhileItFades) {
  addCards(3);
  gallery->setTitleLabelHidden(false, false);  // cards arriving in the background hide it
  gallery->setCurrentTab(card(0));
  EXPECT_EQ(gallery->titleLabel()->text(), "0");
  gallery->setTitleLabelHidden(true, true);
  sdk_test::advance(0.1);
  gallery->titleLabel()->setAlpha(0.5);  // a fade caught half way
  // The label counts as hidden here though it is still half visible, which is the case where a new
  // text would be seen.
  gallery->setCurrentTab(card(1));
  EXPECT_EQ(gallery->titleLabel()->text(), "0");
  gallery->titleLabel()->setAlpha(0);
  gallery->setTitleLabelHidden(false, false);
  EXPECT_EQ(gallery->titleLabel()->text(), "1") << "showing it names the current card";
  gallery->setCurrentTab(card(2));
  EXPECT_EQ(gallery->titleLabel()->text(), "2");
}

}  // namespace
