// Clavo: the form records and their JSON, page addresses the page script writes, and
// filling, checking and storing logins against the bundle's program on the real runtime,
// through a web view whose page answers the login-form functions.
#include "browser/clavo/clavo.h"

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "bindings/vm_entry.h"
#include "runtime/core/nvx_status.h"
#include "runtime/host/pellix_runtime.h"
#include "runtime/io/testing/nvx_test_home.h"
#include "runtime/natives/nvx_native_dispatch.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/security/keychain.h"
#include "sdk/uikit/testing/fake_web_engine.h"
#include "sdk/uikit/web_view.h"

namespace {

using zarvo::Clavo;
using zarvo::ZVClavoLoginForm;

sdk::URL U(const std::string& text) { return sdk::URL::URLWithString(text); }

TEST(ClavoTest, PageAddressesKeepTheirFirstHashAndEscapeTheRest) {
  const struct {
    const char* text;
    const char* url;  // null: no URL
  } rows[] = {
      {"http://a.example/p?q=1#top", "http://a.example/p?q=1#top"},
      {"http://a.example/a b/\xC3\xA9", "http://a.example/a%20b/%C3%A9"},
      {"http://a.example/p%20q", "http://a.example/p%20q"},  // escapes stay single
      {"http://a.example/p#a#b|c", "http://a.example/p#a%23b%7Cc"},
      {"http://a.example/p#", "http://a.example/p#"},
      {"http://a.example/p#x y%41", "http://a.example/p#x%20y%41"},
      {"http://a.example/a|b", nullptr},  // a bar outside the fragment is no URL
      {"", nullptr},
  };
  for (const auto& row : rows) {
    sdk::URL url = Clavo::parseJavaScriptURL(std::string(row.text));
    if (!row.url) {
      EXPECT_TRUE(url.isNull()) << row.text;
      continue;
    }
    EXPECT_EQ(url.absoluteString(), row.url) << row.text;
  }
  EXPECT_TRUE(Clavo::parseJavaScriptURL(std::nullopt).isNull());
  EXPECT_EQ(Clavo::escapeJavaScriptURLFragment("no fragment |"), "no fragment |");
}

TEST(ClavoTest, RecordsReadTheirKnownStringMembersInAnyOrder) {
  std::string full =
      R"({"password":"pw","pageURL":"https://a.example/login#x#y","extra":1,"formId":"f","formName":"n",)"
      R"("userNameFieldName":"user","passwordFieldName":"pass","actionURL":"https://a.example/post","userName":"u"})";
  std::shared_ptr<ZVClavoLoginForm> form = Clavo::parseClavoFormJson(full);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->formId, "f");
  EXPECT_EQ(form->formName, "n");
  EXPECT_EQ(form->userNameFieldName, "user");
  EXPECT_EQ(form->passwordFieldName, "pass");
  EXPECT_EQ(form->actionURL.absoluteString(), "https://a.example/post");
  EXPECT_EQ(form->pageURL().absoluteString(), "https://a.example/login#x%23y");
  EXPECT_EQ(form->realm(), "https://a.example");
  EXPECT_EQ(form->origin(), "https://a.example/");
  EXPECT_EQ(form->userName, "u");
  EXPECT_EQ(form->password, "pw");
  EXPECT_EQ(Clavo::jsonSerializeClavoForm(*form),
            R"({"formId":"f","formName":"n","userNameFieldName":"user","passwordFieldName":"pass",)"
            R"("actionURL":"https://a.example/post","pageURL":"https://a.example/login#x%23y","userName":"u",)"
            R"("password":"pw"})");

  // Keys in another case and values that are not strings are skipped; a later duplicate
  // wins; a document that is no object gives a record of nothing.
  form = Clavo::parseClavoFormJson(R"({"FormId":"x","formName":7,"userName":"a","userName":"b","password":null})");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->formId, std::nullopt);
  EXPECT_EQ(form->formName, std::nullopt);
  EXPECT_EQ(form->userName, "b");
  EXPECT_EQ(form->password, std::nullopt);
  std::shared_ptr<ZVClavoLoginForm> empty = Clavo::parseClavoFormJson("[1,2]");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(Clavo::jsonSerializeClavoForm(*empty),
            R"({"formId":"","formName":"","userNameFieldName":"","passwordFieldName":"","actionURL":"",)"
            R"("pageURL":"","userName":"","password":""})");
  for (const char* bad : {"", "{", "not json", "{\"a\":}"})
    EXPECT_EQ(Clavo::parseClavoFormJson(std::string(bad)), nullptr) << bad;
  EXPECT_EQ(Clavo::parseClavoFormJson(std::nullopt), nullptr);
}

