/*
 * Checks what a view tree does when it is built, moved, resized, laid out, observed, hit and read
 * by accessibility. Each test builds its own tree; small View subclasses write what they hear into
 * vectors or count their turns, and lists are compared whole, so an extra call fails as surely as
 * a missing one or a wrong order. Layout runs when a test calls layoutIfNeeded, while autoresizing
 * happens inside the call that changes the size. The log sink outlives a test, so LogCapture
 * clears it on leaving its scope.
 */
#include "sdk/uikit/view.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/foundation/log.h"
#include "sdk/uikit/layer.h"
#include "sdk/uikit/testing/tree.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Collects the log's lines while it lives.
class LogCapture {
 public:
  LogCapture() {
    // The sink holds a pointer to this object, so the destructor has to clear it, or a later log
    // line would be written into a dead vector. It is cleared, not put back to an earlier sink, so
    // two captures must not overlap.
    Log::setSink([this](const std::string& line) { lines.push_back(line); });
  }
  ~LogCapture() { Log::setSink(nullptr); }
  std::vector<std::string> lines;
};

// A view that writes down every hook it hears, with the window it is in at that moment.
class RecordingView : public View {
 public:
  // The log is borrowed and must outlive the view. The name doubles as the accessibility
  // identifier, which is what Name() reads when another view's line mentions this one.
  RecordingView(std::string name, std::vector<std::string>* log, const CGRect& frame = CGRectZero)
      : View(frame), name_(std::move(name)), log_(log) {
    setAccessibilityIdentifier(name_);
  }
  void willMoveToSuperview(View* s) override { record("willMoveToSuperview " + Name(s)); }
  void didMoveToSuperview() override { record("didMoveToSuperview"); }
  void willMoveToWindow(Window* w) override { record("willMoveToWindow " + Name(w)); }
  void didMoveToWindow() override { record("didMoveToWindow"); }
  void didAddSubview(View* v) override { record("didAddSubview " + Name(v)); }
  void willRemoveSubview(View* v) override { record("willRemoveSubview " + Name(v)); }

  // Works for plain views and windows too, once they have an identifier. Null is spelled out
  // because leaving a superview or a window is reported with a null argument.
  static std::string Name(const View* v) { return v ? v->accessibilityIdentifier() : "null"; }

 private:
  // window() is read while the hook runs, so the suffix tells whether the hook came before or
  // after the change of window.
  void record(const std::string& what) { log_->push_back(name_ + " " + what + " (in " + Name(window()) + ")"); }
  std::string name_;
  std::vector<std::string>* log_;
};

TEST(ViewTreeTest, HooksRunInThePlatformOrder) {
  std::vector<std::string> log;
  auto window = std::make_shared<Window>(CGRectMake(0, 0, 320, 568));
  window->setAccessibilityIdentifier("W");
  auto p = std::make_shared<RecordingView>("P", &log);
  auto s = std::make_shared<RecordingView>("S", &log);
  window->addSubview(p);
  window->addSubview(s);
  auto v = std::make_shared<RecordingView>("V", &log);
  // A child below V shows which hooks go down the subtree: the window hooks reach V2, while the
  // superview hooks are heard by V alone.
  v->addSubview(std::make_shared<RecordingView>("V2", &log));
  // Building the tree ran hooks as well; they are dropped so that each list below holds one
  // operation.
  log.clear();

  // The whole subtree hears willMoveToWindow, parents first, while window() is still null; then
  // the whole subtree hears didMoveToWindow with W in place. V's superview hooks enclose these,
  // and P hears of its new subview last.
  p->addSubview(v);
  EXPECT_THAT(log, ElementsAre("V willMoveToSuperview P (in null)", "V willMoveToWindow W (in null)",
                               "V2 willMoveToWindow W (in null)", "V didMoveToWindow (in W)",
                               "V2 didMoveToWindow (in W)", "V didMoveToSuperview (in W)", "P didAddSubview V (in W)"));
  log.clear();

  s->addSubview(v);  // within the window: no window hooks
  // Nobody called removeFromSuperview, yet P hears willRemoveSubview first: addSubview itself
  // takes the view out of its old superview.
  EXPECT_THAT(log, ElementsAre("P willRemoveSubview V (in W)", "V willMoveToSuperview S (in W)",
                               "V didMoveToSuperview (in W)", "S didAddSubview V (in W)"));
  EXPECT_TRUE(p->subviews().empty());
  log.clear();

  // The will hooks still see W and the did hooks see null. V2 loses the window along with V
  // although it stays V's subview.
  v->removeFromSuperview();
  EXPECT_THAT(log, ElementsAre("S willRemoveSubview V (in W)", "V willMoveToSuperview null (in W)",
                               "V willMoveToWindow null (in W)", "V2 willMoveToWindow null (in W)",
                               "V didMoveToWindow (in null)", "V2 didMoveToWindow (in null)",
                               "V didMoveToSuperview (in null)"));
  EXPECT_EQ(v->superview(), nullptr);
  EXPECT_EQ(v->layer()->superlayer(), nullptr);
  EXPECT_EQ(v->subviews().front()->window(), nullptr);
}

