// Finds and selects text on a page laid out from arbitrary document bytes.
//
// Input: u8 query length n, n query bytes, u8 seed of the points, then the document bytes.
// Matches must lie in document order with their ends inside the nodes' texts; highlight
// pieces must lie inside their node's text; selected text must be as long as it says and
// the same whichever way it was dragged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_vector.h"
#include "runtime/graphics/nvx_case_fold.h"
#include "runtime/graphics/text/testing/nvx_test_font.h"
#include "vesk/page/nvx_text_selection.h"
#include "vesk/page/vark_find_in_page.h"
#include "vesk/page/vark_page.h"
#include "vesk/vark/vark_document.h"

namespace {

// Lives as long as the process, because the font made once in Init() keeps the pointer to it.
std::vector<NvxTestDrawCall> calls;
NvxTestFont* font = nullptr;

// Ids divisible by 3, zero included, get no font, so find and selection also meet text without
// one: id 3 gives null, id 4 the shared font.
void* GetFont(void*, int32_t id) { return id % 3 == 0 ? nullptr : font; }
const VarkFontProviderClass kFonts{GetFont, nullptr, nullptr, nullptr};

// Runs its body once per process, since the fuzzer calls the entry point again for each input.
// Both modules are registered before NvxGlobals_init(), and the font made here is shared by later
// inputs.
void Init() {
  static bool started = false;
  if (started) return;
  started = true;
  if (NvxGlobals_registerModule(&VarkNode_globalsModule) != NVX_OK ||
      NvxGlobals_registerModule(&NvxCaseFold_globalsModule) != NVX_OK || NvxGlobals_init() != NVX_OK) {
    abort();
  }
  font = NvxTestFont_create(16, &calls);
}

std::string Selected(_NvxTextSelection* selection) {
  int32_t length = -1;
  char* text = NvxTextSelection_getText(selection, &length);
  if (!text) return "<none>";
  // The length starts at -1, so a call that returns text without setting it aborts here. Equal
  // lengths also mean that the text holds no NUL inside.
  if (length < 0 || std::strlen(text) != size_t(length)) abort();
  std::string s(text, size_t(length));
  NvxMemory_free(text);
  return s;
}

// Searches once, checks the matches and their highlight pieces, then steps through the matches and
// lays them out again. The highlighter is created from the finder after the search, so it works on
// that search's matches.
void CheckFind(VarkPage* page, VarkFindInPage* find, const char* query) {
  int32_t count = 0;
  if (VarkFindInPage_findText(find, page, query, VARK_FIND_COUNT, &count) != NVX_OK) return;
  VarkNodeCache* cache = VarkPage_getNodeCache(page);
  VarkFindHighlighter* highlighter = nullptr;
  if (VarkFindHighlighter_create(&highlighter, find) != NVX_OK) abort();
  int32_t previous = -1;
  for (int32_t i = 0; i < count && i < 512; i++) {
    VarkFindMatch m;
    if (VarkFindInPage_getMatch(find, i, &m) != NVX_OK) abort();
    VarkTextNode start, end;
    if (!VarkText_nodeAt(cache, m.startNode, &start) || !VarkText_nodeAt(cache, m.endNode, &end)) abort();
    // An offset equal to the text's length passes, since it marks the place after the last
    // character.
    if (m.startOffset > start.length || m.endOffset > end.length || m.startNode > m.endNode) abort();
    // The next match may begin in the node where the last one ended, but not before it: after an
    // end in node 7, a start in node 7 passes and one in node 6 aborts.
    if (m.startNode < previous) abort();
    previous = m.endNode;
    // Reset to the match's first node, which is why the pieces below are measured against
    // start.length and not end.length.
    VarkFindHighlighter_reset(highlighter, m.startNode, false);
    VarkFindSpan span;
    for (int n = 0; n < 1024 && VarkFindHighlighter_next(highlighter, &span); n++) {
      if (span.start + span.length > start.length) abort();
    }
  }
  VarkFindHighlighter_release(highlighter);
  int32_t result = 0;
  // A null query carries on with the search made above. The index must then stay below the count;
  // with no matches, only a negative index passes.
  for (int i = 0; i < 3; i++) VarkFindInPage_findText(find, page, nullptr, VARK_FIND_NEXT, &result);
  if (VarkFindInPage_getMatchIndex(find) >= count) abort();
  VarkFindInPage_relayout(find, page);
  // The count is asked for again because a new layout may find a different number of matches.
  if (VarkFindInPage_getMatchIndex(find) >= VarkFindInPage_getMatchCount(find)) abort();
}

// Drags between two points taken from the seed, first one way and then the other, and compares the
// texts. Caret moves, a word selection and reanchoring follow, with Selected() checking the text's
// length after the first two.
void CheckSelection(VarkPage* page, uint32_t seed) {
  _NvxTextSelection* selection = nullptr;
  if (NvxTextSelection_create(&selection, page) != NVX_OK) abort();
  NvxTextSelection_setMode(selection, true);
  // Adding 1 keeps the modulus below from being zero on an empty page and lets a point fall on the
  // far edge: a width of 100 gives x from 0 to 100.
  int32_t width = VarkPage_getDocumentWidth(page) + 1, height = VarkPage_getDocumentHeight(page) + 1;
  int32_t x1 = int32_t(seed % uint32_t(width)), y1 = int32_t((seed >> 8) % uint32_t(height));
  int32_t x2 = int32_t((seed >> 4) % uint32_t(width)), y2 = int32_t((seed >> 12) % uint32_t(height));
  if (NvxTextSelection_setStart(selection, nullptr, 0, x1, y1) == NVX_OK &&
      NvxTextSelection_setEnd(selection, nullptr, 0, x2, y2) == NVX_OK) {
    std::string forward = Selected(selection);
    // The same two points with their roles swapped must select the same text.
    NvxTextSelection_setStart(selection, nullptr, 0, x2, y2);
    NvxTextSelection_setEnd(selection, nullptr, 0, x1, y1);
    if (Selected(selection) != forward) abort();
    _NvxVector* rects = nullptr;
    if (NvxTextSelection_getRects(selection, nullptr, 0, &rects, false) == NVX_OK) NvxVector_destroy(rects);
    for (int32_t kind = 1; kind <= 6; kind++) {
      // Bit number kind of the seed picks the last argument, so the four moves of one kind all use
      // the same value.
      for (int i = 0; i < 4; i++) NvxTextSelection_moveCaret(selection, kind, (seed >> kind) & 1);
    }
    Selected(selection);
  }
  NvxTextSelection_selectWord(selection, nullptr, 0, x2, y1);
  Selected(selection);
  NvxTextSelection_reanchor(selection, page);
  NvxTextSelection_release(selection);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Init();
  if (size < 2 || size > (1 << 18)) return 0;
  size_t queryLength = data[0];
  // Two bytes are needed besides the query, its length and the seed. With a query length of 3, an
  // input of 5 bytes passes and leaves an empty document.
  if (size < 2 + queryLength) return 0;
  std::string query(reinterpret_cast<const char*>(data + 1), queryLength);
  uint32_t seed = data[1 + queryLength] * 2654435761u + 1;
  data += 2 + queryLength;
  size -= 2 + queryLength;

  VarkDocument* document = nullptr;
  if (VarkDocument_create(&document, data, uint32_t(size), uint32_t(size) + 1) != NVX_OK) abort();
  VarkPage* page = nullptr;
  if (VarkPage_create(&page) != NVX_OK) abort();
  VarkPage_setDocument(page, document, -1);
  VarkPage_update(page);
  VarkPage_setFontProvider(page, font, &kFonts);

  VarkFindInPage* find = nullptr;
  if (VarkFindInPage_create(&find) != NVX_OK) abort();
  // The query is passed as a C string, so a NUL among its bytes ends it early.
  CheckFind(page, find, query.c_str());
  VarkFindInPage_release(find);
  CheckSelection(page, seed);

  VarkPage_release(page);
  VarkDocument_release(document);
  return 0;
}
