/*
 * Checks which fields each tested factory fills and how a Vark page's kind and extras become an
 * element type. The expected types in the table are plain numbers, not the header's constants, so
 * a changed constant fails here instead of passing unnoticed.
 */
#include "browser/model/focus_element.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

sdk::URL U(const std::string& text) { return sdk::URL::URLWithString(text); }

TEST(FocusElementTest, WebPageElementsCarryTheirFields) {
  auto link = FocusElement::initWithLink(U("http://a.example/"), {3, 4}, "Read more");
  EXPECT_EQ(link->type(), kFocusElementLink);
  EXPECT_EQ(link->linkURL().absoluteString(), "http://a.example/");
  EXPECT_EQ(link->value(), "Read more");
  // A plain link has no resource of its own; only the link address is filled in.
  EXPECT_TRUE(link->elementURL().isNull());
  EXPECT_EQ(link->position(), (sdk::CGPoint{3, 4}));

  auto image =
      FocusElement::initWithLinkImage(U("http://a.example/i.png"), U("http://a.example/"), {1, 2}, "image/png");
  EXPECT_EQ(image->type(), kFocusElementLinkImage);
  EXPECT_EQ(image->elementURL().absoluteString(), "http://a.example/i.png");
  EXPECT_EQ(image->linkURL().absoluteString(), "http://a.example/");
  EXPECT_EQ(image->mimeType(), "image/png");

  auto field =
      FocusElement::initWithInputType(kFocusElementFormInput + 1, U("http://a.example/post"), "q=1", "typed", {0, 0});
  // 2048 for the form field plus the flag 1. The factory must not mask the low bits away.
  EXPECT_EQ(field->type(), 2049) << "the type is kept with its flags";
  EXPECT_EQ(field->query(), "q=1");
  EXPECT_EQ(field->value(), "typed");
}

TEST(FocusElementTest, VarkElementsTakeTheirTypeFromKindAndExtras) {
  struct Case {
    int32_t kind;
    int32_t extras;
    int32_t type;
  };
  // Covers each input bit, the flag with and without a type bit, and an unknown kind. In the first
  // row extras 10 holds bits 2 and 8, hence 256 + 1 = 257.
  const Case cases[] = {
      {kVarkElementInput, 2 | 8, 257},
      {kVarkElementInput, 4, 512},
      {kVarkElementInput, 16 | 2, 256},  // bit value 2 is tested first
      {kVarkElementInput, 16, 128},
      {kVarkElementInput, 0, 2048},
      {kVarkElementInput, 8, 2049},
      {kVarkElementLink, 0, 16},
      {kVarkElementImage, 0, 32},
      {kVarkElementLinkImage, 0, 48},
      {6, 0, 1024},
  };
  // All rows pass the same URI and source, so the type can differ only through kind and extras.
  // The rectangle and position must arrive for each kind, even the unknown 6.
  for (const Case& c : cases) {
    auto element = FocusElement::initFromVark(c.kind, std::string("http://a.example/f"), std::string("content"),
                                              c.extras, sdk::CGRectMake(1, 2, 3, 4), {1, 2});
    EXPECT_EQ(element->type(), c.type) << "kind " << c.kind << " extras " << c.extras;
    EXPECT_EQ(element->rect(), sdk::CGRectMake(1, 2, 3, 4));
    EXPECT_EQ(element->position(), (sdk::CGPoint{1, 2}));
  }
  // Both texts are absent here, so "dummy" can't come from the source.
  auto other = FocusElement::initFromVark(6, std::nullopt, std::nullopt, 0, {}, {});
  EXPECT_EQ(other->value(), "dummy");

  // Addresses that need escapes are repaired.
  auto image = FocusElement::initFromVark(kVarkElementLinkImage, std::string("http://a.example/a b"),
                                          std::string("http://a.example/i mg.png"), 0, {}, {});
  // The space becomes %20 in the link and in the image source, so both texts go through the
  // repair.
  EXPECT_EQ(image->linkURL().absoluteString(), "http://a.example/a%20b");
  EXPECT_EQ(image->elementURL().absoluteString(), "http://a.example/i%20mg.png");

  auto field = FocusElement::initFromVark(kVarkElementInput, std::nullopt, std::string("typed"), 0, {}, {});
  EXPECT_EQ(field->value(), "typed");
  EXPECT_TRUE(field->linkURL().isNull()) << "no URI, no link";
  // The counterpart to the field above: with a URI present, the form's action ends up in linkURL.
  auto formField =
      FocusElement::initFromVark(kVarkElementInput, std::string("http://a.example/go"), std::string(""), 0, {}, {});
  EXPECT_EQ(formField->linkURL().absoluteString(), "http://a.example/go");
}

}  // namespace
}  // namespace zarvo
