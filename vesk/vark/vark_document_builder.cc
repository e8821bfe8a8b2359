/*
 * Builds a document from input that arrives in pieces of whatever size, optionally reusing bytes
 * of an older version of the page. Append first feeds the frame one length field at a time and
 * lets a reader parse it, which reserves space and loads the patch list. Once the nodes start is
 * known, it alternates between input and ranges copied from the base document until the nodes
 * section is full, then reads the header node. The base document has to be set before the record
 * that carries its stamp is parsed. Damage and overflow are remembered, and later appends are
 * refused until a reset.
 */
#include "vesk/vark/vark_document_builder.h"

#include <algorithm>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_buffer.h"
#include "vesk/vark/vark_format.h"

namespace vf = vark_format;

namespace {

constexpr uint32_t kInitialCapacity = 1024;
constexpr uint32_t kGrowth = 1024;

// A new empty document with its raw reader.
int MakeDocument(VarkDocument** document, VarkNodeReader** reader) {
  int status = VarkDocument_create(document, nullptr, 0, kInitialCapacity);
  if (status != NVX_OK) return status;
  VarkDocument_setGrowth(*document, kGrowth);
  status = VarkNodeReader_create(reader, *document);
  // Both are handed over or neither: without a reader the new document is released, so the caller
  // has nothing to clean up.
  if (status != NVX_OK) {
    VarkDocument_release(*document);
    *document = nullptr;
    return status;
  }
  VarkNodeReader_setRaw(*reader, true);
  return NVX_OK;
}

// The entry list belongs to the builder. Count and cursor go back to 0 with it, so ApplyPatches
// finds no work.
void DropPatches(VarkDocumentBuilder* b) {
  NvxMemory_free(b->patches);
  b->patches = nullptr;
  b->patchCount = 0;
  b->nextPatch = 0;
}

void FreeParts(VarkDocumentBuilder* b) {
  VarkNode_free(b->node);
  b->node = nullptr;
  VarkNodeReader_release(b->reader);
  b->reader = nullptr;
  VarkDocument_release(b->document);
  b->document = nullptr;
  VarkDocument_release(b->baseDocument);
  b->baseDocument = nullptr;
  DropPatches(b);
}

// Loads the entries of an 'O' record once its stamp matches the older version.
int LoadPatches(VarkDocumentBuilder* b, const VarkNode* record) {
  VarkDocument* base = b->baseDocument;
  uint16_t stamp = VarkRecord_getPatchStamp(record);
  int32_t count = VarkRecord_getPatchCount(record);
  // Without a base document the stamp counts as 0. A mismatch means the entries refer to another
  // version, whose bytes would be wrong here.
  if ((base ? VarkDocument_getStamp(base) : 0) != stamp) return NVX_FAILED;
  // Stamp 0 without a base passes the test above, but entries would then have nothing to copy
  // from; an empty list is fine.
  if (!base && stamp == 0 && count > 0) return NVX_FAILED;
  // The entry count is kept in 16 bits; a longer list cannot be followed faithfully.
  if (count > UINT16_MAX) return NVX_FAILED;
  VarkPatchEntry* entries = nullptr;
  int status = VarkRecord_getPatchEntries(record, &entries, &count);
  if (status != NVX_OK) return status;
  // The old list goes only after the new one has been obtained, so a failure above leaves the
  // builder's list as it was.
  DropPatches(b);
  b->patches = entries;
  b->patchCount = uint16_t(count);
  VarkDocument_setBaseStamp(b->document, stamp);
  return NVX_OK;
}

// Reads the frame from where the reader stopped, acting on the nodes that shape the
// document, up to the header node. A failing action leaves the reader on its node so that
// the next parse tries it again.
int Parse(VarkDocumentBuilder* b) {
  VarkDocument* d = b->document;
  for (;;) {
    // Taken before the reader advances, as the place to return to when the action on this node
    // fails.
    const int32_t at = VarkNodeReader_getPosition(b->reader);
    int status = VarkNodeReader_next(b->reader, &b->node, true, nullptr);
    if (status == VARK_END_OF_NODES) return NVX_OK;
    if (status != NVX_OK) return status;
    const VarkNode* node = b->node;
    switch (node->kind) {
      case VARK_NODE_HEADER: b->headerRead = 1; return NVX_OK;
      case VARK_NODE_RECORD:
        if (VarkNode_getClassId(node) == vf::kClassPatch) status = LoadPatches(b, node);
        break;
      case VARK_NODE_RECORDS_LENGTH:
        // With the growth step at 0, the reserve below sizes the buffer exactly: with the records
        // start at 6 and 20 record bytes it is 29, enough to hold the nodes-length node as well.
        VarkDocument_setGrowth(d, 0);
        status =
            VarkDocument_reserve(d, uint32_t(d->recordsStart + VarkDocument_getRecordsLength(d) + vf::kLengthNodeSize));
        if (status == NVX_OK && b->baseDocument) {
          // The document's own version comes from its header node, which lies behind the records,
          // so the base document's version stands in until then.
          VarkDocument_setVersion(d, VarkDocument_getVersion(b->baseDocument));
        }
        break;
      case VARK_NODE_NODES_LENGTH:
        status = VarkDocument_reserve(d, uint32_t(d->nodesStart + VarkDocument_getNodesLength(d)));
        // The next turn of the loop reads from the nodes start, which is the header node.
        if (status == NVX_OK) VarkNodeReader_seek(b->reader, d->nodesStart);
        break;
      default: break;
    }
    if (status != NVX_OK) {
      VarkNodeReader_seek(b->reader, at);
      return status;
    }
  }
}

// Copies the older version's bytes for every patch entry that starts where the nodes
// received so far end; *limit becomes how many input bytes may come before the next one.
int ApplyPatches(VarkDocumentBuilder* b, int64_t* limit) {
  *limit = INT64_MAX;
  VarkDocument* d = b->document;
  while (b->nextPatch < b->patchCount) {
    const VarkPatchEntry& e = b->patches[b->nextPatch];
    int32_t received = VarkDocument_getNodesReceived(d);
    // Entries have to come in order of destination. One that starts before the current end would
    // need bytes that are already written.
    if (e.destination < received) return NVX_FAILED;
    if (e.destination > received) {
      *limit = e.destination - received;
      return NVX_OK;
    }
    VarkDocument* base = b->baseDocument;
    if (!base || VarkDocument_getNodesStart(base) < 0) return NVX_FAILED;
    int64_t sourceEnd = int64_t(e.source) + e.length;
    // The source must lie in the part of the base's nodes that is both received and declared, and
    // the copy must end inside this document's nodes section.
    if (sourceEnd > VarkDocument_getNodesReceived(base) || sourceEnd > VarkDocument_getNodesLength(base) ||
        int64_t(e.destination) + e.length > VarkDocument_getNodesLength(d)) {
      return NVX_FAILED;
    }
    if (e.length > 0) {
      const uint8_t* from = VarkDocument_nodePointer(base, e.source);
      int status = VarkDocument_append(d, from, uint32_t(e.length));
      if (status != NVX_OK) return status;
    }
    // The cursor moves only after a successful copy, so an append that ran out of memory leaves
    // the entry due. Example: with 100 bytes received and an entry for 130, the limit is 30; after
    // those bytes the entry's 50 are copied, which makes 180.
    b->nextPatch++;
  }
  return NVX_OK;
}

// Where the frame field being received ends.
int64_t FrameTarget(VarkDocumentBuilder* b) {
  VarkDocument* d = b->document;
  // The targets follow the frame. Starting at 0 they are 3 and then 6; with 20 record bytes the
  // last one is 29, the end of the nodes-length node.
  if (d->lengthNodePosition < 0) return int64_t(VarkNodeReader_getPosition(b->reader)) + vf::kLengthNodeSize;
  if (d->recordsStart < 0) return int64_t(d->lengthNodePosition) + 2 * vf::kLengthNodeSize;
  return int64_t(d->recordsStart) + VarkDocument_getRecordsLength(d) + vf::kLengthNodeSize;
}

}  // namespace

