/*
 * Walks a Vark document node by node and writes a line of text for each. VarkDump_print owns the
 * walk: it wraps the bytes in a document, sets a reader on it and pulls nodes until the reader
 * returns something other than NVX_OK. Frame nodes are printed in that loop, while records, the
 * header and the remaining kinds go to PrintRecord, PrintHeader and PrintContent, which end their
 * own lines. Texts taken from the document pass through Quote, so a newline in a title cannot
 * split a line.
 */
#include "tools/vark-dump/vark_dump.h"

#include <cinttypes>

#include "runtime/core/nvx_status.h"
#include "vesk/vark/vark_document.h"
#include "vesk/vark/vark_format.h"
#include "vesk/vark/vark_node.h"
#include "vesk/vark/vark_node_reader.h"
#include "vesk/vark/vark_record.h"

namespace vf = vark_format;

namespace {

// A text in quotes, with quotes, backslashes and bytes outside printable ASCII escaped.
std::string Quote(const uint8_t* bytes, size_t length) {
  std::string s = "\"";
  for (size_t i = 0; i < length; i++) {
    uint8_t c = bytes[i];
    // Escaping the backslash as well keeps the output unambiguous: a backslash in the text comes
    // out doubled, so it can't be taken for the start of a \x escape.
    if (c == '"' || c == '\\') {
      s += '\\';
      s += char(c);
    } else if (c >= 0x20 && c < 0x7F) {
      s += char(c);
    } else {
      // Room for the backslash, the x, two hex digits and the terminating zero. A newline, for
      // example, becomes \x0a.
      char hex[5];
      snprintf(hex, sizeof(hex), "\\x%02x", c);
      s += hex;
    }
  }
  return s + "\"";
}

std::string Quote(const VarkText& t) { return Quote(t.bytes, t.length); }

// A printable byte is shown as a quoted character, any other as its decimal value: 0x4B gives 'K',
// 0x01 gives 1.
std::string Letter(uint8_t c) { return c >= 0x20 && c < 0x7F ? std::string("'") + char(c) + "'" : std::to_string(c); }

void PrintRect(FILE* out, const VarkNode* node) {
  int32_t x, y, w, h;
  VarkNode_getRect(node, &x, &y, &w, &h);
  fprintf(out, " rect %d,%d %dx%d", x, y, w, h);
}

void PrintHeader(FILE* out, const VarkNode* node) {
  // These three values come back through pointers and the getters' results are not looked at, so
  // each starts at 0 and never prints as garbage.
  uint8_t flags = 0;
  uint16_t stamp = 0;
  int32_t base = 0;
  VarkHeaderNode_getFlags(node, &flags);
  VarkHeaderNode_getStamp(node, &stamp);
  VarkHeaderNode_getDataBaseOffset(node, &base);
  fprintf(out, "header @%d version %u width %d height %d max-age %u flags 0x%02x stamp %u data-base %d", node->position,
          VarkDocument_getVersion(node->document), VarkHeaderNode_getWidth(node), VarkHeaderNode_getHeight(node),
          VarkHeaderNode_getMaxAge(node), flags, stamp, base);
  fprintf(out, " title %s second %s url-base %s url %s\n", Quote(VarkHeaderNode_getTitle(node)).c_str(),
          Quote(VarkHeaderNode_getSecondText(node)).c_str(), Quote(VarkHeaderNode_getURLBase(node)).c_str(),
          Quote(VarkHeaderNode_getPageURL(node)).c_str());
}

// The letter, position, class and length are printed first, whatever the class. The decoded part
// follows only if the record's reader accepts the content, so a record that can't be decoded still
// gets its line.
void PrintRecord(FILE* out, const VarkNode* node) {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  VarkRecord_getData(node, &data, &length);
  uint8_t letter = VarkRecord_getLetter(node);
  fprintf(out, "record %s @%d class %d %u bytes", Letter(letter).c_str(), node->position, VarkNode_getClassId(node),
          length);
  VarkText text;
  switch (VarkNode_getClassId(node)) {
    case vf::kClassCookie: {
      VarkCookieRecord cookie;
      if (VarkRecord_readCookie(node, &cookie) == NVX_OK) {
        fprintf(out, ": kind %u %s", cookie.kind, Quote(cookie.text).c_str());
      }
      break;
    }
    case vf::kClassOpenURL:
    case vf::kClassRedirect:
      if (VarkRecord_readText(node, &text) == NVX_OK) fprintf(out, ": %s", Quote(text).c_str());
      break;
    case vf::kClassCacheInfo:
      // A record may be empty, so the length is tested before its first byte is used.
      if (length > 0) fprintf(out, ": %u", data[0]);
      break;
    case vf::kClassLoadStatus: {
      VarkLoadStatusRecord status;
      if (VarkRecord_readLoadStatus(node, &status) == NVX_OK) fprintf(out, ": %d %u", status.code, status.value);
      break;
    }
    case vf::kClassPatch: {
      fprintf(out, ": stamp %u", VarkRecord_getPatchStamp(node));
      int32_t count = VarkRecord_getPatchCount(node);
      // An entry that can't be read is left out and the loop goes on, so the entries shown may be
      // fewer than the count.
      for (int32_t i = 0; i < count; i++) {
        VarkPatchEntry e;
        if (VarkRecord_getPatchEntry(node, i, &e) == NVX_OK) {
          fprintf(out, " [%d -> %d, %d]", e.source, e.destination, e.length);
        }
      }
      break;
    }
    default: break;
  }
  fputc('\n', out);
}

void PrintContent(FILE* out, const VarkNode* node) {
  // The tag letter is taken from the document itself, as the byte at the node's position.
  const char tag = char(*VarkDocument_pointerAt(node->document, node->position));
  fprintf(out, "%c @%d", tag, node->position);
  switch (node->kind) {
    case VARK_NODE_BOX: {
      PrintRect(out, node);
      int error = NVX_OK;
      // The colour is read straight from the document, as 4 bytes at a fixed distance from the
      // start of the node.
      uint32_t colour = VarkDocument_readUInt(node->document, node->position + vf::kBoxColour, 4, &error);
      fprintf(out, " colour 0x%08x", colour);
      break;
    }
    case VARK_NODE_FIELD: {
      PrintRect(out, node);
      fprintf(out, " type %s flags 0x%02x name %s value %s", Letter(VarkFNode_getInputType(node)).c_str(),
              VarkFNode_getFlags(node), Quote(VarkFNode_getName(node)).c_str(),
              Quote(VarkFNode_getValue(node)).c_str());
      int32_t options = 0;
      // An offset of 0 or less is treated as no option list, and the field's line then has no
      // options part.
      if (VarkFNode_getOptionList(node, &options) == NVX_OK && options > 0) fprintf(out, " options @%d", options);
      uint16_t font = 0;
      if (VarkFNode_getFontId(node, &font) == NVX_OK) fprintf(out, " font %u", font);
      break;
    }
    case VARK_NODE_IMAGE:
      PrintRect(out, node);
      fprintf(out, " data @%d %s key 0x%08x", VarkINode_getDataOffset(node),
              VarkINode_hasData(node) ? "present" : "missing", VarkINode_getCacheKey(node));
      break;
    case VARK_NODE_LIST: fprintf(out, " elements %d..%d", VarkLNode_getFirst(node), VarkLNode_getLast(node)); break;
    case VARK_NODE_META: {
      uint8_t subtype = VarkMNode_getSubtype(node);
      // Subtype 0 is shown as a word instead of a letter. The temporary string behind c_str()
      // lives until fprintf returns, so the pointer is good for the whole call.
      fprintf(out, " subtype %s %d bytes", subtype ? Letter(subtype).c_str() : "(ignored)",
              VarkMNode_getDataLength(node));
      break;
    }
    // The node's length includes what comes before its data, so that part is subtracted: a node
    // holding the bytes 1, 2, 3 prints 3 bytes.
    case VARK_NODE_DATA: fprintf(out, " %d bytes", VarkNode_getLength(node) - vf::kDataBytes); break;
    case VARK_NODE_TEXT: {
      PrintRect(out, node);
      uint16_t font = 0;
      VarkTNode_getFontId(node, &font);
      // Starts as an empty text, which Quote prints as "" without touching the null pointer.
      VarkText text{nullptr, 0};
      VarkTNode_getString(node, &text);
      fprintf(out, " font %u %s", font, Quote(text).c_str());
      break;
    }
    default: break;
  }
  fputc('\n', out);
}

}  // namespace

