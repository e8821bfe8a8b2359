// What a text typed in the address field is, worked out in one place: an address to open,
// one of the browser's own pages, a text to search for, or an address the browser refuses
// with the reason the person is told. The root controller, the content host and the tab's
// web browser read this answer rather than each deciding again.
//
// The kind follows the schemes as written, as the URL predicates of url_zarvo.h do; the
// refusal compares them in any letter case ("JavaScript:" is refused as a script, "FILE:"
// as a local file, and "Zarvo-Error:" is one of the browser's own schemes, not refused).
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
  kHostName,       // an encoded ("xn--") host label that is no name
  kScheme,         // a scheme neither the browser nor another application opens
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
  // What the refusal's message names: the host for kHostName, the address's text for
  // kScheme; empty otherwise.
  std::string refusalNames;

  bool refused() const { return refusal != AddressRefusal::kNone; }
};

// The answer for a text typed in the address field: a search when the text reads as one
// (URLFromQuery gives no URL), or, with a search engine, when it names a local file, a
// script or one of the browser's own pages; otherwise the address and its kind, refused
// or not.
TypedAddress AddressOfTypedText(std::string_view text, const AddressContext& context);

// The answer for an address given as typed (a suggestion, a search engine's result, an
// address handed over at launch), or for a request a browser view is about to load:
// never a search. The null URL is an address nothing refuses.
TypedAddress AddressOfURL(const sdk::URL& url, const AddressContext& context);

// The strings-table key of the reason the person is told; null for kNone. Its message
// takes refusalNames where it has a "%@".
const char* AddressRefusalKey(AddressRefusal refusal);

}  // namespace zarvo
