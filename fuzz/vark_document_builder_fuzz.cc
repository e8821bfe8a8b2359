// Feeds arbitrary bytes to the Vark document builder in random splits, optionally over an
// older version of the page (so that patch lists are followed), then reads everything it
// built: every node with and without the node cache, every record and node reader, and
// compaction and marking of a complete document.
//
// Input: u8 seed of the splits, u16 length of the older version, its bytes, then the
// received bytes. The document built from the received bytes in one piece must be the
// same as the one built from them in splits.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_vector.h"
#include "vesk/vark/vark_document_builder.h"
#include "vesk/vark/vark_node_cache.h"
#include "vesk/vark/vark_node_ref.h"
#include "vesk/vark/vark_record.h"

namespace {

struct Built {
  VarkDocumentBuilder* builder = nullptr;
  int status = NVX_OK;
  uint32_t consumed = 0;
};

// Builds from `bytes` in pieces of sizes drawn from `seed` (0: one piece).
Built Build(VarkDocument* base, const uint8_t* bytes, uint32_t size, uint32_t seed) {
  Built b;
  if (VarkDocumentBuilder_create(&b.builder) != NVX_OK) abort();
  VarkDocumentBuilder_setBaseDocument(b.builder, base);
  uint32_t state = seed * 2654435761u + 1;
  while (b.consumed < size) {
    uint32_t piece = size - b.consumed;
    if (seed) {
      state = state * 1103515245u + 12345u;
      piece = std::min<uint32_t>(piece, 1 + (state >> 16) % 64);
    }
    uint32_t took = 0;
    b.status = VarkDocumentBuilder_append(b.builder, bytes + b.consumed, piece, &took);
    if (took > piece) abort();
    b.consumed += took;
    if (took == 0) break;
  }
  return b;
}

void ReadRecord(const VarkNode* node) {
  VarkCookieRecord cookie;
  VarkText text;
  VarkMetaRefreshRecord refresh;
  VarkLoadStatusRecord load;
  int32_t value;
  VarkAuthRecord auth;
  VarkDialogRecord dialog;
  VarkRecord_readCookie(node, &cookie);
  VarkRecord_readText(node, &text);
  VarkRecord_readMetaRefresh(node, &refresh);
  VarkRecord_readLoadStatus(node, &load);
  VarkRecord_readInt(node, &value);
  VarkRecord_readAuthRequest(node, &auth);
  VarkRecord_readDialog(node, &dialog);
  VarkPushedDataRecord pushed{};
  if (VarkRecord_readPushedData(node, &pushed) == NVX_OK) VarkRecord_freePushedData(&pushed);
  VarkPushedSpeedDialsRecord dials{};
  if (VarkRecord_readPushedSpeedDials(node, &dials) == NVX_OK) VarkRecord_freePushedSpeedDials(&dials);
  VarkPushedConfigRecord config{};
  if (VarkRecord_readPushedConfig(node, &config) == NVX_OK) VarkRecord_freePushedConfig(&config);
  VarkFormFillRecord form{};
  if (VarkRecord_readFormFill(node, &form) == NVX_OK) VarkRecord_freeFormFill(&form);
  for (bool copy : {false, true}) {
    VarkDownloadRecord download{};
    if (VarkRecord_readDownload(node, copy, &download) == NVX_OK) VarkRecord_freeDownload(&download);
  }
  VarkPatchEntry* entries = nullptr;
  int32_t count = 0;
  if (VarkRecord_getPatchEntries(node, &entries, &count) == NVX_OK) NvxMemory_free(entries);
}

void ReadElements(VarkDocument* d, int32_t offset, VarkNodeCache* cache) {
  // At most a few hundred records of the list, each with every reader.
  for (int i = 0; i < 256; i++) {
    VarkNodeRef ref{d, offset};
    int32_t x, y, w, h, size = 0;
    VarkText text;
    uint8_t keys[16];
    VarkNodeRef_getTag(&ref);
    VarkNodeRef_getArea(&ref, 0, &x, &y, &w, &h);
    VarkNodeRef_getData(&ref, &text);
    VarkNodeRef_getNamedTarget(&ref, &x, &y, &text);
    VarkNodeRef_getLinkText(&ref, &text);
    VarkNodeRef_getOriginalURL(&ref, &text);
    VarkNodeRef_getFoldingCapabilities(&ref, keys, 16);
    VarkNode* target = nullptr;
    VarkNodeRef_getTargetNode(&ref, cache, &target);
    if (VarkNodeRef_getSize(&ref, &size) != NVX_OK || size <= 0) return;
    offset += size;
  }
}

void ReadNode(const VarkNode* node, VarkNodeCache* cache) {
  VarkText text;
  int32_t i32;
  uint16_t u16;
  uint8_t u8;
  switch (node->kind) {
    case VARK_NODE_HEADER:
      VarkHeaderNode_getTitle(node);
      VarkHeaderNode_getPageURL(node);
      VarkHeaderNode_getFlags(node, &u8);
      VarkHeaderNode_getStamp(node, &u16);
      VarkHeaderNode_getDataBaseOffset(node, &i32);
      VarkHeaderNode_getMaxAge(node);
      break;
    case VARK_NODE_FIELD: {
      VarkFNode_getName(node);
      for (int32_t cursor = 0; VarkFNode_nextValue(node, &cursor, &text) == NVX_OK;) {
      }
      int32_t count = 0;
      if (VarkFNode_getOptionCount(node, &count) == NVX_OK) {
        VarkText a, b;
        int32_t cursor = 0;
        for (int32_t k = 0; k < count && k < 64 && VarkFNode_nextOption(node, &cursor, &a, &b) == NVX_OK; k++) {
        }
      }
      VarkFNode_getFontId(node, &u16);
      break;
    }
    case VARK_NODE_IMAGE:
      VarkINode_getCacheKey(node);
      VarkINode_hasData(node);
      break;
    case VARK_NODE_LIST:
      VarkLNode_isReady(node);
      ReadElements(node->document, VarkLNode_getFirst(node), cache);
      break;
    case VARK_NODE_META: {
      VarkBlocksHeader header;
      VarkBlock block;
      VarkArea area;
      VarkViewport viewport;
      VarkMNode_getBlocksHeader(node, &header);
      for (int32_t k = 0; k < VarkMNode_getBlockCount(node) && k < 64; k++) VarkMNode_getBlock(node, k, &block);
      for (int32_t k = 0; k < VarkMNode_getAreaCount(node) && k < 64; k++) VarkMNode_getArea(node, k, &area);
      VarkMNode_getViewport(node, &viewport);
      VarkMNode_getSText(node, 6, &text);
      VarkMNode_getMarkValue(node, &i32);
      break;
    }
    case VARK_NODE_TEXT:
      VarkTNode_getFontId(node, &u16);
      VarkTNode_getString(node, &text);
      VarkTNode_getAttributeByte(node, 'i');
      break;
    case VARK_NODE_RECORD: ReadRecord(node); break;
    default: break;
  }
}

// Reads every node in order with a reader, then again through a node cache in reverse.
void ReadAll(VarkDocument* d) {
  VarkNodeReader* reader = nullptr;
  VarkNodeCache* cache = nullptr;
  if (VarkNodeReader_create(&reader, d) != NVX_OK || VarkNodeCache_create(&cache, d) != NVX_OK) abort();
  std::vector<int32_t> positions;
  VarkNode* node = nullptr;
  while (VarkNodeReader_next(reader, &node, true, nullptr) == NVX_OK) {
    int32_t x, y;
    VarkNode_getRect(node, &x, &y, nullptr, nullptr);
    positions.push_back(node->position);
    ReadNode(node, cache);
  }
  VarkNode_free(node);
  VarkNodeReader_release(reader);

  VarkNodeCache_use(cache, true);
  VarkNode* cached = nullptr;
  for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
    if (VarkNodeCache_get(cache, *it, &cached) != NVX_OK || cached->position != *it) abort();
  }
  VarkNodeCache_use(cache, false);
  VarkNodeCache_release(cache);
}