TEST(ClavoWithoutProgram, AFailingStoreIsNoLoginStored) {
  nvx_test::LogCapture log;
  ZVClavoLoginForm form;
  form.setPageURL(U("https://a.example/"));
  form.userName = "kept?";
  form.password = "kept?";
  EXPECT_FALSE(Clavo::fillFormFromStorage(&form));
  EXPECT_EQ(form.userName, std::nullopt);
  EXPECT_EQ(form.password, std::nullopt);
  EXPECT_TRUE(log.Has({"Clavo", "password store failed"}));
  EXPECT_EQ(Clavo::credentialsForURL(U("https://a.example/")), std::nullopt);
}

// The bundle's program on the real runtime, and a web view whose page answers the
// login-form functions from `forms` (JSON records by index) and `submitted`.
class ClavoProgramTest : public nvx_test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    sdk::Keychain::resetShared();
    sdk::UserDefaults::resetStandard();
    NvxNatives_install();
    std::filesystem::copy_file(ZARVO_BUNDLE_DIR "/ui.dat", bundle() + "/ui.dat");
    ASSERT_EQ(PellixRuntime::setup(), NVX_OK);
    sdk_test::FakeWebEngine::install();
    webView_ = std::make_shared<sdk::WebView>();
    engine_ = sdk_test::FakeWebEngine::of(webView_.get());
    ASSERT_NE(engine_, nullptr);
    // The tab browser keeps the submitted form among its page facts.
    webView_->setPageFactScripts({Clavo::kSubmittedFormScript});
    engine_->setScriptHandler([this](const std::string& script) -> std::optional<std::string> {
      if (script == "__zarvo.clavo.findForms()") return count_;
      if (script == "__zarvo.clavo.getSubmittedForm()") return submitted_;
      int index = -1;
      if (sscanf(script.c_str(), "__zarvo.clavo.getForm(%d)", &index) == 1) return forms_[index];
      char rest[2];
      if (sscanf(script.c_str(), "__zarvo.clavo.fillForm(%d, %1s", &index, rest) == 2) {
        size_t open = script.find(", ");
        filled_[index] = script.substr(open + 2, script.size() - open - 3);
      }
      return std::nullopt;
    });
  }
  void TearDown() override {
    webView_.reset();
    sdk_test::FakeWebEngine::remove();
    PellixRuntime::shutdown();
    sdk::RunLoop::main().runUntilIdle();
    NvxNativeInterface_install(nullptr);
    sdk::UserDefaults::resetStandard();
    sdk::Keychain::resetShared();
    TempHomeTest::TearDown();
  }

  static std::string Record(const std::string& page, const std::string& action, const std::string& user,
                            const std::string& password) {
    return R"({"formId":"login","formName":"","userNameFieldName":"user","passwordFieldName":"pass","actionURL":")" +
           action + R"(","pageURL":")" + page + R"(","userName":")" + user + R"(","password":")" + password + "\"}";
  }
  // The page records a submitted form; the web view reads it at the page's next event.
  void Submit(const std::string& page, const std::string& user, const std::string& password) {
    submitted_ = Record(page, page + "/post", user, password);
    webView_->updatePageFacts();
    sdk::RunLoop::main().runUntilIdle();
  }
  void Save(const std::string& page, const std::string& user, const std::string& password, bool save = true) {
    Clavo::storeFormData(Record(page, page + "/post", user, password), save, U(page + "/login"));
  }
  // The logins filled into the page committed at `page` whose forms are `forms`.
  std::map<int, std::string> Fill(const std::string& page, std::vector<std::string> forms) {
    forms_ = std::move(forms);
    count_ = std::to_string(forms_.size());
    filled_.clear();
    Clavo::getFormEntriesFromStorageAndFill(webView_.get(), U(page));
    EXPECT_TRUE(filled_.empty()) << "filled before the page answered";
    sdk::RunLoop::main().runUntilIdle();
    return filled_;
  }

  std::shared_ptr<sdk::WebView> webView_;
  sdk_test::FakeWebEngine* engine_ = nullptr;
  std::string count_ = "0";
  std::vector<std::string> forms_;
  std::string submitted_;
  std::map<int, std::string> filled_;
};

