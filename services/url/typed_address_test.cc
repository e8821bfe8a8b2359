#include "services/url/typed_address.h"

#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "services/url/url_zarvo.h"

namespace zarvo {
namespace {

using Kind = AddressKind;
using Refusal = AddressRefusal;

std::string Text(const sdk::URL& url) { return url.isNull() ? "(null)" : url.absoluteString(); }

// Saved pages lie under "/saved/"; another application opens "mailto" addresses.
AddressContext Context(bool searchEngine) {
  AddressContext context;
  context.searchEngine = searchEngine;
  context.isSavedPage = [](const sdk::URL& url) { return url.path().value_or("").rfind("/saved/", 0) == 0; };
  context.otherApplicationOpens = [](const sdk::URL& url) {
    return url.scheme() == std::optional<std::string>("mailto");
  };
  return context;
}

struct Case {
  const char* text;
  Kind kind;
  const char* url;  // "(null)" for none
  Refusal refusal = Refusal::kNone;
  const char* names = "";
};

void Check(const Case& c, const TypedAddress& answer, const std::string& label) {
  EXPECT_EQ(answer.kind, c.kind) << label;
  EXPECT_EQ(Text(answer.url), c.url) << label;
  EXPECT_EQ(answer.refusal, c.refusal) << label;
  EXPECT_EQ(answer.refused(), c.refusal != Refusal::kNone) << label;
  EXPECT_EQ(answer.refusalNames, c.names) << label;
}

// What stays the same whether or not a search engine is there.
TEST(AddressOfTypedTextTest, AddressesSearchesAndRefusalsWithOrWithoutAnEngine) {
  const Case cases[] = {
      {"example.com/a", Kind::kAddress, "http://example.com/a"},
      {" \t example.com/a \n", Kind::kAddress, "http://example.com/a"},
      {"https://xn--bcher-kva.de/", Kind::kAddress, "https://xn--bcher-kva.de/"},
      {"two words", Kind::kSearch, "(null)"},
      {"word", Kind::kSearch, "(null)"},
      {"tel:", Kind::kSearch, "(null)"},
      {"", Kind::kSearch, "(null)"},
      // The browser's pages a person opens by name open as typed.
      {"zarvo:about", Kind::kOwn, "zarvo:about"},
      {"zarvo:varkhttp", Kind::kOwn, "zarvo:varkhttp"},
      {"Zarvo:About", Kind::kOwn, "zarvo:About", Refusal::kScheme, "Zarvo:About"},
      // Other addresses of its own schemes come from inside the browser: typed, they are
      // refused as any scheme nothing opens is.
      {"zarvo-error:x", Kind::kOwn, "zarvo-error:x", Refusal::kScheme, "zarvo-error:x"},
      {"zarvo:x", Kind::kOwn, "zarvo:x", Refusal::kScheme, "zarvo:x"},
      {"nuvex:x", Kind::kInternal, "nuvex:x", Refusal::kScheme, "nuvex:x"},
      {"NUVEX:/view/1", Kind::kInternal, "nuvex:/view/1", Refusal::kScheme, "NUVEX:/view/1"},
      {"xn--a.com", Kind::kAddress, "http://xn--a.com", Refusal::kHostName, "xn--a.com"},
      {"HTTP://www.xn--bcher-kva9.de/x", Kind::kAddress, "http://www.xn--bcher-kva9.de/x", Refusal::kHostName,
       "www.xn--bcher-kva9.de"},
      {"example.com/%00", Kind::kAddress, "http://example.com/%00", Refusal::kNullCharacter},
      {"http:///a", Kind::kAddress, "http:///a", Refusal::kNoHost, "http:///a"},
      {"foo:bar", Kind::kAddress, "foo:bar", Refusal::kScheme, "foo:bar"},
      {"tel:123", Kind::kAddress, "tel:123", Refusal::kScheme, "tel:123"},
      {"mailto:a@example.com", Kind::kAddress, "mailto:a@example.com"},
      {"MailTo:a@example.com", Kind::kAddress, "mailto:a@example.com"},
  };
  for (bool engine : {false, true})
    for (const Case& c : cases)
      Check(c, AddressOfTypedText(c.text, Context(engine)),
            std::string("\"") + c.text + "\" engine " + (engine ? "yes" : "no"));
}

// Local files, scripts and the start page are searched for when an engine is there;
// without one they are what they are, and the files and scripts are refused.
TEST(AddressOfTypedTextTest, FilesScriptsAndTheStartPageAreSearchedForOnlyWithAnEngine) {
  const Case withEngine[] = {
      {"file:///etc/passwd", Kind::kSearch, "(null)"}, {"file:///saved/page.mht", Kind::kSearch, "(null)"},
      {"file:///a%00", Kind::kSearch, "(null)"},       {"javascript:alert(1)", Kind::kSearch, "(null)"},
      {"zarvo:startpage", Kind::kSearch, "(null)"},
  };
  for (const Case& c : withEngine) Check(c, AddressOfTypedText(c.text, Context(true)), c.text);

  const Case withoutEngine[] = {
      {"file:///etc/passwd", Kind::kLocalFile, "file:///etc/passwd", Refusal::kLocalFile},
      {"file:///saved/page.mht", Kind::kSavedPage, "file:///saved/page.mht"},
      // The null character is the reason; the kind still says a local file.
      {"file:///a%00", Kind::kLocalFile, "file:///a%00", Refusal::kNullCharacter},
      {"javascript:alert(1)", Kind::kScript, "javascript:alert(1)", Refusal::kScript},
      {"zarvo:startpage", Kind::kInternal, "zarvo:startpage"},
  };
  for (const Case& c : withoutEngine) Check(c, AddressOfTypedText(c.text, Context(false)), c.text);
}

// A scheme's letter case changes nothing: the answer for each text is the answer for its
// form with the scheme in lower case, engine or not.
TEST(AddressOfTypedTextTest, TheLetterCaseOfASchemeGivesNoOtherAnswer) {
  const std::pair<const char*, const char*> pairs[] = {
      {"JaVaScRiPt:alert(1)", "javascript:alert(1)"},
      {"FILE:///etc/passwd", "file:///etc/passwd"},
      {"File:///saved/page.mht", "file:///saved/page.mht"},
      {"ZARVO:startpage?news", "zarvo:startpage?news"},
      {"ZARVO:about", "zarvo:about"},
      {"Zarvo-Error:x", "zarvo-error:x"},
      {"Nuvex:x", "nuvex:x"},
      {"HTTPS://Example.com/a", "https://Example.com/a"},
      {"Foo:bar", "foo:bar"},
  };
  for (bool engine : {false, true}) {
    for (const auto& [mixed, lower] : pairs) {
      SCOPED_TRACE(std::string(mixed) + (engine ? " engine yes" : " engine no"));
      TypedAddress a = AddressOfTypedText(mixed, Context(engine));
      TypedAddress b = AddressOfTypedText(lower, Context(engine));
      EXPECT_EQ(a.kind, b.kind);
      EXPECT_EQ(Text(a.url), Text(b.url));
      EXPECT_EQ(a.refusal, b.refusal);
    }
  }
}

// Addresses given as typed, not made from text: never a search, and judged with the
// schemes in lower case.
TEST(AddressOfURLTest, AnAddressGivenAsTypedIsJudgedWithItsSchemeInLowerCase) {
  const Case cases[] = {
      {"http://example.com/a", Kind::kAddress, "http://example.com/a"},
      {"//example.com/a", Kind::kAddress, "//example.com/a"},
      {"FILE:///etc/passwd", Kind::kLocalFile, "file:///etc/passwd", Refusal::kLocalFile},
      {"file:///saved/page.mht", Kind::kSavedPage, "file:///saved/page.mht"},
      {"javascript:alert(1)", Kind::kScript, "javascript:alert(1)", Refusal::kScript},
      {"zarvo:startpage?news", Kind::kInternal, "zarvo:startpage?news"},
      {"zarvo:about#top", Kind::kOwn, "zarvo:about#top"},
      {"zarvo://downloadres?aGk=", Kind::kOwn, "zarvo://downloadres?aGk=", Refusal::kScheme,
       "zarvo://downloadres?aGk="},
      {"Zarvo-Error:x", Kind::kOwn, "zarvo-error:x", Refusal::kScheme, "Zarvo-Error:x"},
      {"NUVEX:/view/1", Kind::kInternal, "nuvex:/view/1", Refusal::kScheme, "NUVEX:/view/1"},
      {"ftp://xn--a.com/", Kind::kAddress, "ftp://xn--a.com/", Refusal::kHostName, "xn--a.com"},
      {"http://exa%00mple.com/", Kind::kAddress, "http://exa%00mple.com/", Refusal::kNullCharacter},
      {"https:x", Kind::kAddress, "https:x", Refusal::kNoHost, "https:x"},
      {"data:text/html,hello", Kind::kAddress, "data:text/html,hello", Refusal::kScheme, "data:text/html,hello"},
      // A dotted host read as a scheme is no scheme anything opens.
      {"a.com:8080/x", Kind::kAddress, "a.com:8080/x", Refusal::kScheme, "a.com:8080/x"},
  };
  for (bool engine : {false, true})
    for (const Case& c : cases) Check(c, AddressOfURL(sdk::URL::URLWithString(c.text), Context(engine)), c.text);

  Check({"", Kind::kAddress, "(null)"}, AddressOfURL(sdk::URL(), Context(false)), "the null URL");
  // Without the context's questions no file is a saved page and no other application
  // opens anything.
  Check({"", Kind::kLocalFile, "file:///saved/page.mht", Refusal::kLocalFile},
        AddressOfURL(sdk::URL::URLWithString("file:///saved/page.mht"), AddressContext()), "no saved pages");
  Check({"", Kind::kAddress, "mailto:a@example.com", Refusal::kScheme, "mailto:a@example.com"},
        AddressOfURL(sdk::URL::URLWithString("mailto:a@example.com"), AddressContext()), "no other application");
}

// What travels with an address (a form's body) stays with it when its scheme is lowered.
TEST(AddressOfURLTest, ALoweredSchemeKeepsWhatTheAddressCarries) {
  sdk::URL url = sdk::URL::URLWithString("HTTP://example.com/form");
  setPostData(url, std::string("a=1"));
  TypedAddress answer = AddressOfURL(url, AddressContext());
  EXPECT_EQ(Text(answer.url), "http://example.com/form");
  EXPECT_EQ(postData(answer.url), std::optional<std::string>("a=1"));
}

// Another application's address opens only when it is a web address; everything else is
// refused with the reason a person typing it would be told.
TEST(AddressHandedOverTest, OnlyWebAddressesOpenAndEveryOtherIsRefusedWithItsReason) {
  const Case cases[] = {
      {"http://example.com/a?b=1", Kind::kAddress, "http://example.com/a?b=1"},
      {"HTTPS://Example.com/", Kind::kAddress, "https://Example.com/"},
      {"ftp://files.example.com/a", Kind::kAddress, "ftp://files.example.com/a"},
      {"http://xn--zz/", Kind::kAddress, "http://xn--zz/", Refusal::kHostName, "xn--zz"},
      {"http://exa%00mple.com/", Kind::kAddress, "http://exa%00mple.com/", Refusal::kNullCharacter},
      {"http:///no-host", Kind::kAddress, "http:///no-host", Refusal::kNoHost, "http:///no-host"},
      {"file:///etc/passwd", Kind::kLocalFile, "file:///etc/passwd", Refusal::kLocalFile},
      // Another application's file is never one of the saved pages.
      {"file:///saved/page.mht", Kind::kLocalFile, "file:///saved/page.mht", Refusal::kLocalFile},
      {"JavaScript:alert(1)", Kind::kScript, "javascript:alert(1)", Refusal::kScript},
      // The browser's own pages, even those a person may type, are not another
      // application's to open.
      {"zarvo:about", Kind::kOwn, "zarvo:about", Refusal::kScheme, "zarvo:about"},
      {"zarvo:startpage?news", Kind::kInternal, "zarvo:startpage?news", Refusal::kScheme, "zarvo:startpage?news"},
      {"nuvex:x", Kind::kInternal, "nuvex:x", Refusal::kScheme, "nuvex:x"},
      {"mailto:a@example.com", Kind::kAddress, "mailto:a@example.com", Refusal::kScheme, "mailto:a@example.com"},
      {"example.com", Kind::kAddress, "example.com", Refusal::kScheme, "example.com"},
  };
  for (const Case& c : cases) Check(c, AddressHandedOver(c.text), c.text);
  Check({"", Kind::kAddress, "(null)", Refusal::kScheme, "not a url"}, AddressHandedOver("not a url"), "no URL");
}

TEST(AddressRefusalKeyTest, EveryRefusalHasItsMessageAndNoneHasNone) {
  EXPECT_EQ(AddressRefusalKey(Refusal::kNone), nullptr);
  EXPECT_STREQ(AddressRefusalKey(Refusal::kScript), "IDS_ADDRESS_SCRIPT_REFUSED");
  EXPECT_STREQ(AddressRefusalKey(Refusal::kLocalFile), "IDS_ADDRESS_FILE_REFUSED");
  EXPECT_STREQ(AddressRefusalKey(Refusal::kNullCharacter), "IDS_ADDRESS_NULL_REFUSED");
  EXPECT_STREQ(AddressRefusalKey(Refusal::kHostName), "IDS_ADDRESS_HOST_REFUSED");
  EXPECT_STREQ(AddressRefusalKey(Refusal::kNoHost), "IDS_ADDRESS_NO_HOST_REFUSED");
  EXPECT_STREQ(AddressRefusalKey(Refusal::kScheme), "IDS_SCHEME_NOT_SUPPORTED");
}

}  // namespace
}  // namespace zarvo