TEST(ViewTreeTest, SubviewOrderIsTheOrderOfTheLayersAmongStandaloneSublayers) {
  auto parent = std::make_shared<View>();
  auto make = [](const char* id) {
    auto v = std::make_shared<View>();
    v->setAccessibilityIdentifier(id);
    return v;
  };
  auto a = make("a"), b = make("b"), c = make("c"), d = make("d"), e = make("e");
  parent->addSubview(a);
  // A layer with no view behind it. subviews() must leave it out, yet it keeps its place among the
  // sublayers, so positions in the two lists differ.
  auto standalone = CALayer::layer();
  parent->layer()->addSublayer(standalone);
  parent->addSubview(b);
  parent->addSubview(c);

  parent->insertSubviewBelowSubview(d, b.get());  // a L d b c
  parent->bringSubviewToFront(a.get());           // L d b c a
  parent->sendSubviewToBack(c.get());             // c L d b a
  parent->insertSubviewAtIndex(e, 2);             // c L d e b a: index 2 among the subviews
  parent->addSubview(d);                          // again: to the front, c L e b a d

  std::vector<std::string> ids;
  for (const auto& v : parent->subviews()) ids.push_back(v->accessibilityIdentifier());
  EXPECT_THAT(ids, ElementsAre("c", "e", "b", "a", "d"));
  // The same order read from the layers. The standalone one sits between c and e, because
  // sendSubviewToBack put c beneath it as well as beneath the other views.
  std::vector<const CALayer*> layers;
  for (const auto& l : parent->layer()->sublayers()) layers.push_back(l.get());
  EXPECT_THAT(layers, ElementsAre(c->layer().get(), standalone.get(), e->layer().get(), b->layer().get(),
                                  a->layer().get(), d->layer().get()));
}

TEST(ViewTreeTest, CyclesAndWindowsAreRefused) {
  LogCapture capture;
  auto parent = std::make_shared<View>();
  auto child = std::make_shared<View>();
  parent->addSubview(child);
  // An ancestor would close a cycle, the view itself is the shortest cycle, and a window may not
  // be a subview at all. Each refusal leaves the tree as it was and logs one line, which makes the
  // three lines counted below.
  child->addSubview(parent);
  child->addSubview(child);
  parent->addSubview(std::make_shared<Window>());
  EXPECT_EQ(parent->superview(), nullptr);
  EXPECT_EQ(parent->subviews().size(), 1u);
  EXPECT_TRUE(child->subviews().empty());
  // ASSERT, not EXPECT, so that the test stops here instead of indexing an empty vector.
  ASSERT_EQ(capture.lines.size(), 3u);
  EXPECT_THAT(capture.lines[0], HasSubstr("cannot become a subview"));
}

TEST(ViewTreeTest, ASubviewKeptElsewhereOutlivesItsSuperview) {
  // This pointer owns the child beside the window's own list, so the child survives the inner
  // scope and the window does not.
  auto child = std::make_shared<View>(CGRectMake(1, 2, 3, 4));
  {
    auto window = std::make_shared<Window>();
    window->addSubview(child);
    EXPECT_EQ(child->window(), window.get());
  }
  // The link up to the superview is a plain pointer, so a superview that dies has to reset it in
  // its subviews, or they would go on pointing at freed memory.
  EXPECT_EQ(child->superview(), nullptr);
  EXPECT_EQ(child->window(), nullptr);
  EXPECT_EQ(child->layer()->superlayer(), nullptr);
}