int VarkDocumentBuilder_create(VarkDocumentBuilder** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* b = static_cast<VarkDocumentBuilder*>(NvxMemory_calloc(1, sizeof(VarkDocumentBuilder)));
  if (!b) return NVX_NO_MEMORY;
  int status = MakeDocument(&b->document, &b->reader);
  if (status != NVX_OK) {
    NvxMemory_free(b);
    return status;
  }
  b->refCount = 1;
  *out = b;
  return NVX_OK;
}

void VarkDocumentBuilder_retain(VarkDocumentBuilder* builder) {
  if (builder) builder->refCount++;
}

void VarkDocumentBuilder_release(VarkDocumentBuilder* builder) {
  // A plain count, unlike the document's atomic one, so a builder must not be retained and
  // released from several threads at once.
  if (!builder || --builder->refCount > 0) return;
  FreeParts(builder);
  NvxMemory_free(builder);
}

void VarkDocumentBuilder_setBaseDocument(VarkDocumentBuilder* builder, VarkDocument* document) {
  if (!builder) return;
  // Retained before the old one is released, so that setting the same document again cannot free
  // it in between.
  VarkDocument_retain(document);
  VarkDocument_release(builder->baseDocument);
  builder->baseDocument = document;
  // The entries were checked against the former base's stamp and do not carry over to another one.
  DropPatches(builder);
}

VarkDocument* VarkDocumentBuilder_getDocument(const VarkDocumentBuilder* builder) {
  // The builder keeps its reference. A caller that needs the document beyond a reset or the last
  // release has to retain it.
  return builder ? builder->document : nullptr;
}

