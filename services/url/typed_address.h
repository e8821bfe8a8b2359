// What an address given to the browser is, worked out in one place: an address to open,
// one of the browser's own pages, a text to search for, or an address the browser refuses
// with the reason the person is told. Typed text, an address given as typed (--open, a
// suggestion) and one another application hands over are judged here alike, so that each
// refusal reads the same whichever way the address came. The root controller, the
// application delegate, the content host and the tab's web browser read this answer
// rather than each deciding again.
//
// A scheme means the same in any letter case: the answer's URL has its scheme in lower
// case, and its kind and refusal are those of that URL ("JavaScript:alert(1)" is the
// script "javascript:alert(1)", "FILE:///etc/passwd" a local file).
//
// Of the browser's own schemes ("zarvo", "zarvo-error", "nuvex") only its pages a person
// asks for by name open when given: the start page and the internal pages (about, the
// Vesk mode's switches, the longest-strings switch). Any other address of them (a news
// feed address, an error page, a wrapped address) comes from inside the browser, never
// from a person: given, it is refused as a scheme nothing opens.
//
// Thread-safe: no state; the two questions of the context are asked on the caller's thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "sdk/foundation/url.h"

namespace zarvo {

enum class AddressKind {
  // A text to search for with the default search engine; no address.
  kSearch,
  // Any other address: the web, a scheme another application opens, a URL without a
  // scheme (read as a web address), or one whose refusal says why it is not opened.
  kAddress,
  // One of the browser's own pages the content host shows itself: the start page or the
  // news feed (isInternal).
  kInternal,
  // Another address of the browser's own schemes ("zarvo", "zarvo-error"): an error
  // page, a wrapped "zarvo://" address.
  kOwn,
  // A saved page's file.
  kSavedPage,
  // Any other local file.
  kLocalFile,
  // A script ("javascript:").
  kScript,
};

// Why an address given as typed is not opened.
enum class AddressRefusal {
  kNone,
  kScript,         // a script never runs from the address field
  kLocalFile,      // a local file other than a saved page
  kNullCharacter,  // a null character, written out or escaped ("%00")
  kHostName,       // an encoded ("xn--") host label that is no name, or a host holding
                   // a space or a control character
  kNoHost,         // a web address without a host
  kScheme,         // a scheme neither the browser nor another application opens
  kNotAddress,     // handed-over text that is no address (one typed would be searched for)
};

// What the answer needs from outside: each may be left empty.
struct AddressContext {
  // Whether a default search engine is there to search with (typed text only): with one,
  // typed local files, scripts and the browser's own pages are searched for instead.
  bool searchEngine = false;
  // Whether a file URL is one of the saved pages; empty: none is.
  std::function<bool(const sdk::URL&)> isSavedPage;
  // Whether another application of the device opens the address; empty: none does.
  std::function<bool(const sdk::URL&)> otherApplicationOpens;
};

struct TypedAddress {
  AddressKind kind = AddressKind::kSearch;
  // The address; the null URL for a search.
  sdk::URL url;
  AddressRefusal refusal = AddressRefusal::kNone;
  // What the refusal's message names: the host for kHostName, the address's text as it
  // was given for kNoHost and kScheme, the text for kNotAddress (the host and the text
  // with their control characters escaped); empty otherwise.
  std::string refusalNames;

  bool refused() const { return refusal != AddressRefusal::kNone; }
};

// The answer for a text typed in the address field: a search when the text reads as one
// (looksLikeSearch, after white space at both ends is trimmed), or, with a search engine,
// when it names a local file, a script or one of the browser's own pages; otherwise the
// address and its kind, refused or not. A host and port typed without a scheme
// ("localhost:8080/x", "a.com:8080") is a web address, unless the name before the colon is
// a scheme the browser or its link handlers act on or another application opens.
TypedAddress AddressOfTypedText(std::string_view text, const AddressContext& context);

// The answer for an address given as typed (a suggestion, a search engine's result, an
// address opened as typed at launch), or for a request a browser view is about to load:
// never a search. The null URL is an address nothing refuses.
TypedAddress AddressOfURL(const sdk::URL& url, const AddressContext& context);

// The answer for an address another application hands over to open in a tab (the
// open-URL path, `zarvo --url`): its text is read as the same text typed is (trimmed, a
// host of any script in its ASCII form, spaces and other characters a URL cannot hold
// escaped, a host and port without a scheme a web address), except that nothing is
// searched for: text typed would be searched for (no scheme, and a space or neither dot
// nor colon) is refused as no address. Then it is judged as AddressOfURL judges it with
// nothing a saved page and no other application opening anything, and opened only when
// it is a web address ("http" or "https" with a host); any other (the browser's own pages
// included) is refused as a scheme nothing opens. A null character, written out or
// escaped, is refused before anything else.
TypedAddress AddressHandedOver(std::string_view text);

// The strings-table key of the reason the person is told; null for kNone. Its message
// takes refusalNames where it has a "%@".
const char* AddressRefusalKey(AddressRefusal refusal);

}  // namespace zarvo