// The superview gains 100 in width and loses 100 in height. Along each axis only the flexible
// parts change, in proportion to their old sizes. For "top and bottom" the margins are 20 and 130,
// so the top one takes 100 * 20 / 150 of the loss and y becomes about 6.67. With both margins and
// the width flexible, 10 + 100 + 190 make 300, so the left margin gains 3.33 and the width 33.33.
TEST(AutoresizingTest, TheChangeIsSharedAmongTheFlexibleParts) {
  struct Case {
    const char* name;
    unsigned mask;
    CGRect frame, expected;  // in a superview going from 300 x 200 to 400 x 100
  } cases[] = {
      {"rigid", ViewAutoresizingNone, CGRectMake(10, 20, 100, 50), CGRectMake(10, 20, 100, 50)},
      {"width", ViewAutoresizingFlexibleWidth, CGRectMake(10, 20, 100, 50), CGRectMake(10, 20, 200, 50)},
      {"left margin", ViewAutoresizingFlexibleLeftMargin, CGRectMake(10, 20, 100, 50), CGRectMake(110, 20, 100, 50)},
      // Margins of 10 and 190 share 100 as 5 and 95: the view keeps its relative place.
      {"both margins", ViewAutoresizingFlexibleLeftMargin | ViewAutoresizingFlexibleRightMargin,
       CGRectMake(10, 20, 100, 50), CGRectMake(15, 20, 100, 50)},
      {"margins and width",
       ViewAutoresizingFlexibleLeftMargin | ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleRightMargin,
       CGRectMake(10, 20, 100, 50), CGRectMake(10 + 10.0 / 3, 20, 100 + 100.0 / 3, 50)},
      // Both margins zero: the change is split equally.
      {"margins of a full-width view", ViewAutoresizingFlexibleLeftMargin | ViewAutoresizingFlexibleRightMargin,
       CGRectMake(0, 0, 300, 50), CGRectMake(50, 0, 300, 50)},
      {"height", ViewAutoresizingFlexibleHeight, CGRectMake(10, 20, 100, 150), CGRectMake(10, 20, 100, 50)},
      {"top and bottom", ViewAutoresizingFlexibleTopMargin | ViewAutoresizingFlexibleBottomMargin,
       CGRectMake(10, 20, 100, 50), CGRectMake(10, 20 - 100.0 * 20 / 150, 100, 50)},
      {"bottom bar", ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleTopMargin, CGRectMake(0, 156, 300, 44),
       CGRectMake(0, 56, 400, 44)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parent = std::make_shared<View>(CGRectMake(0, 0, 300, 200));
    auto child = std::make_shared<View>(c.frame);
    child->setAutoresizingMask(c.mask);
    parent->addSubview(child);
    // No layout is asked for afterwards: the child must already have its new frame when this call
    // returns.
    parent->setFrame(CGRectMake(0, 0, 400, 100));
    CGRect f = child->frame();
    // Compared with a tolerance, since shares such as 10 / 3 have no exact double.
    EXPECT_NEAR(f.origin.x, c.expected.origin.x, 1e-9);
    EXPECT_NEAR(f.origin.y, c.expected.origin.y, 1e-9);
    EXPECT_NEAR(f.size.width, c.expected.size.width, 1e-9);
    EXPECT_NEAR(f.size.height, c.expected.size.height, 1e-9);
  }

  auto parent = std::make_shared<View>(CGRectMake(0, 0, 300, 200));
  auto child = std::make_shared<View>(CGRectMake(10, 20, 100, 50));
  child->setAutoresizingMask(ViewAutoresizingFlexibleWidth);
  parent->addSubview(child);
  parent->setAutoresizesSubviews(false);
  parent->setBounds(CGRectMake(0, 0, 400, 100));
  EXPECT_EQ(child->frame(), CGRectMake(10, 20, 100, 50)) << "the superview does not autoresize";
  // Switching it back on does not make up for the change missed meanwhile; the child keeps its old
  // frame until the next change of size.
  parent->setAutoresizesSubviews(true);
  parent->setCenter({7, 7});
  // The size is still 400 x 100 and only the origin is new, so there is nothing to share out.
  parent->setBounds(CGRectMake(30, 40, 400, 100));
  EXPECT_EQ(child->frame(), CGRectMake(10, 20, 100, 50)) << "no change of size, no resizing";
}

// Lays its subviews out by a rule and counts its turns.
class LayoutView : public View {
 public:
  using View::View;
  void layoutSubviews() override {
    // Counted before the rule runs, so a rule that reads passes sees the number of the current
    // turn.
    passes++;
    if (order) order->push_back(accessibilityIdentifier());
    if (rule) rule(this);
  }
  int passes = 0;
  // Borrowed, and may be shared by several views to get one common order; null means that turns
  // are only counted.
  std::vector<std::string>* order = nullptr;
  std::function<void(LayoutView*)> rule;
};

TEST(LayoutTest, MarksComeFromSizeChangesAndAdditions) {
  auto parent = std::make_shared<LayoutView>(CGRectMake(0, 0, 100, 100));
  auto child = std::make_shared<LayoutView>(CGRectMake(0, 0, 10, 10));
  parent->layoutIfNeeded();  // the new view's own mark
  EXPECT_EQ(parent->passes, 1);
  // The parent's earlier mark was used up by the first layout, so the one found below comes from
  // this addition.
  parent->addSubview(child);
  EXPECT_TRUE(parent->layer()->needsLayout());
  EXPECT_TRUE(child->layer()->needsLayout());
  parent->layoutIfNeeded();
  EXPECT_EQ(parent->passes, 2);
  EXPECT_EQ(child->passes, 1) << "laid out with its marked superview";

  child->setCenter({50, 50});
  child->setBounds(CGRectMake(5, 5, 10, 10));
  EXPECT_FALSE(child->layer()->needsLayout()) << "moving and scrolling the bounds is not resizing";
  // The width goes from 10 to 20. Unlike the two calls before, this one changes the size, and that
  // is what marks the view.
  child->setFrame(CGRectMake(0, 0, 20, 10));
  EXPECT_TRUE(child->layer()->needsLayout());
  child->layoutIfNeeded();
  EXPECT_EQ(child->passes, 2);
  child->layoutIfNeeded();
  EXPECT_EQ(child->passes, 2) << "nothing marked, nothing done";
}

TEST(LayoutTest, PassesGoParentsFirstAndTakeInWhatLayoutMarks) {
  std::vector<std::string> order;
  auto root = std::make_shared<LayoutView>(CGRectMake(0, 0, 100, 100));
  auto mid = std::make_shared<LayoutView>(CGRectMake(0, 0, 50, 50));
  auto leaf = std::make_shared<LayoutView>(CGRectMake(0, 0, 10, 10));
  for (auto [v, id] : {std::pair{root, "root"}, std::pair{mid, "mid"}, std::pair{leaf, "leaf"}}) {
    v->setAccessibilityIdentifier(id);
    v->order = &order;
  }
  root->addSubview(mid);
  mid->addSubview(leaf);
  // Uses up the marks left from building the tree, so that the order recorded later comes only
  // from the marks set below.
  root->layoutIfNeeded();
  order.clear();

  // The root resizes mid, which marks it; mid marks its leaf; the leaf marks the root
  // once more, which takes a second pass.
  int leafTurns = 0;
  // passes has already grown when the rule runs, so the width differs on every turn. The same
  // width twice would be no resizing, and mid would not be marked by it.
  root->rule = [&](LayoutView*) { mid->setFrame(CGRectMake(0, 0, 60 + root->passes, 50)); };
  mid->rule = [&](LayoutView*) { leaf->setNeedsLayout(); };
  // Only the first turn marks the root again; the second pass then leaves no marks behind and the
  // layout settles.
  leaf->rule = [&](LayoutView*) {
    if (++leafTurns == 1) root->setNeedsLayout();
  };
  // Marked from the leaf upwards, the reverse of the expected order, so that the order of marking
  // cannot account for the result.
  leaf->setNeedsLayout();
  mid->setNeedsLayout();
  root->setNeedsLayout();
  leaf->layoutIfNeeded();  // from the leaf: its marked chain of superviews is laid out from the
                           // root
  EXPECT_THAT(order, ElementsAre("root", "mid", "leaf", "root", "mid", "leaf"));
  EXPECT_FALSE(root->layer()->needsLayout());
  EXPECT_FALSE(leaf->layer()->needsLayout());
}

TEST(LayoutTest, AViewThatKeepsMarkingItselfIsCutOffWithALoggedError) {
  LogCapture capture;
  auto view = std::make_shared<LayoutView>(CGRectMake(0, 0, 10, 10));
  // Marking itself during its own layout leaves work for another pass each time, so without a
  // limit layoutIfNeeded would not return.
  view->rule = [](LayoutView* v) { v->setNeedsLayout(); };
  view->layoutIfNeeded();
  EXPECT_EQ(view->passes, 10);
  EXPECT_FALSE(view->layer()->needsLayout()) << "its marks are dropped";
  ASSERT_EQ(capture.lines.size(), 1u);
  EXPECT_THAT(capture.lines[0], HasSubstr("Layout did not settle after 10 passes"));
  EXPECT_THAT(capture.lines[0], HasSubstr("UIView"));
  // Without the rule a single pass settles, which takes the count from 10 to 11.
  view->rule = nullptr;
  view->setNeedsLayout();
  view->layoutIfNeeded();
  EXPECT_EQ(view->passes, 11) << "laid out again once it is marked again";
}

// The root view of a screen: a bar on top, content below, a bottom bar that autoresizes,
// a card scaled to half about its top centre, and views with each flag.
class RootView : public View {
 public:
  explicit RootView(const CGRect& frame) : View(frame) {
    setAccessibilityIdentifier("root");
    // The bar and the content start empty because layoutSubviews gives them their frames. The
    // bottom bar and the overlay are not touched there, so they need their right frames from the
    // start: their masks work from these as the root changes size.
    bar = add("bar", CGRectZero);
    content = add("content", CGRectZero);
    content->setClipsToBounds(true);
    bottom = add("bottom", CGRectMake(0, frame.size.height - 44, frame.size.width, 44));
    bottom->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleTopMargin);
    card = add("card", CGRectMake(0, 0, 200, 300));
    // With the anchor in the middle of the top edge, the center names that point and the scale
    // works from it. Center (160, 60) and a size of 200 x 300, halved, give the frame {110, 60,
    // 100, 150}.
    card->layer()->setAnchorPoint({0.5, 0});
    card->setTransform(CGAffineTransformMakeScale(0.5, 0.5));
    overlay = add("overlay", CGRectMake(0, 0, frame.size.width, frame.size.height));
    overlay->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    overlay->setHidden(true);
    overlay->setAlpha(0.5);
    overlay->setUserInteractionEnabled(false);
  }

  void layoutSubviews() override {
    CGRect b = bounds();
    bar->setFrame(CGRectMake(0, 0, b.size.width, 44));
    content->setFrame(CGRectMake(0, 44, b.size.width, b.size.height - 88));
    // Placed by its center, because the frame of a scaled view is derived from its transform; this
    // way the bounds stay 200 x 300.
    card->setCenter({b.size.width / 2, 60});
  }

  std::shared_ptr<View> bar, content, bottom, card, overlay;

 private:
  std::shared_ptr<View> add(const char* id, const CGRect& frame) {
    auto v = std::make_shared<View>(frame);
    v->setAccessibilityIdentifier(id);
    addSubview(v);
    return v;
  }
};