int VarkDump_print(FILE* out, const uint8_t* bytes, uint32_t length, std::string* error) {
  VarkDocument* d = nullptr;
  int status = VarkDocument_create(&d, bytes, length, length);
  if (status != NVX_OK) {
    if (error) *error = "out of memory";
    return status;
  }
  VarkNodeReader* reader = nullptr;
  status = VarkNodeReader_create(&reader, d);
  if (status != NVX_OK) {
    VarkDocument_release(d);
    if (error) *error = "out of memory";
    return status;
  }
  VarkNode* node = nullptr;
  int32_t count = 0;
  // The same node variable is handed back to the reader on each turn and freed once after the
  // loop. The loop also stops at VARK_END_OF_NODES, so leaving it is not in itself an error.
  while ((status = VarkNodeReader_next(reader, &node, true, nullptr)) == NVX_OK) {
    count++;
    switch (node->kind) {
      case VARK_NODE_PROGRESS:
        // The percentage is the byte right after the tag.
        fprintf(out, "progress @%d %u%%\n", node->position, *(VarkDocument_pointerAt(d, node->position) + 1));
        break;
      case VARK_NODE_DOCUMENT_LENGTH:
        fprintf(out, "document-length @%d %d\n", node->position, VarkDocument_getDeclaredLength(d));
        break;
      case VARK_NODE_RECORDS_LENGTH:
        fprintf(out, "records-length @%d %d\n", node->position, VarkDocument_getRecordsLength(d));
        break;
      case VARK_NODE_NODES_LENGTH:
        fprintf(out, "nodes-length @%d %d\n", node->position, VarkDocument_getNodesLength(d));
        break;
      case VARK_NODE_RECORD: PrintRecord(out, node); break;
      case VARK_NODE_HEADER: PrintHeader(out, node); break;
      default: PrintContent(out, node); break;
    }
  }
  // Taken while the reader still exists. It is the end of the nodes on success, and the start of
  // the node that could not be read otherwise.
  const int32_t at = VarkNodeReader_getPosition(reader);
  if (status == VARK_END_OF_NODES) {
    // Reaching the end is success for the caller, so the reader's end status is turned into
    // NVX_OK.
    status = NVX_OK;
    fprintf(out, "end @%d: %d nodes\n", at, count);
    // Bytes after the nodes section are reported but do not make the dump fail.
    if (at < VarkDocument_getLength(d)) fprintf(out, "trailing %d bytes\n", VarkDocument_getLength(d) - at);
  } else if (error) {
    char message[160];
    // NVX_MORE_INPUT means that the bytes ran out inside a node, which is told apart from a node
    // whose content is invalid.
    if (status == NVX_MORE_INPUT) {
      snprintf(message, sizeof(message), "the document ends early: the node at position %d is cut (%d bytes in all)",
               at, VarkDocument_getLength(d));
    } else {
      snprintf(message, sizeof(message), "invalid node at position %d (status %d)", at, status);
    }
    *error = message;
  }
  // Released in the reverse order of creation, because the reader works on the document.
  VarkNode_free(node);
  VarkNodeReader_release(reader);
  VarkDocument_release(d);
  return status;
}
