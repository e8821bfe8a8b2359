/*
 * Drives the popup menu through a ContentBrowserView placed in a test scene, with a test browser,
 * fake services and a recording delegate around it. A test calls Start, presses a FocusElement
 * made by hand, and reads the result from the sheet or edit menu on screen, the pasteboard, or the
 * strings recorded by the browser and the delegate. Time is simulated: scrolls move on when a test
 * advances the clock, which lets some tests look halfway through. Start must come first, because
 * SetUp prepares the services but builds no host.
 */
#include "browser/content/browser_popup_menu.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "browser/content/content_browser_view.h"
#include "browser/content/testing/fake_content_services.h"
#include "browser/model/browser_manager.h"
#include "browser/model/focus_element.h"
#include "runtime/device/nvx_localization.h"
#include "runtime/device/nvx_platform_services.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/uikit/pasteboard.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/testing/alerts.h"
#include "sdk/uikit/testing/menus.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/text_field.h"
#include "sdk/uikit/window.h"
#include "services/shell/notification.h"

namespace {

using namespace zarvo;
using testing::Contains;
using testing::ElementsAre;
using testing::Not;
using zarvo_test::FakeContentServices;
using zarvo_test::RecordingContentDelegate;
using zarvo_test::TestWebBrowser;

sdk::URL U(const std::string& text) { return sdk::URL::URLWithString(text); }
std::string L(const char* key) { return NvxLocalization_getString(key, -1); }

// Empty link and image strings leave the element's URLs unset, while the value is set even when
// empty. The type is passed as a raw number so that flag bits can be added to a kind: 129 is 128
// with the lowest bit set.
std::shared_ptr<FocusElement> Element(int32_t type, const std::string& link, const std::string& value,
                                      const std::string& image = "") {
  auto element = std::make_shared<FocusElement>();
  element->setType(type);
  if (!link.empty()) element->setLinkURL(U(link));
  if (!image.empty()) element->setElementURL(U(image));
  element->setValue(value);
  return element;
}

// A view that takes the first-responder place, as a page's selection view does.
class SelectionView : public sdk::View {
 public:
  bool canBecomeFirstResponder() const override { return true; }
};

// What the application's image saver was asked to save.
std::vector<std::string> gSavedImages;
// The platform table takes a plain function pointer, which can't carry a fixture, so the URLs go
// to a global list that SetUp empties before each test.
void RecordSavedImage(void*, const char* url) { gSavedImages.push_back(url); }

// A responder outside the menu that answers for one action.
class ForeignTarget : public sdk::Responder {
 public:
  bool canPerformAction(const std::string& action, const void* sender) override {
    // Noted before the answer is worked out, so a test can see who asked even when the answer is
    // no.
    lastSender = sender;
    return action == "performOther:" && enabled;
  }
  bool performAction(const std::string& action, const void* sender) override {
    performed.push_back(action);
    lastSender = sender;
    return true;
  }
  bool enabled = false;
  const void* lastSender = nullptr;
  std::vector<std::string> performed;
};

class BrowserPopupMenuTest : public testing::Test {
 protected:
  // The 320 by 568 container is the basis of the scroll arithmetic further down. The pasteboard
  // starts with a string because Paste is offered only then; the table of expected buttons counts
  // on it.
  void SetUp() override {
    BrowserManager::shared()->setVarkMode(false);
    services_ = std::make_shared<FakeContentServices>();
    services_->containerBounds = sdk::CGRectMake(0, 0, 320, 568);
    delegate_ = std::make_shared<RecordingContentDelegate>();
    gSavedImages.clear();
    NvxPlatformServices platform{};
    platform.saveImageFromURL = &RecordSavedImage;
    NvxPlatformServices_install(&platform);
    sdk::Pasteboard::general().setString("clip");
  }
  void TearDown() override {
    // The host may already be gone, as some tests release it themselves. Tasks still queued run
    // while the scene exists, and the platform table, which points at the recorder above, is
    // uninstalled last.
    if (host_) host_->shutdown();
    host_.reset();
    sdk_test::runUntilIdle();
    scene_.reset();
    NvxPlatformServices_install(nullptr);
  }