TEST(LayoutTest, ARootViewDumpsAsExpectedAfterAutoresizingAndLayout) {
  auto window = std::make_shared<Window>(CGRectMake(0, 0, 320, 568));
  auto root = std::make_shared<RootView>(CGRectMake(0, 0, 320, 568));
  root->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
  window->addSubview(root);
  window->layoutIfNeeded();
  // A new window is hidden until it is shown, and the dump lists hidden views as well. The card
  // appears with its scaled frame, not its bounds.
  EXPECT_THAT(sdk_test::dumpTree(window.get()),
              ElementsAre("UIWindow {{0, 0}, {320, 568}} hidden", "  UIView {{0, 0}, {320, 568}} id=root",
                          "    UIView {{0, 0}, {320, 44}} id=bar", "    UIView {{0, 44}, {320, 480}} clips id=content",
                          "    UIView {{0, 524}, {320, 44}} id=bottom", "    UIView {{110, 60}, {100, 150}} id=card",
                          "    UIView {{0, 0}, {320, 568}} hidden alpha=0.5 noninteractive id=overlay"));

  // The window takes a landscape size: the root autoresizes, the bottom bar and the
  // overlay follow their masks at once, and layout places the rest.
  window->setFrame(CGRectMake(0, 0, 568, 320));
  // The change goes down two levels in the one call, from the window to the root and on to the
  // bar. The height falls by 248, all taken by the bar's top margin: 524 - 248 = 276. The width
  // grows by 248 to 568.
  EXPECT_EQ(root->bottom->frame(), CGRectMake(0, 276, 568, 44)) << "autoresized before any layout";
  window->layoutIfNeeded();
  EXPECT_THAT(sdk_test::dumpTree(root.get()),
              ElementsAre("UIView {{0, 0}, {568, 320}} id=root", "  UIView {{0, 0}, {568, 44}} id=bar",
                          "  UIView {{0, 44}, {568, 232}} clips id=content", "  UIView {{0, 276}, {568, 44}} id=bottom",
                          "  UIView {{234, 60}, {100, 150}} id=card",
                          "  UIView {{0, 0}, {568, 320}} hidden alpha=0.5 noninteractive id=overlay"));
  EXPECT_EQ(sdk_test::findById(window.get(), "card"), root->card.get());
  EXPECT_EQ(sdk_test::findById(window.get(), "nothing"), nullptr);
  // The window counts as a view here: it makes one, the root another, and the root's children the
  // other five.
  EXPECT_EQ(sdk_test::findAll<View>(window.get()).size(), 7u);
  EXPECT_EQ(sdk_test::findAll<RootView>(window.get()), std::vector<RootView*>{root.get()});
}