int VarkDocumentBuilder_append(VarkDocumentBuilder* b, const uint8_t* bytes, uint32_t count, uint32_t* consumed) {
  if (consumed) *consumed = 0;
  if (!b || (!bytes && count > 0)) return NVX_INVALID_ARGUMENT;
  // A remembered failure ends the call before it takes input, because the document can no longer
  // be continued correctly.
  if (b->failure != NVX_OK) return b->failure;
  if (b->patchCount > 0 && !b->baseDocument) return NVX_FAILED;
  VarkDocument* d = b->document;
  uint32_t used = 0;
  int status = NVX_OK;

  // The frame: just enough input to complete the next length field at a time, so that
  // each section's exact size is reserved before its bytes arrive.
  while (status == NVX_OK && d->nodesStart < 0 && used < count) {
    int64_t take = std::min<int64_t>(FrameTarget(b) - VarkDocument_getLength(d), count - used);
    if (take <= 0) {  // the field is all here but did not parse
      status = NVX_FAILED;
      break;
    }
    status = VarkDocument_append(d, bytes + used, uint32_t(take));
    if (status != NVX_OK) break;
    used += uint32_t(take);
    status = Parse(b);
    // Missing input is normal here: the piece ended inside a field, or the header node has not
    // arrived yet.
    if (status == NVX_MORE_INPUT) status = NVX_OK;
  }

  // The nodes: input and the older version's bytes in the order of their destinations,
  // never past the end of the nodes section.
  while (status == NVX_OK && d->nodesStart >= 0) {
    int64_t limit = 0;
    // Runs before the input is looked at, and once more after its last byte, so an entry due at
    // the current end is copied without waiting for another call.
    status = ApplyPatches(b, &limit);
    if (status != NVX_OK) break;
    // With 80 input bytes left, 200 missing and the next entry 30 bytes ahead, 30 are taken; the
    // next turn copies the entry and goes on with the input behind it.
    int64_t take = std::min<int64_t>({int64_t(count - used), VarkDocument_getNodesMissing(d), limit});
    if (take <= 0) break;
    status = VarkDocument_append(d, bytes + used, uint32_t(take));
    if (status == NVX_OK) used += uint32_t(take);
  }

  if (status == NVX_OK && !b->headerRead && d->nodesStart >= 0) {
    status = Parse(b);
    if (status == NVX_MORE_INPUT) status = NVX_OK;
  }

  // Running out of memory is not remembered, so it does not block later calls by itself.
  if (status == NVX_FAILED || status == NVX_OVERFLOW) b->failure = status;
  if (consumed) *consumed = used;
  // Progress comes before the status: the caller learns how much was taken, and a remembered
  // failure shows on the next call.
  if (used > 0) return NVX_OK;
  if (status == NVX_OK && count > 0) return VARK_END_OF_NODES;  // complete: takes no more
  return status;
}

int VarkDocumentBuilder_compact(VarkDocumentBuilder* builder, VarkNodeReader* reader) {
  if (!builder) return NVX_INVALID_ARGUMENT;
  VarkDocument* d = builder->document;
  const int32_t oldNodesStart = VarkDocument_getNodesStart(d);
  VarkNodeReader* readers[] = {builder->reader, reader};
  int32_t positions[2];
  // Both positions are noted before the bytes move, since they refer to the old layout.
  for (int i = 0; i < 2; i++) positions[i] = readers[i] ? VarkNodeReader_getPosition(readers[i]) : -1;
  int status = VarkDocument_compact(d);
  if (status != NVX_OK) return status;
  int32_t shift = oldNodesStart - VarkDocument_getNodesStart(d);
  for (int i = 0; i < 2; i++) {
    // Only bytes from the nodes-length node on have moved, so only readers there follow. If the
    // nodes start goes from 40 to 9, a reader at 60 is set to 29; an empty records section gives
    // shift 0 and no seek.
    if (readers[i] && shift > 0 && positions[i] >= oldNodesStart - vf::kLengthNodeSize)
      VarkNodeReader_seek(readers[i], positions[i] - shift);
  }
  return NVX_OK;
}

int VarkDocumentBuilder_reserveNodes(VarkDocumentBuilder* builder) {
  if (!builder) return NVX_INVALID_ARGUMENT;
  VarkDocument* d = builder->document;
  // Without a nodes start there is no size to reserve, which counts as success.
  if (VarkDocument_getNodesStart(d) < 0) return NVX_OK;
  VarkDocument_setGrowth(d, 0);
  return VarkDocument_reserve(d, uint32_t(VarkDocument_getNodesStart(d) + VarkDocument_getNodesLength(d)));
}

int VarkDocumentBuilder_reset(VarkDocumentBuilder* builder) {
  if (!builder) return NVX_INVALID_ARGUMENT;
  VarkDocument* document = nullptr;
  VarkNodeReader* reader = nullptr;
  // The replacements are made first, so a failure leaves the builder as it was.
  int status = MakeDocument(&document, &reader);
  if (status != NVX_OK) return status;
  // This drops the base document and its entries too, so a patched page needs setBaseDocument
  // again after a reset.
  FreeParts(builder);
  builder->document = document;
  builder->reader = reader;
  builder->headerRead = 0;
  builder->failure = NVX_OK;
  return NVX_OK;
}
