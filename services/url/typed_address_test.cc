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
      {"a%20b.example", Kind::kAddress, "http://a%20b.example", Refusal::kHostName, "a b.example"},
      {"http://a%0Ab.example/", Kind::kAddress, "http://a%0Ab.example/", Refusal::kHostName, "a%0Ab.example"},
      // An escaped letter of another script is left to the engine's own reading.
      {"http://%F0%9F%98%80.invalid/", Kind::kAddress, "http://%F0%9F%98%80.invalid/"},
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

// A host and its port typed without a scheme open as a web address, a bare host name as
// well as a dotted one; a name that is a scheme something here acts on keeps its scheme,
// and what follows the colon must be a port for the name to be read as a host.
TEST(AddressOfTypedTextTest, AHostAndPortWithoutASchemeIsAWebAddress) {
  const Case cases[] = {
      {"localhost:8080/x", Kind::kAddress, "http://localhost:8080/x"},
      {"localhost:8080", Kind::kAddress, "http://localhost:8080"},
      {" LocalHost:1/a?b=1#c ", Kind::kAddress, "http://LocalHost:1/a?b=1#c"},
      {"intranet-1:65535?q", Kind::kAddress, "http://intranet-1:65535?q"},
      {"a.com:8080/x", Kind::kAddress, "http://a.com:8080/x"},
      // No port after the colon: a scheme nothing opens, as before.
      {"localhost:0", Kind::kAddress, "localhost:0", Refusal::kScheme, "localhost:0"},
      {"localhost:65536", Kind::kAddress, "localhost:65536", Refusal::kScheme, "localhost:65536"},
      {"localhost:8080x", Kind::kAddress, "localhost:8080x", Refusal::kScheme, "localhost:8080x"},
      {"localhost:/8080", Kind::kAddress, "localhost:/8080", Refusal::kScheme, "localhost:/8080"},
      // Schemes something here acts on, opened by another application or not.
      {"tel:911", Kind::kAddress, "tel:911", Refusal::kScheme, "tel:911"},
      {"mailto:25", Kind::kAddress, "mailto:25"},
      {"zarvo:8080", Kind::kOwn, "zarvo:8080", Refusal::kScheme, "zarvo:8080"},
      {"ftp:21", Kind::kAddress, "ftp:21", Refusal::kScheme, "ftp:21"},
  };
  for (const Case& c : cases) Check(c, AddressOfTypedText(c.text, Context(false)), c.text);
  // A name another application opens is its scheme, whatever follows.
  AddressContext opensIntranet = Context(false);
  opensIntranet.otherApplicationOpens = [](const sdk::URL& url) { return url.scheme() == "intranet"; };
  Check({"", Kind::kAddress, "intranet:8080"}, AddressOfTypedText("intranet:8080", opensIntranet),
        "a scheme another application opens");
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
      {"http://xn--a.com/", Kind::kAddress, "http://xn--a.com/", Refusal::kHostName, "xn--a.com"},
      // Nothing here loads ftp: no blank page for it, but the reason.
      {"ftp://files.example.com/a", Kind::kAddress, "ftp://files.example.com/a", Refusal::kScheme,
       "ftp://files.example.com/a"},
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
      {"ftp://files.example.com/a", Kind::kAddress, "ftp://files.example.com/a", Refusal::kScheme,
       "ftp://files.example.com/a"},
      {"http://xn--zz/", Kind::kAddress, "http://xn--zz/", Refusal::kHostName, "xn--zz"},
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
  };
  for (const Case& c : cases) Check(c, AddressHandedOver(c.text), c.text);
}