TEST_F(ClavoProgramTest, SavedLoginsFillTheirFormsOnlyOnTheirOwnSite) {
  Save("https://a.example", "alice", "secret");
  std::map<int, std::string> filled =
      Fill("https://a.example/login", {Record("https://a.example/login", "https://b.example/post", "", ""),
                                       Record("https://a.example/login", "https://a.example/post", "", "")});
  ASSERT_EQ(filled.size(), 1u) << "a form that posts to another site is not filled";
  std::shared_ptr<ZVClavoLoginForm> form = Clavo::parseClavoFormJson(filled[1]);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->userName, "alice");
  EXPECT_EQ(form->password, "secret");

  // The same page over http, and a page of another site that claims to be the first.
  EXPECT_TRUE(
      Fill("http://a.example/login", {Record("http://a.example/login", "http://a.example/post", "", "")}).empty());
  EXPECT_TRUE(
      Fill("https://evil.example/login", {Record("https://a.example/login", "https://a.example/post", "", ""),
                                          Record("https://a.example/login", "https://evil.example/post", "", "")})
          .empty());

  // A count that is no number is none; no page, no evaluation at all.
  forms_ = {Record("https://a.example/login", "https://a.example/post", "", "")};
  count_ = "1abc";
  filled_.clear();
  Clavo::getFormEntriesFromStorageAndFill(webView_.get(), U("https://a.example/login"));
  sdk::RunLoop::main().runUntilIdle();
  EXPECT_TRUE(filled_.empty());
  size_t evaluated = engine_->evaluatedScripts().size();
  Clavo::getFormEntriesFromStorageAndFill(webView_.get(), U("about:blank"));
  sdk::RunLoop::main().runUntilIdle();
  EXPECT_EQ(engine_->evaluatedScripts().size(), evaluated);

  VMEntry::nativeui_api_clearSavedPasswords();
  EXPECT_TRUE(
      Fill("https://a.example/login", {Record("https://a.example/login", "https://a.example/post", "", "")}).empty());
}

TEST_F(ClavoProgramTest, WhichSubmittedLoginsAreOfferedForSaving) {
  const std::string page = "https://a.example";
  const sdk::URL committed = U(page + "/login");
  EXPECT_FALSE(Clavo::checkCredentials(webView_.get(), committed)) << "nothing submitted";
  Submit(page, "", "");
  EXPECT_FALSE(Clavo::checkCredentials(webView_.get(), committed)) << "nothing typed";
  Submit(page, "alice", "secret");
  EXPECT_TRUE(Clavo::checkCredentials(webView_.get(), committed)) << "new";

  Save(page, "alice", "secret");
  EXPECT_FALSE(Clavo::checkCredentials(webView_.get(), committed)) << "stored as it is";
  Submit(page, "bob", "secret");
  EXPECT_TRUE(Clavo::checkCredentials(webView_.get(), committed)) << "same password, another user";
  Submit(page, "alice", "changed");
  EXPECT_TRUE(Clavo::checkCredentials(webView_.get(), committed));

  // Never saved for this form: not even new logins are offered, nor one with a user name
  // but no password (the store is asked all the same).
  Save(page, "alice", "secret", false);
  Submit(page, "carol", "new");
  EXPECT_FALSE(Clavo::checkCredentials(webView_.get(), committed));
  Submit(page, "carol", "");
  EXPECT_FALSE(Clavo::checkCredentials(webView_.get(), committed));
  EXPECT_TRUE(Clavo::checkCredentials(webView_.get(), U("https://other.example/login")))
      << "the mark belongs to its site";

  // A page whose record claims another site is judged as the page it is (the site that
  // claim would find has no mark).
  submitted_ = Record("https://other.example/login", page + "/post", "carol", "new");
  EXPECT_FALSE(Clavo::checkCredentials(webView_.get(), committed));
}

TEST_F(ClavoProgramTest, HTTPAuthenticationLogins) {
  const std::string url = "https://a.example/private/";
  EXPECT_EQ(Clavo::credentialsForURL(U(url)), std::nullopt);
  VMEntry::nativeui_api_passwordStorageSaveEntry(Clavo::kHTTPAuthentication, url, url, url, std::nullopt, std::nullopt,
                                                 "alice", std::nullopt, "secret", true);
  std::optional<sdk::URLCredential> credential = Clavo::credentialsForURL(U(url));
  ASSERT_TRUE(credential.has_value());
  EXPECT_EQ(credential->user(), "alice");
  EXPECT_EQ(credential->password(), "secret");
  EXPECT_EQ(credential->persistence(), sdk::kURLCredentialPersistenceForSession);
  EXPECT_EQ(Clavo::credentialsForURL(U("http://a.example/private/")), std::nullopt);
  // A web-form login of the same texts is another kind.
  EXPECT_EQ(VMEntry::nativeui_api_passwordStorageGetEntry(Clavo::kWebFormLogin, url, url, url, std::nullopt,
                                                          std::nullopt, std::nullopt, true),
            std::nullopt);
}

}  // namespace
