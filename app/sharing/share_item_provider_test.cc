/*
 * Checks which item, subject and thumbnail a provider hands out for different states of its
 * tables. The item and subject tests run through cases: each case fills a new provider through its
 * function, and the loop then asks for the answers and compares them as text, with a null turned
 * into "nil". The thumbnail test compares the image itself, by pointer.
 */
#include "app/sharing/share_item_provider.h"

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/image.h"

namespace {

const std::string kMail = "mail";
const std::string kMessage = "message";
const std::string kCopy = "copy";
const std::string kPrint = "print";

// What each of four activity types gets: its item's text ("nil" for none) and subject
// ("nil" for none).
struct Expected {
  std::string mail, message, copy, print;
};

// The item must be null or a string. The text "nil" could not be told from a null, so no case uses
// it as a value.
std::string Text(const sdk::Value& item) { return item.isNull() ? "nil" : item.string(); }
std::string Text(const std::optional<std::string>& subject) { return subject ? *subject : "nil"; }

struct ItemCase {
  const char* name;
  // A plain function pointer, so the lambdas can't capture; they use only their parameter and
  // constants of the file.
  void (*fill)(ShareItemProvider&);
  Expected items;
};

TEST(ShareItemProviderTest, ItemsFollowTheTypeThenTheDefaultThenTheExclusions) {
  const ItemCase cases[] = {
      {"nothing set: the placeholder but for excluded types",
       [](ShareItemProvider&) {},
       {"page", "page", "nil", "nil"}},
      {"a value of one type",
       [](ShareItemProvider& p) { p.setValue(sdk::Value("letter"), kMail); },
       {"letter", "page", "nil", "nil"}},
      {"a value of an excluded type is given",
       [](ShareItemProvider& p) { p.setValue(sdk::Value("copied"), kCopy); },
       {"page", "page", "copied", "nil"}},
      {"a null default gives every other type nothing",
       [](ShareItemProvider& p) {
         p.setValue(sdk::Value("letter"), kMail);
         // The stored null ends the lookup for message, so the placeholder "page" is not reached;
         // mail's own entry is found before it.
         p.setValue(sdk::Value(), ShareItemProvider::kDefaultActivityType);
       },
       {"letter", "nil", "nil", "nil"}},
      {"a default value reaches excluded types too",
       [](ShareItemProvider& p) {
         p.setValuesForActivityTypes(
             {{ShareItemProvider::kDefaultActivityType, sdk::Value("any")}, {kMessage, sdk::Value("sms")}});
       },
       {"any", "sms", "any", "any"}},
      {"a null value of one type overrides the default",
       [](ShareItemProvider& p) {
         // The merge keeps message's null as an entry: it is found before "any", while mail, copy
         // and print have none of their own and take the default.
         p.setValuesForActivityTypes(
             {{ShareItemProvider::kDefaultActivityType, sdk::Value("any")}, {kMessage, sdk::Value()}});
       },
       {"any", "nil", "any", "any"}},
      {"nil after a value falls back to the placeholder",
       [](ShareItemProvider& p) {
         p.setValue(sdk::Value("letter"), kMail);
         // With the entry gone and no default, mail ends at the placeholder "page"; had a null
         // been stored instead, it would get "nil".
         p.setValue(std::nullopt, kMail);
       },
       {"page", "page", "nil", "nil"}},
      {"nil after a value falls back to the default",
       [](ShareItemProvider& p) {
         p.setValue(sdk::Value("any"), ShareItemProvider::kDefaultActivityType);
         p.setValue(sdk::Value("letter"), kMail);
         p.setValue(std::nullopt, kMail);
       },
       {"any", "any", "any", "any"}},
      {"merging replaces the same types and keeps the others",
       [](ShareItemProvider& p) {
         p.setValuesForActivityTypes({{kMail, sdk::Value("first")}, {kMessage, sdk::Value("sms")}});
         p.setValuesForActivityTypes({{kMail, sdk::Value("second")}});
       },
       {"second", "sms", "nil", "nil"}},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new provider for each case keeps the entries of one out of the next. Copy and print are
    // excluded in all of them, so each case shows both kinds of type.
    ShareItemProvider provider{sdk::Value("page")};
    provider.setExcludedActivityTypes({kCopy, kPrint});
    c.fill(provider);
    EXPECT_EQ(Text(provider.activityViewControllerItemForActivityType(nullptr, kMail)), c.items.mail);
    EXPECT_EQ(Text(provider.activityViewControllerItemForActivityType(nullptr, kMessage)), c.items.message);
    EXPECT_EQ(Text(provider.activityViewControllerItemForActivityType(nullptr, kCopy)), c.items.copy);
    EXPECT_EQ(Text(provider.activityViewControllerItemForActivityType(nullptr, kPrint)), c.items.print);
    // The placeholder stays "page" whatever the fill stored.
    EXPECT_EQ(Text(provider.activityViewControllerPlaceholderItem(nullptr)), "page");
  }
}

struct SubjectCase {
  const char* name;
  void (*fill)(ShareItemProvider&);
  std::string mail, message;
};

TEST(ShareItemProviderTest, SubjectsFollowTheTypeThenTheDefault) {
  const SubjectCase cases[] = {
      {"none set", [](ShareItemProvider&) {}, "nil", "nil"},
      {"a default", [](ShareItemProvider& p) { p.setSubject(sdk::Value("Look")); }, "Look", "Look"},
      {"a type's own before the default",
       [](ShareItemProvider& p) {
         p.setSubject(sdk::Value("Look"));
         p.setSubject(sdk::Value("Dear reader"), kMail);
       },
       "Dear reader", "Look"},
      {"a null subject of a type beats the default",
       [](ShareItemProvider& p) {
         p.setSubject(sdk::Value("Look"));
         // An optional that holds a null Value, not an empty optional: it is stored, so message
         // doesn't fall back to "Look".
         p.setSubject(sdk::Value(), kMessage);
       },
       "Look", "nil"},
      {"nil removes a type's subject and the default",
       [](ShareItemProvider& p) {
         p.setSubject(sdk::Value("Look"));
         p.setSubject(sdk::Value("Dear reader"), kMail);
         // Both removals are needed: after the first alone mail would get "Look", after the second
         // alone it would keep "Dear reader".
         p.setSubject(std::nullopt, kMail);
         p.setSubject(std::nullopt);
       },
       "nil", "nil"},
  };
  for (const SubjectCase& c : cases) {
    SCOPED_TRACE(c.name);
    ShareItemProvider provider{sdk::Value("page")};
    c.fill(provider);
    EXPECT_EQ(Text(provider.activityViewControllerSubjectForActivityType(nullptr, kMail)), c.mail);
    EXPECT_EQ(Text(provider.activityViewControllerSubjectForActivityType(nullptr, kMessage)), c.message);
  }
}

TEST(ShareItemProviderTest, TheThumbnailIsTheSameForEveryTypeAndSize) {
  ShareItemProvider provider{sdk::Value("page")};
  EXPECT_EQ(provider.activityViewControllerThumbnailImageForActivityTypeSuggestedSize(nullptr, kMail, {60, 60}),
            nullptr);
  // What the picture shows doesn't matter, only that it is a real object to compare by pointer. It
  // is taken before the context ends, while there still is a current one.
  sdk::GraphicsBeginImageContextWithOptions({4, 4}, true, 1);
  std::shared_ptr<sdk::Image> image = sdk::GraphicsGetImageFromCurrentImageContext();
  sdk::GraphicsEndImageContext();
  ASSERT_NE(image, nullptr);
  provider.setThumbnail(image);
  EXPECT_EQ(provider.image(), image);
  EXPECT_EQ(provider.activityViewControllerThumbnailImageForActivityTypeSuggestedSize(nullptr, kMail, {60, 60}), image);
  EXPECT_EQ(provider.activityViewControllerThumbnailImageForActivityTypeSuggestedSize(nullptr, kCopy, {1, 1}), image);
}

}  // namespace