// A handed-over text is read as the same text typed: trimmed, a host of any script in its
// ASCII form, what a URL cannot hold escaped, a host and port without a scheme a web
// address. Only the search is left out: what typed would be searched for is no address.
TEST(AddressHandedOverTest, TheTextIsReadAsTypedTextIsButNeverSearchedFor) {
  const Case cases[] = {
      {"http://b\xC3\xBC" "cher.invalid/", Kind::kAddress, "http://xn--bcher-kva.invalid/"},
      {"https://\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.invalid/a", Kind::kAddress,
       "https://xn--e1afmkfd.invalid/a"},
      {"http://a.example/a b", Kind::kAddress, "http://a.example/a%20b"},
      // A space in the host is escaped too, and then no host name.
      {"http://a b.example/", Kind::kAddress, "http://a%20b.example/", Refusal::kHostName, "a b.example"},
      {"http://a.example/a\r\nb", Kind::kAddress, "http://a.example/a%0D%0Ab"},
      {"  http://a.example/\n", Kind::kAddress, "http://a.example/"},
      {"example.com", Kind::kAddress, "http://example.com"},
      {"localhost:8080/x", Kind::kAddress, "http://localhost:8080/x"},
      {"not a url", Kind::kAddress, "(null)", Refusal::kNotAddress, "not a url"},
      {"word", Kind::kAddress, "(null)", Refusal::kNotAddress, "word"},
      {"%ZZ", Kind::kAddress, "(null)", Refusal::kNotAddress, "%ZZ"},
      // Its line breaks escaped, so that the message naming it stays one line.
      {"two\r\nlines", Kind::kAddress, "(null)", Refusal::kNotAddress, "two%0D%0Alines"},
  };
  for (const Case& c : cases) Check(c, AddressHandedOver(c.text), c.text);

  // The same judgement as typed text, for every text typed would open or refuse.
  for (const char* text : {"http://b\xC3\xBC" "cher.invalid/", "localhost:8080/x", "example.com/a", "http://xn--zz/",
                           "ftp://a.example/f", "javascript:alert(1)", "http:///no-host", "http://a.example/%00"}) {
    SCOPED_TRACE(text);
    TypedAddress typed = AddressOfTypedText(text, AddressContext());
    TypedAddress given = AddressHandedOver(text);
    EXPECT_EQ(Text(given.url), given.refusal == Refusal::kNullCharacter ? "(null)" : Text(typed.url));
    EXPECT_EQ(given.refusal, typed.refusal);
    EXPECT_EQ(given.refusalNames, typed.refusalNames);
  }
}

// A null character is refused as what it is, written out or escaped, wherever it stands:
// the text is never cut at it.
TEST(AddressHandedOverTest, ANullCharacterIsRefusedAsSuch) {
  for (const std::string& text : {std::string("http://a.example/a\0b", 20), std::string("http://exa%00mple.com/"),
                                  std::string("\0http://a.example/", 18), std::string("not\0an address", 14)}) {
    TypedAddress given = AddressHandedOver(text);
    EXPECT_EQ(given.refusal, Refusal::kNullCharacter) << text;
    EXPECT_EQ(given.refusalNames, "") << text;
  }
}

TEST(AddressRefusalKeyTest, EveryRefusalHasItsMessageAndNoneHasNone) {
  EXPECT_EQ(AddressRefusalKey(Refusal::kNone), nullptr);
  EXPECT_STREQ(AddressRefusalKey(Refusal::kScript), "IDS_ADDRESS_SCRIPT_REFUSED");
  EXPECT_STREQ(AddressRefusalKey(Refusal::kLocalFile), "IDS_ADDRESS_FILE_REFUSED");
  EXPECT_STREQ(AddressRefusalKey(Refusal::kNullCharacter), "IDS_ADDRESS_NULL_REFUSED");
  EXPECT_STREQ(AddressRefusalKey(Refusal::kHostName), "IDS_ADDRESS_HOST_REFUSED");
  EXPECT_STREQ(AddressRefusalKey(Refusal::kNoHost), "IDS_ADDRESS_NO_HOST_REFUSED");
  EXPECT_STREQ(AddressRefusalKey(Refusal::kScheme), "IDS_SCHEME_NOT_SUPPORTED");
  EXPECT_STREQ(AddressRefusalKey(Refusal::kNotAddress), "IDS_ADDRESS_NOT_AN_ADDRESS");
}

}  // namespace
}  // namespace zarvo