  // A host showing a page in the test browser, whose scroll view is as large as the host.
  void Start(sdk::UserInterfaceIdiom idiom = sdk::UserInterfaceIdiom::Phone) {
    // Kept out of SetUp so that a test can choose phone or tablet, and so that one test can build
    // a host twice.
    sdk::LaunchOptions options;
    options.idiom = idiom;
    scene_ = std::make_unique<sdk_test::TestScene>(options);
    host_ = ContentBrowserView::create(services_, false, false);
    host_->setDelegate(delegate_);
    scene_->window()->addSubview(host_);
    host_->setActive(true);
    host_->loadURL(U("http://a.example/"), kPageLoadReasonLink);
    browser_ = std::dynamic_pointer_cast<TestWebBrowser>(host_->browser());
    ASSERT_NE(browser_, nullptr);
    browser_->setFrame(host_->bounds());
    browser_->scroll = std::make_shared<sdk::ScrollView>(host_->bounds());
    browser_->scroll->setContentSize({320, 5000});
    browser_->addSubview(browser_->scroll);
    browser_->selection.clear();
    menu_ = host_->popupMenu();
    ASSERT_NE(menu_, nullptr);
  }

  // A long press on the element: the host's browser reports it, then hands it over.
  void Press(const std::shared_ptr<FocusElement>& element) {
    browser_->setFocusElement(element);
    // Cleared after the element is set and before the press, so Called() sees only what this press
    // and the steps after it caused. The half second that follows outlasts the 0.2-second scroll
    // the phone makes before its sheet appears.
    browser_->calls.clear();
    host_->longPressedElement(element);
    sdk_test::advance(0.5);
  }
  // The shown sheet's buttons; empty when no sheet is shown.
  static std::vector<std::string> SheetButtons() {
    sdk_test::AlertProbe probe = sdk_test::alerts();
    return probe ? probe.buttonTitles() : std::vector<std::string>{};
  }
  bool Called(const std::string& call) const {
    // Compares whole strings, arguments included: "fill " matches a fill with empty text but not
    // "fill abc".
    return std::find(browser_->calls.begin(), browser_->calls.end(), call) != browser_->calls.end();
  }
  void CloseSheet() {
    // Does nothing without a sheet, so table rows that expect none can call it too. The wait
    // covers the phone's scroll back to the old offset.
    if (sdk_test::alerts()) sdk_test::alerts().tapButton(L("IDS_CANCEL_BUTTON"));
    sdk_test::advance(0.5);
  }

  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<FakeContentServices> services_;
  std::shared_ptr<RecordingContentDelegate> delegate_;
  std::shared_ptr<ContentBrowserView> host_;
  std::shared_ptr<TestWebBrowser> browser_;
  std::shared_ptr<BrowserPopupMenu> menu_;
};

TEST_F(BrowserPopupMenuTest, ANewMenuHasTheBuiltInItemsInOrderAndSearchInTheEditMenu) {
  Start();
  std::vector<std::string> selectors;
  for (const auto& item : menu_->items()) {
    selectors.push_back(item->selector());
    EXPECT_EQ(item->target(), item) << "a built-in item performs its own action";
    EXPECT_EQ(item->customObject(), menu_);
  }
  // Other tests pick items by their place in this order: 4 is Copy, 7 is the search-engine item
  // and 8 is Search. A new built-in item placed before them shifts those numbers.
  EXPECT_THAT(selectors,
              ElementsAre("performCopyURL:", "performCopyElementText:", "performOpenImage:", "performSaveImage:",
                          "copy:", "cut:", "paste:", "performAddSearchEngine:", "performSearch:"));
  EXPECT_EQ(menu_->items()[0]->title(), L("IDS_CTX_MENU_COPY_URL"));
  ASSERT_EQ(menu_->contextItems().size(), 1u);
  EXPECT_EQ(menu_->contextItems()[0], menu_->items().back());
  EXPECT_EQ(menu_->contextMenuItems(), (std::vector<sdk::MenuItem>{{L("IDS_CTX_MENU_SEARCH"), "performSearch:"}}));
  EXPECT_EQ(sdk::MenuController::sharedMenuController().menuItems(), menu_->contextMenuItems());

  // Another part's item goes on top, once.
  auto other = std::make_shared<ForeignTarget>();
  EXPECT_FALSE(menu_->hasSelector("performOther:"));
  menu_->addItemOnTop(PopupMenuAction::itemWithTitle("Other", other, "performOther:"));
  EXPECT_TRUE(menu_->hasSelector("performOther:"));
  EXPECT_EQ(menu_->items().front()->selector(), "performOther:");
  EXPECT_EQ(menu_->items().size(), 10u);
}

// The menu lives as long as its host: neither it nor its items keep the host, or each
// other, alive; a gone menu is no longer taken for a sender.
TEST_F(BrowserPopupMenuTest, TheMenuGoesWithItsHost) {
  Start();
  std::weak_ptr<BrowserPopupMenu> menu = menu_;
  std::weak_ptr<PopupMenuAction> item = menu_->items().front();
  std::weak_ptr<ContentBrowserView> host = host_;
  // Just the address is kept. Once the menu is destroyed, fromSender must not recognise it, though
  // the number is unchanged.
  const void* sender = menu_->asSender();
  EXPECT_EQ(BrowserPopupMenu::fromSender(sender), menu_.get());
  Press(Element(16, "http://b.example/", "B"));
  CloseSheet();
  // The fixture's own strong references must go first, or the weak pointers below could not
  // expire.
  menu_.reset();
  browser_.reset();
  host_->shutdown();
  host_->removeFromSuperview();
  host_.reset();
  sdk_test::runUntilIdle();
  EXPECT_TRUE(host.expired());
  EXPECT_TRUE(menu.expired());
  EXPECT_TRUE(item.expired());
  EXPECT_EQ(BrowserPopupMenu::fromSender(sender), nullptr);
}

// A long press offers the items enabled for the element, in the menu's order, then
// Cancel; an element that enables nothing shows no sheet.
TEST_F(BrowserPopupMenuTest, ALongPressOffersTheItemsOfTheElementsKind) {
  Start();
  struct Case {
    const char* name;
    std::shared_ptr<FocusElement> element;
    std::vector<const char*> keys;  // empty: no sheet
  };
  // Types combine a kind with flags in the low four bits. 48 is 16 plus 32, a link and an image at
  // once, and gets items of both; 129 and 65 are 128 and 64 with the read-only bit. That bit takes
  // away Cut and Paste, and as Copy needs a value, type 65 with an empty one has nothing left to
  // offer.
  const Case cases[] = {
      {"link", Element(16, "http://b.example/", "B page"), {"IDS_CTX_MENU_COPY_URL", "IDS_CTX_MENU_COPY_LINK_TEXT"}},
      {"link without text", Element(16, "http://b.example/", ""), {"IDS_CTX_MENU_COPY_URL"}},
      {"image", Element(32, "", "", "http://b.example/i.png"), {"IDS_CTX_MENU_OPEN_IMAGE", "IDS_CTX_MENU_SAVE_IMAGE"}},
      {"linked image",
       Element(48, "http://b.example/", "", "http://b.example/i.png"),
       {"IDS_CTX_MENU_COPY_URL", "IDS_CTX_MENU_OPEN_IMAGE", "IDS_CTX_MENU_SAVE_IMAGE"}},
      {"input 64",
       Element(64, "http://f.example/", "abc"),
       {"IDS_CTX_MENU_COPY", "IDS_CTX_MENU_CUT", "IDS_CTX_MENU_PASTE"}},
      {"input 128",
       Element(128, "http://f.example/", "abc"),
       {"IDS_CTX_MENU_COPY_URL", "IDS_CTX_MENU_COPY", "IDS_CTX_MENU_CUT", "IDS_CTX_MENU_PASTE"}},
      {"read-only input 128", Element(129, "", "abc"), {"IDS_CTX_MENU_COPY"}},
      {"input 256", Element(256, "http://f.example/", "abc"), {"IDS_CTX_MENU_COPY_URL", "IDS_CTX_MENU_PASTE"}},
      {"input 512", Element(512, "http://f.example/", "abc"), {"IDS_CTX_MENU_COPY_URL"}},
      {"form text field",
       Element(2048, "http://f.example/search", "abc"),
       {"IDS_CTX_MENU_COPY", "IDS_CTX_MENU_CUT", "IDS_CTX_MENU_PASTE", "IDS_CTX_MENU_ADD_SEARCH_ENGINE"}},
      {"form text field without a form URL",
       Element(2048, "", "abc"),
       {"IDS_CTX_MENU_COPY", "IDS_CTX_MENU_CUT", "IDS_CTX_MENU_PASTE"}},
      {"read-only empty input 64", Element(65, "", ""), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Press(c.element);
    std::vector<std::string> expected;
    for (const char* key : c.keys) expected.push_back(L(key));
    if (!expected.empty()) expected.push_back(L("IDS_CANCEL_BUTTON"));
    EXPECT_EQ(SheetButtons(), expected);
    EXPECT_FALSE(sdk_test::menu()) << "no edit menu for an element";
    CloseSheet();
  }
}

TEST_F(BrowserPopupMenuTest, PasteNeedsAStringAndSearchASelection) {
  Start();
  // With no link, Paste is the one item this field can get at first, so image data on the
  // pasteboard leaves no item and therefore no sheet. Setting a string brings Paste back, and the
  // selected words add Search.
  auto field = Element(256, "", "abc");
  sdk::Pasteboard::general().setData({1, 2}, "public.png");
  Press(field);
  EXPECT_EQ(SheetButtons(), std::vector<std::string>{}) << "the pasteboard holds no string";
  sdk::Pasteboard::general().setString("clip");
  browser_->selection = "some words";
  Press(field);
  EXPECT_EQ(SheetButtons(),
            (std::vector<std::string>{L("IDS_CTX_MENU_PASTE"), L("IDS_CTX_MENU_SEARCH"), L("IDS_CANCEL_BUTTON")}));
  CloseSheet();
}

TEST_F(BrowserPopupMenuTest, ALinkToAnInternalPageCannotBeCopiedNorTitled) {
  Start();
  // The element is still a link, so its text stays on offer; what drops out are the two uses of
  // the URL itself, copying it and showing it as the title.
  browser_->internalPage = U("http://a.example/internal");
  Press(Element(16, "http://a.example/internal", "Inside"));
  EXPECT_EQ(SheetButtons(), (std::vector<std::string>{L("IDS_CTX_MENU_COPY_LINK_TEXT"), L("IDS_CANCEL_BUTTON")}));
  EXPECT_EQ(sdk_test::alerts().title(), "");
  CloseSheet();
}

TEST_F(BrowserPopupMenuTest, TheSheetIsTitledWithTheDecodedLinkShortenedInTheMiddle) {
  Start();
  // The base is 17 characters, so 183 x's make exactly 200, the longest title left whole.
  const std::string base = "http://b.example/";
  const std::string at200 = base + std::string(200 - base.size(), 'x');
  // 250 characters once decoded, the last three "énd".
  const std::string at250 = base + std::string(250 - base.size() - 3, 'y') + "%C3%A9nd";
  // The link is 17 + 230 characters and then an escaped "énd": 250 UTF-16 units once decoded, but
  // 251 bytes in UTF-8. The head is plain ASCII, so its first 100 bytes are also its first 100
  // units; the tail has to be cut from the UTF-16 form, where the last 100 units are 97 y's and
  // "énd".
  const std::string decoded250 = base + std::string(250 - base.size() - 3, 'y') + "\xC3\xA9nd";
  base::string16 wide = base::UTF8ToUTF16(decoded250);
  struct Case {
    std::string link;
    std::string title;
  } cases[] = {
      {at200, at200},
      {at250, decoded250.substr(0, 100) + "..." + base::UTF16ToUTF8(wide.substr(wide.size() - 100))},
      {"http://b.example/a%20b", "http://b.example/a b"},
      {"javascript:void(0)", "JavaScript"},
      {"ftp://b.example/file", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(menu_->sheetTitleForLink(c.link.empty() ? sdk::URL() : U(c.link)), c.title);
  }
  EXPECT_EQ(base::UTF8ToUTF16(menu_->sheetTitleForLink(U(at250))).size(), 203u);

  Press(Element(16, "http://b.example/page", "B"));
  EXPECT_EQ(sdk_test::alerts().title(), "http://b.example/page");
  CloseSheet();
  Press(Element(32, "", "", "http://b.example/i.png"));
  EXPECT_EQ(sdk_test::alerts().title(), "") << "an image has no title";
  CloseSheet();
}

// Choosing an item runs it with the menu as sender; each effect on the page, the
// pasteboard or the services.
TEST_F(BrowserPopupMenuTest, ChosenItemsActOnTheElement) {
  Start();
  Press(Element(16, "http://b.example/page", "B page"));
  ASSERT_TRUE(sdk_test::alerts().tapButton(L("IDS_CTX_MENU_COPY_LINK_TEXT")));
  sdk_test::advance(0.5);
  EXPECT_EQ(sdk::Pasteboard::general().string(), "B page");
  EXPECT_TRUE(Called("highlightFocusElement")) << "a plain link is highlighted while its sheet shows";
  EXPECT_TRUE(Called("resetFocusElement"));
  EXPECT_FALSE(sdk_test::alerts());
  EXPECT_EQ(menu_->actionSheet(), nullptr) << "a closed sheet is forgotten";

  Press(Element(16, "http://b.example/page", "B page"));
  ASSERT_TRUE(sdk_test::alerts().tapButton(L("IDS_CTX_MENU_COPY_URL")));
  sdk_test::advance(0.5);
  EXPECT_EQ(sdk::Pasteboard::general().string(), "http://b.example/page");

  Press(Element(48, "http://b.example/", "", "http://b.example/i.png"));
  EXPECT_FALSE(Called("highlightFocusElement")) << "only a plain link is highlighted";
  ASSERT_TRUE(sdk_test::alerts().tapButton(L("IDS_CTX_MENU_OPEN_IMAGE")));
  sdk_test::advance(0.5);
  EXPECT_TRUE(Called("load http://b.example/i.png 1")) << "in the same tab, as a link";

  Press(Element(32, "", "", "http://b.example/i.png"));
  ASSERT_TRUE(sdk_test::alerts().tapButton(L("IDS_CTX_MENU_SAVE_IMAGE")));
  sdk_test::advance(0.5);
  EXPECT_THAT(gSavedImages, ElementsAre("http://b.example/i.png"));

  Press(Element(64, "", "abc"));
  ASSERT_TRUE(sdk_test::alerts().tapButton(L("IDS_CTX_MENU_CUT")));
  sdk_test::advance(0.5);
  EXPECT_EQ(sdk::Pasteboard::general().string(), "abc");
  EXPECT_TRUE(Called("fill ")) << "the field is emptied";

  // Paste uses the "abc" that Cut put on the pasteboard just above, so the two presses have to
  // stay in this order.
  Press(Element(64, "", "abc"));
  ASSERT_TRUE(sdk_test::alerts().tapButton(L("IDS_CTX_MENU_PASTE")));
  sdk_test::advance(0.5);
  EXPECT_TRUE(Called("fill abc"));

  // Cancel runs nothing and lets the element go.
  sdk::Pasteboard::general().setString("kept");
  // The value "xyz" differs from the pasteboard's "kept", so an accidental Copy or Cut would
  // change the pasteboard; Cut would also record an empty fill.
  Press(Element(64, "", "xyz"));
  CloseSheet();
  EXPECT_EQ(sdk::Pasteboard::general().string(), "kept");
  EXPECT_TRUE(Called("resetFocusElement"));
  EXPECT_FALSE(Called("fill "));
}

TEST_F(BrowserPopupMenuTest, CopyOfASelectionTakesTheSelectedWordsAndSearchHandsThemOver) {
  Start();
  browser_->selection = "word";
  const auto& copy = menu_->items()[4];
  const auto& search = menu_->items()[8];
  browser_->setFocusElement(Element(kFocusElementOther, "", "placeholder"));
  // The selection's menu reads the selected words before it shows; its items read them then.
  host_->showContextMenu();
  EXPECT_FALSE(menu_->contextMenuVisible()) << "shown before the page answered";
  sdk_test::runUntilIdle();
  EXPECT_TRUE(menu_->contextMenuVisible());
  EXPECT_TRUE(copy->canPerformAction("copy:", menu_->asSender()));
  copy->performActionWithObject(menu_->asSender());
  EXPECT_EQ(sdk::Pasteboard::general().string(), "word") << "not the element's placeholder";

  ASSERT_TRUE(search->canPerformAction("performSearch:", menu_->asSender()));
  delegate_->calls.clear();
  search->performActionWithObject(menu_->asSender());
  EXPECT_TRUE(Called("cancelTextSelection"));
  EXPECT_THAT(delegate_->calls, Contains("selectedSearch word"));

  // Sent by another sender (the edit menu), the items still find their menu; the shared
  // item, with no menu, finds nothing.
  int tag = 0;
  EXPECT_TRUE(copy->canPerformAction("copy:", &tag));
  for (const char* action : {"copy:", "performSearch:", "performCopyURL:", "paste:"})
    EXPECT_FALSE(PopupMenuAction::shared()->canPerformAction(action, &tag)) << action;
  EXPECT_EQ(PopupMenuAction::shared()->targetForAction("copy:", &tag), nullptr);
}

// The host answers the responder chain through its menu: an enabled built-in action's
// target is its item; others go on up the chain.
TEST_F(BrowserPopupMenuTest, TheHostRoutesEditActionsToTheItems) {
  Start();
  int sender = 0;
  const auto& copy = menu_->items()[4];
  struct Case {
    const char* name;
    std::shared_ptr<FocusElement> element;
    const char* copied;  // null: Copy cannot be performed
  };
  // Copy needs both a kind that holds text and a value: the empty field fails on the value, the
  // link, although it has the value "B", on the kind, and without an element there is nothing to
  // copy from.
  const Case cases[] = {
      {"field", Element(2048, "", "typed"), "typed"},
      {"empty field", Element(2048, "", ""), nullptr},
      {"link", Element(16, "http://b.example/", "B"), nullptr},
      {"none", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    browser_->setFocusElement(c.element);
    // Reset in each round, so a row where Copy is refused can check that the pasteboard was left
    // alone.
    sdk::Pasteboard::general().setString("kept");
    EXPECT_EQ(host_->canPerformAction("copy:", &sender), c.copied != nullptr);
    sdk::Responder* target = host_->targetForAction("copy:", &sender);
    EXPECT_EQ(target, c.copied ? copy.get() : nullptr);
    if (target) {
      EXPECT_TRUE(target->performAction("copy:", &sender));
    }
    EXPECT_EQ(sdk::Pasteboard::general().string(), c.copied ? c.copied : "kept");
  }
  EXPECT_EQ(host_->targetForAction("selectAll:", &sender), nullptr) << "no item and nobody above";

  // An item with a foreign target is enabled exactly when that target says so, asked
  // with the menu as sender.
  auto other = std::make_shared<ForeignTarget>();
  auto item = PopupMenuAction::itemWithTitle("Other", other, "performOther:");
  menu_->addItemOnTop(item);
  EXPECT_FALSE(host_->canPerformAction("performOther:", &sender));
  // The host was asked with the address of a local, yet the target saw the menu: the sender is
  // replaced on the way, so a foreign target can get back to the menu with fromSender.
  EXPECT_EQ(other->lastSender, menu_->asSender());
  other->enabled = true;
  EXPECT_TRUE(item->canPerformAction("performOther:", menu_->asSender()));
  // The foreign target itself comes back, not the item that names it; for built-in items the two
  // are the same object.
  EXPECT_EQ(host_->targetForAction("performOther:", &sender), other.get());
  item->performActionWithObject(menu_->asSender());
  EXPECT_THAT(other->performed, ElementsAre("performOther:"));
  EXPECT_EQ(other->lastSender, menu_->asSender());
  EXPECT_EQ(BrowserPopupMenu::fromSender(other->lastSender), menu_.get());
  EXPECT_EQ(BrowserPopupMenu::fromSender(&sender), nullptr);
  // The item holds its target weakly, so dropping this last strong reference destroys the target.
  other.reset();
  EXPECT_FALSE(item->canPerformAction("performOther:", menu_->asSender())) << "the target is gone";
}

// A text selection shows the edit menu at the selection with the Search entry, and no
// sheet; the edit menu's Copy and Search act on the selected words.
TEST_F(BrowserPopupMenuTest, ATextSelectionShowsTheEditMenuWithSearch) {
  Start();
  // The edit menu's actions look for a target from the first responder upwards, so one inside the
  // page is needed for Copy and Search to reach the host and its menu.
  auto selectionView = std::make_shared<SelectionView>();
  browser_->addSubview(selectionView);
  ASSERT_TRUE(selectionView->becomeFirstResponder());
  browser_->selection = "word";
  browser_->elementRect = sdk::CGRectMake(20, 200, 100, 20);
  Press(Element(kFocusElementOther, "", "placeholder"));
  EXPECT_FALSE(sdk_test::alerts()) << "no sheet for a selection";
  ASSERT_TRUE(sdk_test::menu());
  EXPECT_TRUE(menu_->contextMenuVisible());
  EXPECT_EQ(sdk_test::menu().titles(), (std::vector<std::string>{"Copy", L("IDS_CTX_MENU_SEARCH")}));
  const sdk::CGRect frame = sdk::MenuController::sharedMenuController().menuFrame();
  // The selection's top is at y 200, so a menu whose bottom edge is above 201 sits over it, with
  // one point of slack.
  EXPECT_LT(sdk::CGRectGetMaxY(frame), 200 + 1) << "over the selection";

  // The entries act on the element before the hidden menu lets it go.
  ASSERT_TRUE(sdk_test::menu().tapItem("Copy"));
  sdk_test::advance(0.5);
  EXPECT_EQ(sdk::Pasteboard::general().string(), "word");
  EXPECT_FALSE(menu_->contextMenuVisible()) << "the edit menu hid itself";
  EXPECT_TRUE(Called("resetFocusElement"));
  EXPECT_EQ(browser_->focusElement(), nullptr);

  Press(Element(kFocusElementOther, "", "placeholder"));
  ASSERT_TRUE(sdk_test::menu().tapItem(L("IDS_CTX_MENU_SEARCH")));
  sdk_test::advance(0.5);
  EXPECT_THAT(delegate_->calls, Contains("selectedSearch word"));
  EXPECT_TRUE(Called("resetFocusElement"));

  // The browser view hides the menu it asked for without letting the element go.
  Press(Element(kFocusElementOther, "", "placeholder"));
  ASSERT_TRUE(menu_->contextMenuVisible());
  host_->hideContextMenu();
  sdk_test::advance(0.5);
  EXPECT_FALSE(sdk_test::menu());
  EXPECT_FALSE(menu_->contextMenuVisible());
  EXPECT_FALSE(Called("resetFocusElement"));
}

// On the phone the page scrolls so that an element the sheet would cover ends 80 points
// above it; a chosen item first scrolls the page back.
TEST_F(BrowserPopupMenuTest, OnThePhoneThePageScrollsTheElementAboveTheSheetAndBack) {
  Start();
  ASSERT_EQ(host_->bounds().size.height, 568);
  browser_->scroll->setContentOffset({0, 100});
  // In the browser's coordinates, on screen 100 points above the host's bottom.
  browser_->elementRect = sdk::CGRectMake(10, 468, 100, 50);
  browser_->setFocusElement(Element(16, "http://b.example/", "B"));
  // Press() isn't used here because it advances the clock past the scroll, and this test has to
  // look at the moments before and midway.
  host_->longPressedElement(browser_->focusElement());
  sdk_test::runUntilIdle();
  ASSERT_NE(menu_->actionSheet(), nullptr);
  const double sheetHeight = menu_->actionSheet()->frame().size.height;
  // The element spans 468 to 518. A sheet taller than 100 has its top above 468 and so covers all
  // of it; one shorter than 438 leaves room above for the element's 50 points and the margin of
  // 80.
  ASSERT_GT(sheetHeight, 100);
  ASSERT_LT(sheetHeight, 568 - 80 - 50);
  EXPECT_FALSE(sdk_test::alerts()) << "the sheet waits for the scroll";
  // Two steps around the 0.2-second scroll: at 0.1 it is still running, at 0.3 it has ended and
  // the sheet may appear.
  sdk_test::advance(0.1);
  EXPECT_FALSE(sdk_test::alerts());
  sdk_test::advance(0.2);
  ASSERT_TRUE(sdk_test::alerts());
  EXPECT_EQ(menu_->originalContentOffset(), (sdk::CGPoint{0, 100}));
  // The element's bottom (518 on screen before) ends 80 points above the sheet's top.
  const double scrolled = browser_->scroll->contentOffset().y - 100;
  // With a sheet 200 high, for instance, the element's bottom must end at 568 - 200 - 80 = 288, so
  // the page moves by 518 - 288 = 230 and the offset goes from 100 to 330.
  EXPECT_DOUBLE_EQ(518 - scrolled, 568 - sheetHeight - 80);

  sdk::Pasteboard::general().setString("kept");
  ASSERT_TRUE(sdk_test::alerts().tapButton(L("IDS_CTX_MENU_COPY_URL")));
  sdk_test::advance(0.1);
  EXPECT_EQ(sdk::Pasteboard::general().string(), "kept") << "the page scrolls back first";
  sdk_test::advance(0.2);
  EXPECT_EQ(browser_->scroll->contentOffset(), (sdk::CGPoint{0, 100}));
  EXPECT_EQ(sdk::Pasteboard::general().string(), "http://b.example/");

  // An element in the visible part leaves the page where it is; one above it comes down
  // to 80 points below its top.
  browser_->elementRect = sdk::CGRectMake(10, 50, 100, 20);
  // This element starts at 50, nearer to the top than the 80-point margin, and the page still
  // stays put: the margin counts once a scroll is needed, not as a reason for one.
  Press(Element(16, "http://b.example/", "B"));
  EXPECT_EQ(browser_->scroll->contentOffset(), (sdk::CGPoint{0, 100}));
  CloseSheet();
  browser_->scroll->setContentOffset({0, 300});
  browser_->elementRect = sdk::CGRectMake(10, -100, 100, 20);  // 200 in the page
  Press(Element(16, "http://b.example/", "B"));
  // Offset 300 with the element at -100 puts it at 200 in the page; an offset of 120 shows it 80
  // points below the top. Cancelling then restores 300, so the way back doesn't depend on choosing
  // an item.
  EXPECT_EQ(browser_->scroll->contentOffset(), (sdk::CGPoint{0, 200 - 80}));
  CloseSheet();
  EXPECT_EQ(browser_->scroll->contentOffset(), (sdk::CGPoint{0, 300}));
}

// A rotation closes the sheet without running an item or letting the element go; the
// tablet shows the same sheet again afterwards, the phone nothing.
TEST_F(BrowserPopupMenuTest, ARotationClosesTheSheetAndTheTabletShowsItAgain) {
  for (auto idiom : {sdk::UserInterfaceIdiom::Phone, sdk::UserInterfaceIdiom::Pad}) {
    const bool tablet = idiom == sdk::UserInterfaceIdiom::Pad;
    SCOPED_TRACE(tablet ? "tablet" : "phone");
    // Each round has its own scene and host, while the services and delegate from SetUp serve both
    // rounds.
    Start(idiom);
    browser_->elementRect = sdk::CGRectMake(10, 500, 100, 50);
    sdk::Pasteboard::general().setString("kept");
    Press(Element(16, "http://b.example/", "B"));
    ASSERT_TRUE(sdk_test::alerts());
    if (tablet) {
      EXPECT_EQ(browser_->scroll->contentOffset(), (sdk::CGPoint{0, 0})) << "the tablet does not scroll";
    }
    // Held here so that the sheet shown after the rotation can be compared by identity, and so
    // that its address can't be reused by a new one in between.
    std::shared_ptr<sdk::ActionSheet> sheet = menu_->actionSheet();

    Notification::postNotification(ZARVO_kNotificationWillRotate, sdk::Value());
    EXPECT_FALSE(sdk_test::alerts());
    EXPECT_TRUE(menu_->rotating());
    Notification::postNotification(ZARVO_kNotificationDidRotate, sdk::Value());
    sdk_test::advance(0.5);
    EXPECT_EQ(sdk::Pasteboard::general().string(), "kept") << "nothing ran";
    EXPECT_FALSE(Called("resetFocusElement"));
    if (tablet) {
      ASSERT_TRUE(sdk_test::alerts());
      EXPECT_EQ(sdk_test::alerts().sheet(), sheet.get()) << "the same sheet";
      CloseSheet();
    } else {
      EXPECT_FALSE(sdk_test::alerts());
    }
    // Same order as TearDown, plus the menu and browser, whose references would otherwise keep the
    // first round's objects alive until Start replaces them. After the last round TearDown finds
    // no host and skips the shutdown.
    host_->shutdown();
    host_.reset();
    menu_.reset();
    browser_.reset();
    sdk_test::runUntilIdle();
    scene_.reset();
  }
}

// Add search engine: a prompt holding the page's title; OK only with a name; OK hands the
// name and the form's templates to the search-engine provider.
TEST_F(BrowserPopupMenuTest, AddSearchEngineAsksForANameAndHandsTheFormOver) {
  Start();
  // The page's title is the suggested name.
  browser_->delegateDidStartLoading(U("http://a.example/"), kPageLoadReasonLink);
  browser_->delegateDidAddToHistory(U("http://a.example/"), "Finder", 0);
  browser_->delegateDidFinishLoading(true, std::nullopt);
  // The form's URL is what makes the search-engine item appear for this kind of field; the query
  // template is passed on as it stands, with its %s unfilled.
  auto field = Element(2048, "http://a.example/search", "abc");
  field->setQuery("q=%s");
  Press(field);
  ASSERT_TRUE(sdk_test::alerts().tapButton(L("IDS_CTX_MENU_ADD_SEARCH_ENGINE")));
  sdk_test::advance(0.5);
  const auto& item = menu_->items()[7];
  std::shared_ptr<sdk::AlertView> prompt = item->searchEnginePrompt();
  ASSERT_NE(prompt, nullptr);
  ASSERT_TRUE(prompt->isVisible());
  EXPECT_EQ(prompt->title(), L("IDS_CTX_MENU_ADD_SEARCH_ENGINE"));
  sdk::TextField* name = prompt->textFieldAtIndex(0);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), "Finder");
  EXPECT_TRUE(item->alertViewShouldEnableFirstOtherButton(prompt.get()));
  name->setText("");
  EXPECT_FALSE(item->alertViewShouldEnableFirstOtherButton(prompt.get())) << "no name, no OK";
  // Index 1 is OK, sent straight to the item as if the disabled button had been tapped. The item
  // refuses the empty name by itself, so nothing is added and the prompt stays open for the next
  // step.
  item->alertViewClickedButtonAtIndex(prompt.get(), 1);
  EXPECT_TRUE(services_->searchEngines.empty());

  name->setText("My engine");
  ASSERT_TRUE(sdk_test::alerts().tapButton(L("IDS_OK_BUTTON")));
  sdk_test::advance(0.5);
  EXPECT_THAT(services_->searchEngines, ElementsAre("My engine http://a.example/search q=%s"));
  EXPECT_FALSE(prompt->isVisible());

  // Cancel adds nothing.
  Press(field);
  ASSERT_TRUE(sdk_test::alerts().tapButton(L("IDS_CTX_MENU_ADD_SEARCH_ENGINE")));
  sdk_test::advance(0.5);
  ASSERT_TRUE(sdk_test::alerts().tapButton(L("IDS_CANCEL_BUTTON")));
  sdk_test::advance(0.5);
  EXPECT_EQ(services_->searchEngines.size(), 1u);
}

}  // namespace
