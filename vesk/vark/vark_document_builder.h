// VarkDocumentBuilder: turns the bytes a page request receives into a growing
// VarkDocument. It takes bytes in any split, finds the frame as it arrives, reserves the
// exact size of each section once its length is known (so that a page is copied into its
// buffer once), and, when the server sends the page as a patch against an older version
// of it (the 'O' record), splices the older page's bytes in where the patch entries say.
//
// One per page request; reference-counted; one thread at a time.
#pragma once

#include <cstdint>

#include "vesk/vark/vark_node_reader.h"
#include "vesk/vark/vark_record.h"

struct VarkDocumentBuilder {
  uint8_t refCount;
  VarkDocument* baseDocument;  // the older version patches copy from, retained, or null
  VarkDocument* document;      // capacity 1024, growth 1024 at the start
  VarkNodeReader* reader;      // raw, over the document
  VarkNode* node;              // the node the reader returned last
  VarkPatchEntry* patches;
  uint16_t nextPatch;
  uint16_t patchCount;
  uint8_t headerRead;
  int failure;  // a build that failed stays failed until reset
};

// 0; 4 without out; 2 without memory.
int VarkDocumentBuilder_create(VarkDocumentBuilder** out);
void VarkDocumentBuilder_retain(VarkDocumentBuilder* builder);
// The last reference frees the documents, the reader, the node and the patch entries.
void VarkDocumentBuilder_release(VarkDocumentBuilder* builder);
// Retains the older version (releasing the previous one) and drops the patch entries.
void VarkDocumentBuilder_setBaseDocument(VarkDocumentBuilder* builder, VarkDocument* document);
VarkDocument* VarkDocumentBuilder_getDocument(const VarkDocumentBuilder* builder);

// Takes received bytes; *consumed tells how many (the rest belongs to the next document
// of the stream once this one is complete). 0 when anything was consumed or nothing was
// given; else the status that stopped it: 529 when the document is complete, 1 when the
// document or its patch is malformed (it stays so: every later call answers 1 until a
// reset), 2 without memory (nothing was lost: give the same bytes again), 5 when the
// document would pass 2^31 - 1 bytes.
int VarkDocumentBuilder_append(VarkDocumentBuilder* builder, const uint8_t* bytes, uint32_t count, uint32_t* consumed);
// Removes the records section of the document (VarkDocument_compact), keeping the
// builder's place in it, and the place of `reader` (another reader over the document, or
// null) when it stands at or past the nodes-length node.
int VarkDocumentBuilder_compact(VarkDocumentBuilder* builder, VarkNodeReader* reader);
// Sets the capacity to the end of the nodes section exactly; nothing while the nodes start
// is not known.
int VarkDocumentBuilder_reserveNodes(VarkDocumentBuilder* builder);
// Drops everything, the older version included, and starts a new empty document.
int VarkDocumentBuilder_reset(VarkDocumentBuilder* builder);