TEST(LayoutTest, SizeToFitKeepsTheOrigin) {
  class Fitting : public View {
   public:
    using View::View;
    CGSize sizeThatFits(CGSize size) const override {
      asked = size;
      return {42, 17};
    }
    // Mutable because sizeThatFits is const but has to note what it was offered.
    mutable CGSize asked;
  };
  auto view = std::make_shared<Fitting>(CGRectMake(5, 6, 100, 100));
  view->sizeToFit();
  // sizeToFit offers the view's current size and then takes over whatever the answer is, leaving x
  // and y at 5 and 6.
  EXPECT_EQ(view->asked, CGSizeMake(100, 100));
  EXPECT_EQ(view->frame(), CGRectMake(5, 6, 42, 17));
  // The base class answers with the size the view already has, whatever it is offered.
  EXPECT_EQ(std::make_shared<View>(CGRectMake(0, 0, 3, 4))->sizeThatFits({50, 50}), CGSizeMake(3, 4));
}

TEST(ObservationTest, ObserversHearTheirKeysSettersInTheCall) {
  auto parent = std::make_shared<View>(CGRectMake(0, 0, 100, 100));
  auto view = std::make_shared<View>(CGRectMake(0, 0, 100, 50));
  view->setAutoresizingMask(ViewAutoresizingFlexibleWidth);
  parent->addSubview(view);
  std::vector<std::string> log;
  // Only the addresses matter: a and b stand for two observers, told apart by pointer, and their
  // values are not read.
  int a = 0, b = 0;
  // The returned block keeps its own copy of the text but refers to the log, which therefore has
  // to outlive the observations.
  auto note = [&](std::string what) { return [&log, what] { log.push_back(what); }; };
  view->addObserver(&a, "frame", note("a frame"));
  view->addObserver(&a, "hidden", note("a hidden"));
  view->addObserver(&b, "alpha", note("b alpha"));
  view->addObserver(&b, "frame", note("b frame"));
  // The second block of b for the frame replaces the first; it ends the observation of a.
  view->addObserver(&b, "frame", [&] {
    log.push_back("b frame, removing a");
    view->removeObserver(&a, "frame");
  });
  // This call alone accounts for the first two lines: a is told, then b's block removes it while
  // the notification is still under way. The bounds and center calls that follow change the
  // frame's value but are not heard as "frame".
  view->setFrame(CGRectMake(0, 0, 10, 10));
  view->setBounds(CGRectMake(0, 0, 20, 20));
  view->setCenter({5, 5});
  view->setHidden(true);
  view->setAlpha(0.5);
  // The same value again is still reported, which is why "b alpha" stands twice in the list.
  view->setAlpha(0.5);
  EXPECT_THAT(log, ElementsAre("a frame", "b frame, removing a", "a hidden", "b alpha", "b alpha"))
      << "frame only through setFrame; every call of a setter";
  log.clear();
  // The parent's width doubles, so the flexible child is given a new frame, and its observers hear
  // of it as if the setter had been called directly. a is gone by now.
  parent->setFrame(CGRectMake(0, 0, 200, 100));
  EXPECT_THAT(log, ElementsAre("b frame, removing a")) << "autoresizing sets the frame";
  view->removeObserver(&b, "frame");
  // Removing an observation a second time, or one that was never made as with a and "alpha", does
  // nothing. b's own observation of alpha is untouched by either.
  view->removeObserver(&b, "frame");
  view->removeObserver(&a, "alpha");
  log.clear();
  view->setFrame(CGRectZero);
  view->setAlpha(1);
  EXPECT_THAT(log, ElementsAre("b alpha"));
}