// Sections declared far larger than the input only make the builder reserve memory that
// no byte ever fills (up to 16 MiB a section), which would spend the fuzzing time in the
// allocator: the declared records and nodes lengths are brought within reach of the input.
void ClampSections(uint8_t* bytes, size_t size) {
  const uint32_t limit = uint32_t(size) + 64;
  size_t p = 0;
  while (p + 1 < size && bytes[p] == 0xFF) p += 2;
  auto clamp = [&](size_t at) -> uint32_t {
    if (at + 3 > size) return 0;
    uint32_t v = uint32_t(bytes[at]) << 16 | uint32_t(bytes[at + 1]) << 8 | bytes[at + 2];
    if (v > limit) {
      v %= limit + 1;
      bytes[at] = uint8_t(v >> 16);
      bytes[at + 1] = uint8_t(v >> 8);
      bytes[at + 2] = uint8_t(v);
    }
    return v;
  };
  uint32_t records = clamp(p + 3);
  clamp(p + 6 + records);
}

void Init() {
  static bool started = false;
  if (started) return;
  started = true;
  if (NvxGlobals_registerModule(&VarkNode_globalsModule) != NVX_OK || NvxGlobals_init() != NVX_OK) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Init();
  if (size < 3) return 0;
  uint32_t seed = data[0];
  uint32_t baseLength = uint32_t(data[1]) << 8 | data[2];
  data += 3;
  size -= 3;
  if (baseLength > size) baseLength = uint32_t(size);

  std::vector<uint8_t> input(data, data + size);
  ClampSections(input.data(), baseLength);
  ClampSections(input.data() + baseLength, size - baseLength);
  data = input.data();
  const uint8_t* bytes = data + baseLength;
  uint32_t length = uint32_t(size - baseLength);
  VarkDocument* base = nullptr;
  if (baseLength > 0) {
    Built older = Build(nullptr, data, baseLength, 0);
    base = VarkDocumentBuilder_getDocument(older.builder);
    VarkDocument_retain(base);
    VarkDocumentBuilder_release(older.builder);
  }

  Built whole = Build(base, bytes, length, 0);
  Built split = Build(base, bytes, length, seed | 1);
  VarkDocument* a = VarkDocumentBuilder_getDocument(whole.builder);
  VarkDocument* b = VarkDocumentBuilder_getDocument(split.builder);
  // Splitting the input changes nothing: a malformed document fails in any split, and a
  // sound one takes the same bytes into the same document. (How far a failing build got
  // depends on the split: it stops at the piece that revealed the fault.)
  bool failedWhole = whole.builder->failure != NVX_OK;
  bool failedSplit = split.builder->failure != NVX_OK;
  if (failedWhole != failedSplit) abort();
  if (!failedWhole &&
      (whole.consumed != split.consumed || VarkDocument_getLength(a) != VarkDocument_getLength(b) ||
       (VarkDocument_getLength(a) > 0 &&
        memcmp(VarkDocument_pointerAt(a, 0), VarkDocument_pointerAt(b, 0), size_t(VarkDocument_getLength(a))) != 0) ||
       VarkDocument_isComplete(a) != VarkDocument_isComplete(b))) {
    abort();
  }
  // A complete document holds exactly its nodes section, never more.
  if (VarkDocument_isComplete(a) && VarkDocument_getNodesMissing(a) != 0) abort();

  ReadAll(a);
  if (VarkDocument_isComplete(a)) {
    VarkDocumentBuilder_compact(whole.builder, nullptr);
    ReadAll(a);
    VarkDocument_markSaved(a, true);
  }
  VarkDocumentBuilder_release(whole.builder);
  VarkDocumentBuilder_release(split.builder);
  VarkDocument_release(base);
  return 0;
}
