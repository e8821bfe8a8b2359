#include "services/url/typed_address.h"

#include <string>

#include <gtest/gtest.h>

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
      // The browser's own addresses other than its pages open as typed.
      {"zarvo-error:x", Kind::kOwn, "zarvo-error:x"},
      // Another letter case is no page of the browser's, but no refused scheme either.
      {"ZARVO:startpage", Kind::kAddress, "ZARVO:startpage"},
      // A script in another letter case is not searched for, and never runs.
      {"JavaScript:alert(1)", Kind::kAddress, "JavaScript:alert(1)", Refusal::kScript},
      {"xn--a.com", Kind::kAddress, "http://xn--a.com", Refusal::kHostName, "xn--a.com"},
      {"HTTP://www.xn--bcher-kva9.de/x", Kind::kAddress, "HTTP://www.xn--bcher-kva9.de/x", Refusal::kHostName,
       "www.xn--bcher-kva9.de"},
      {"example.com/%00", Kind::kAddress, "http://example.com/%00", Refusal::kNullCharacter},
      {"foo:bar", Kind::kAddress, "foo:bar", Refusal::kScheme, "foo:bar"},
      {"tel:123", Kind::kAddress, "tel:123", Refusal::kScheme, "tel:123"},
      {"mailto:a@example.com", Kind::kAddress, "mailto:a@example.com"},
  };
  for (bool engine : {false, true})
    for (const Case& c : cases)
      Check(c, AddressOfTypedText(c.text, Context(engine)),
            std::string("\"") + c.text + "\" engine " + (engine ? "yes" : "no"));
}

// Local files, scripts and the browser's own pages are searched for when an engine is
// there; without one they are what they are, and the files and scripts are refused.
TEST(AddressOfTypedTextTest, FilesScriptsAndOwnPagesAreSearchedForOnlyWithAnEngine) {
  const Case withEngine[] = {
      {"file:///etc/passwd", Kind::kSearch, "(null)"}, {"file:///saved/page.mht", Kind::kSearch, "(null)"},
      {"file:///a%00", Kind::kSearch, "(null)"},       {"javascript:alert(1)", Kind::kSearch, "(null)"},
      {"zarvo:startpage", Kind::kSearch, "(null)"},    {"nuvex:/view/1", Kind::kSearch, "(null)"},
  };
  for (const Case& c : withEngine) Check(c, AddressOfTypedText(c.text, Context(true)), c.text);

  const Case withoutEngine[] = {
      {"file:///etc/passwd", Kind::kLocalFile, "file:///etc/passwd", Refusal::kLocalFile},
      {"file:///saved/page.mht", Kind::kSavedPage, "file:///saved/page.mht"},
      // The null character is the reason; the kind still says a local file.
      {"file:///a%00", Kind::kLocalFile, "file:///a%00", Refusal::kNullCharacter},
      {"javascript:alert(1)", Kind::kScript, "javascript:alert(1)", Refusal::kScript},
      {"zarvo:startpage", Kind::kInternal, "zarvo:startpage"},
      {"nuvex:/view/1", Kind::kInternal, "nuvex:/view/1"},
  };
  for (const Case& c : withoutEngine) Check(c, AddressOfTypedText(c.text, Context(false)), c.text);
}

// Addresses given as typed, not made from text: never a search, and judged with the
// schemes in any letter case.
TEST(AddressOfURLTest, AnAddressGivenAsTypedIsJudgedAsItIsWritten) {
  const Case cases[] = {
      {"http://example.com/a", Kind::kAddress, "http://example.com/a"},
      {"//example.com/a", Kind::kAddress, "//example.com/a"},
      {"FILE:///etc/passwd", Kind::kLocalFile, "FILE:///etc/passwd", Refusal::kLocalFile},
      {"file:///saved/page.mht", Kind::kSavedPage, "file:///saved/page.mht"},
      {"javascript:alert(1)", Kind::kScript, "javascript:alert(1)", Refusal::kScript},
      {"zarvo:startpage?news", Kind::kInternal, "zarvo:startpage?news"},
      {"zarvo://downloadres?aGk=", Kind::kOwn, "zarvo://downloadres?aGk="},
      {"Zarvo-Error:x", Kind::kAddress, "Zarvo-Error:x"},
      {"NUVEX:/view/1", Kind::kAddress, "NUVEX:/view/1"},
      {"ftp://xn--a.com/", Kind::kAddress, "ftp://xn--a.com/", Refusal::kHostName, "xn--a.com"},
      {"http://exa%00mple.com/", Kind::kAddress, "http://exa%00mple.com/", Refusal::kNullCharacter},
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

TEST(AddressRefusalKeyTest, EveryRefusalHasItsMessageAndNoneHasNone) {
  EXPECT_EQ(AddressRefusalKey(Refusal::kNone), nullptr);
  EXPECT_STREQ(AddressRefusalKey(Refusal::kScript), "IDS_ADDRESS_SCRIPT_REFUSED");
  EXPECT_STREQ(AddressRefusalKey(Refusal::kLocalFile), "IDS_ADDRESS_FILE_REFUSED");
  EXPECT_STREQ(AddressRefusalKey(Refusal::kNullCharacter), "IDS_ADDRESS_NULL_REFUSED");
  EXPECT_STREQ(AddressRefusalKey(Refusal::kHostName), "IDS_ADDRESS_HOST_REFUSED");
  EXPECT_STREQ(AddressRefusalKey(Refusal::kScheme), "IDS_SCHEME_NOT_SUPPORTED");
}

}  // namespace
}  // namespace zarvo