TEST(HitTestTest, HiddenTransparentAndNonInteractiveViewsAreSkipped) {
  auto root = std::make_shared<View>(CGRectMake(0, 0, 300, 300));
  auto under = std::make_shared<View>(CGRectMake(0, 0, 100, 100));
  auto over = std::make_shared<View>(CGRectMake(50, 50, 100, 100));
  root->addSubview(under);
  root->addSubview(over);
  EXPECT_EQ(root->hitTest({75, 75}, nullptr), over.get()) << "the last subview is asked first";
  EXPECT_EQ(root->hitTest({25, 25}, nullptr), under.get());
  EXPECT_EQ(root->hitTest({250, 250}, nullptr), root.get());
  EXPECT_EQ(root->hitTest({-1, 5}, nullptr), nullptr);

  // The alphas 0.005 and 0.02 lie on either side of the limit below which a view takes no hits, so
  // a view need not be fully transparent to be skipped.
  struct Case {
    const char* name;
    std::function<void(View*)> change;
    bool skipped;
  } cases[] = {
      {"hidden", [](View* v) { v->setHidden(true); }, true},
      {"alpha 0.005", [](View* v) { v->setAlpha(0.005); }, true},
      {"alpha 0.02", [](View* v) { v->setAlpha(0.02); }, false},
      {"no interaction", [](View* v) { v->setUserInteractionEnabled(false); }, true},
      {"clips (the point is inside)", [](View* v) { v->setClipsToBounds(true); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parent = std::make_shared<View>(CGRectMake(0, 0, 300, 300));
    auto top = std::make_shared<View>(CGRectMake(50, 50, 100, 100));
    auto inner = std::make_shared<View>(CGRectMake(10, 10, 20, 20));
    parent->addSubview(top);
    top->addSubview(inner);
    c.change(top.get());
    // (65, 65) is (15, 15) in top and (5, 5) in inner, so inner is found unless top is skipped. A
    // skipped view takes its whole subtree with it, and the hit falls to the parent.
    EXPECT_EQ(parent->hitTest({65, 65}, nullptr), c.skipped ? parent.get() : inner.get());
  }

  // A subview sticking out of its superview is not reached outside the superview.
  auto sticking = std::make_shared<View>(CGRectMake(80, 80, 100, 100));
  // In the root's coordinates it covers 80 to 180, while its superview ends at 100. The point (95,
  // 95) lies in both, but is answered by the view in front until that one is removed.
  under->addSubview(sticking);
  EXPECT_EQ(root->hitTest({95, 95}, nullptr), over.get());
  over->removeFromSuperview();
  EXPECT_EQ(root->hitTest({95, 95}, nullptr), sticking.get());
  EXPECT_EQ(root->hitTest({120, 120}, nullptr), root.get()) << "outside `under`, its subview is not asked";
}

// A container that presents two views of its own, in the reverse of their places.
class ReversedContainer : public View {
 public:
  ReversedContainer(std::shared_ptr<View> a, std::shared_ptr<View> b) : View(CGRectMake(0, 0, 300, 50)), a_(a), b_(b) {
    addSubview(a);
    addSubview(b);
  }
  int64_t accessibilityElementCount() const override { return 2; }
  // Index 0 gives the second view and 1 the first; any other index gives null.
  View* accessibilityElementAtIndex(int64_t index) const override {
    return index == 0 ? b_.get() : index == 1 ? a_.get() : nullptr;
  }

 private:
  std::shared_ptr<View> a_, b_;
};

TEST(AccessibilityTest, ElementsAreReadTopDownLeftToRightAndContainersInTheirOwnOrder) {
  auto root = std::make_shared<View>(CGRectMake(0, 0, 300, 300));
  auto element = [](const char* id, CGRect frame) {
    auto v = std::make_shared<View>(frame);
    v->setAccessibilityIdentifier(id);
    v->setIsAccessibilityElement(true);
    return v;
  };
  auto lower = element("lower", CGRectMake(0, 200, 50, 50));
  auto right = element("right", CGRectMake(200, 100, 50, 50));
  auto left = element("left", CGRectMake(10, 100, 50, 50));
  auto hidden = element("hidden", CGRectMake(0, 0, 50, 50));
  hidden->setHidden(true);
  auto clear = element("clear", CGRectMake(0, 0, 50, 50));
  clear->setAlpha(0);
  auto group = element("group", CGRectMake(100, 150, 50, 50));
  // Must not show up in the result: the group is an element itself and so stands for everything
  // below it.
  group->addSubview(element("inside the group", CGRectMake(0, 0, 10, 10)));
  auto container = std::make_shared<ReversedContainer>(element("a", CGRectMake(0, 0, 10, 10)),
                                                       element("b", CGRectMake(100, 0, 10, 10)));
  // The constructor left it at the top of the root. Moved below the lowest element, its two views
  // have to come last, b before a even though a lies further left.
  container->setFrame(CGRectMake(0, 250, 300, 50));
  // Added out of reading order on purpose, so that the order of the subviews cannot pass for the
  // order of reading.
  for (const auto& v : std::vector<std::shared_ptr<View>>{lower, right, left, hidden, clear, group, container})
    root->addSubview(v);
  std::vector<std::string> read;
  for (View* v : sdk_test::accessibilityElements(root.get())) read.push_back(v->accessibilityIdentifier());
  // Rows go by y: 100, 100, 150, 200, then the container at 250. The tie at 100 is settled by x,
  // 10 before 200. The hidden and the fully transparent view are left out.
  EXPECT_THAT(read, ::testing::ElementsAre("left", "right", "group", "lower", "b", "a"));
  EXPECT_EQ(root->accessibilityElementCount(), 0) << "a plain view is no container";
  EXPECT_EQ(root->indexOfAccessibilityElement(left.get()), kAccessibilityNotFound);
}

TEST(ResponderTest, OneFirstResponderPerWindowAndLeavingTheWindowResigns) {
  class Field : public View {
   public:
    using View::View;
    bool canBecomeFirstResponder() const override { return true; }
    bool canResignFirstResponder() const override { return resignable; }
    bool resignable = true;
  };
  auto window = std::make_shared<Window>(CGRectMake(0, 0, 320, 568));
  auto a = std::make_shared<Field>();
  auto b = std::make_shared<Field>();
  auto plain = std::make_shared<View>();
  EXPECT_FALSE(a->becomeFirstResponder()) << "not in a window";
  window->addSubview(a);
  window->addSubview(b);
  window->addSubview(plain);
  // This one is in the window, so it is refused for another reason: a view cannot become first
  // responder unless its class says so.
  EXPECT_FALSE(plain->becomeFirstResponder());
  EXPECT_TRUE(a->becomeFirstResponder());
  // There is no need to resign a first: asking for the place makes the present holder give it up,
  // if it agrees.
  EXPECT_TRUE(b->becomeFirstResponder());
  EXPECT_FALSE(a->isFirstResponder());
  b->resignable = false;
  EXPECT_FALSE(a->becomeFirstResponder()) << "b will not give the place up";
  EXPECT_FALSE(b->resignFirstResponder());
  // resignable is still false here, so leaving the window takes the place away without the view's
  // consent.
  b->removeFromSuperview();
  EXPECT_FALSE(b->isFirstResponder()) << "a first responder that leaves its window loses the place";
  EXPECT_TRUE(a->becomeFirstResponder());
  // Back in the window, b may ask again. a holds the place at this point and gives it up.
  window->addSubview(b);
  b->resignable = true;
  EXPECT_TRUE(b->becomeFirstResponder());
}

}  // namespace
}  // namespace sdk
