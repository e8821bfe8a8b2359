// Vark documents: the compact byte form of one laid-out page, as the page server sends it
// and as saved pages keep it. The one description of its bytes, shared by the reader, the
// builder, the placeholder writer, the tests, vark-dump and the fuzz target. Every integer
// is big-endian; u24/s24 are 3-byte integers; a "text" is a u16 byte count and that many
// bytes (UTF-8, not terminated).
//
// Frame:
//   [0xFF, hint]*    progress nodes, 2 bytes each, while the server still lays the page out
//   u24 D            document-length node: the bytes that follow this field
//   u24 R            records-length node
//   R bytes          records, one after another
//   u24 N            nodes-length node
//   N bytes          the header node, then content nodes (0xFF progress nodes may stand
//                    among them and are skipped)
//
// Header node (first node of the nodes section):
//   version <= 15: u8 version, u16 width, u24 height, u8 kind 'D'/'M'/'S', 2 bytes kept,
//                  u16 maximum age, title text
//   version 16:    u8 version, u16 width, u24 height, u16 maximum age, title text
//   then texts: second header text, URL base, page URL (a leading 0 byte: relative to the
//   URL base); u8 flags (version 4 and up); stamp (u8 for 12-15, u16 for 16); u24 data
//   base offset (12 and up).
//
// Content nodes (offsets from the tag byte):
//   box part of 'B' 'F' 'I' 'T': +1 s16 x, +3 s24 y (differences from the previous
//     box-part node), +6 s16 width, +8 s24 height, +11 u32 colour
//   'B' box part only
//   'F' +15 u8 input type, +16 u8 form flags, +17 text name, text value (values split by 0
//     bytes), u24 option-list node offset, version 16: u16 font id
//   'I' <= 13: +18 u24 data offset;  14-15: +18 u24 data offset, +21 u8 attribute count;
//       16: +15 u24 data offset, +18 u8 attribute count; attributes follow the count
//   'L' +4 u24 first element record, +7 u24 last element record (node offsets)
//   'M' +1 u8 subtype, +2 u24 data length n, +5 n bytes
//   'N' six bytes
//   'S' +1 u24 data length n, +4 n bytes (element records, image data, option lists)
//   'T' <= 15: +15 u8 font id, +16 text;  16: +15 u16 font id, +17 u8 attribute count,
//       +18 attributes, then the text
//   attribute: u8 key, u16 value length, value
//
// Records: u8 type (bit 7: long form; bits 0-6 the letter), u16 (short) or u32 (long)
// data length n, n data bytes.
//
// Element records (inside 'S' data, reached by node offset): u8 tag, u8 rectangle count r,
// r x (s16 x, s24 y, s16 width, s24 height; absolute), then version <= 12: link text, data
// text; version >= 13: data text, u8 attribute count, attributes.
#pragma once

#include <cstdint>

namespace vark_format {

// ---- Frame ----
inline constexpr uint8_t kProgressTag = 0xFF;
inline constexpr int32_t kProgressNodeLength = 2;
inline constexpr int32_t kLengthNodeSize = 3;  // each of the three frame length nodes
inline constexpr int32_t kTextLengthSize = 2;

// ---- Header node ----
inline constexpr int kMaxVersion = 16;
inline constexpr int kFlagsFromVersion = 4;   // the flags byte exists from this version
inline constexpr int kStampFromVersion = 12;  // stamp and data base offset from this version
inline constexpr int kWideVersion = 16;       // the version of the short header and wide stamp
inline constexpr int32_t kHeaderVersion = 0;
inline constexpr int32_t kHeaderWidth = 1;   // u16
inline constexpr int32_t kHeaderHeight = 3;  // u24
inline constexpr int32_t kHeaderKind = 6;    // u8, versions below 16
inline constexpr int32_t kHeaderMaxAge = 9;  // u16, versions below 16
inline constexpr int32_t kHeaderTitle = 11;  // versions below 16
inline constexpr int32_t kHeaderMaxAgeWide = 6;
inline constexpr int32_t kHeaderTitleWide = 8;
inline constexpr int32_t kHeaderTextCount = 4;  // title, second text, URL base, page URL
// Bytes after the page URL text: flags, stamp and data base offset.
inline constexpr int32_t kHeaderTailNarrow = 1 + 1 + 3;  // versions 12 to 15
inline constexpr int32_t kHeaderTailWide = 1 + 2 + 3;    // version 16
inline constexpr uint8_t kPageKinds[] = {'D', 'M', 'S'};
inline constexpr uint8_t kRelativeURLMark = 0;  // first byte of a page URL relative to the base

// Header flags.
inline constexpr uint8_t kFlagFirst = 0x01;
inline constexpr uint8_t kFlagSecurityMask = 0x06;
inline constexpr int kFlagSecurityShift = 1;
inline constexpr uint8_t kFlagShareable = 0x10;
inline constexpr uint8_t kFlagDataPass = 0x40;
// A copy the client saved: its box-part positions are stored as differences. Files saved
// without it store absolute positions.
inline constexpr uint8_t kFlagSavedCopy = 0x80;

// ---- Content nodes ----
inline constexpr uint8_t kTagBox = 'B';
inline constexpr uint8_t kTagField = 'F';
inline constexpr uint8_t kTagImage = 'I';
inline constexpr uint8_t kTagList = 'L';
inline constexpr uint8_t kTagMeta = 'M';
inline constexpr uint8_t kTagN = 'N';
inline constexpr uint8_t kTagData = 'S';
inline constexpr uint8_t kTagText = 'T';

// Box part.
inline constexpr int32_t kBoxX = 1;        // s16
inline constexpr int32_t kBoxY = 3;        // s24
inline constexpr int32_t kBoxWidth = 6;    // s16
inline constexpr int32_t kBoxHeight = 8;   // s24
inline constexpr int32_t kBoxColour = 11;  // u32
inline constexpr int32_t kBoxPartSize = 15;

// 'F'.
inline constexpr int32_t kFieldType = 15;
inline constexpr int32_t kFieldFlags = 16;
inline constexpr int32_t kFieldName = 17;
inline constexpr int32_t kFieldOptionsSize = 3;  // u24 after the value
inline constexpr int32_t kFieldFontSize = 2;     // u16 after the options, version 16

// 'I'.
inline constexpr int32_t kImageLengthOld = 21;       // versions 13 and lower
inline constexpr int kImageAttributesFrom = 14;      // attributes from this version
inline constexpr int32_t kImageDataOffset = 18;      // u24, below 16
inline constexpr int32_t kImageAttributeCount = 21;  // u8, 14 and 15
inline constexpr int32_t kImageDataOffsetWide = 15;  // u24, 16
inline constexpr int32_t kImageAttributeCountWide = 18;
inline constexpr uint8_t kImageCacheKey = 'c';

// 'L'.
inline constexpr int32_t kListFirst = 4;  // u24
inline constexpr int32_t kListLast = 7;   // u24
inline constexpr int32_t kListLength = 10;

// 'M'.
inline constexpr int32_t kMetaSubtype = 1;
inline constexpr int32_t kMetaDataLength = 2;  // u24
inline constexpr int32_t kMetaData = 5;
inline constexpr uint8_t kMetaSubtypes[] = {'C', 'I', 'P', 'S', 'T', 'V', 's', 't', 'u'};
// 'C' content blocks.
inline constexpr int32_t kBlocksAnchorCount = 5;  // u16
inline constexpr int32_t kBlocksAnchorGap = 7;    // u8
inline constexpr int32_t kBlocksScrollX = 8;      // u16
inline constexpr int32_t kBlocksScrollY = 10;     // u24
inline constexpr int32_t kBlocksFirst = 13;
inline constexpr int32_t kBlocksHeaderSize = 8;  // data bytes before the blocks
inline constexpr int32_t kBlockSize = 6;         // u24 height, u8 flags, u16 anchor count
// 'T' text areas: u24 left, top, right, bottom each.
inline constexpr int32_t kAreaSize = 12;
// 'P' private context: u8 from the data start, the context id of the private load the
// page answers (255 none).
// 'V' meta viewport: three u16 and one u8 from the data start.
inline constexpr int32_t kViewportSize = 7;
inline constexpr int kMetaSTextCount = 7;

// 'N', 'S'.
inline constexpr int32_t kNLength = 7;
inline constexpr int32_t kDataLength = 1;  // u24
inline constexpr int32_t kDataBytes = 4;

// 'T'.
inline constexpr int32_t kTextFont = 15;            // u8 below 16, u16 in 16
inline constexpr int32_t kTextString = 16;          // below 16
inline constexpr int32_t kTextAttributeCount = 17;  // 16
inline constexpr int32_t kTextAttributes = 18;      // 16
inline constexpr uint8_t kTextKind = 't';
inline constexpr uint8_t kTextKindSkipped = 's';  // texts find and selection pass over

// Attributes (element records, 'I' and 'T' nodes).
inline constexpr int32_t kAttributeHeaderSize = 3;  // key, u16 length

// ---- Element records ----
inline constexpr int32_t kElementTag = 0;
inline constexpr int32_t kElementAreaCount = 1;
inline constexpr int32_t kElementAreas = 2;
inline constexpr int32_t kElementAreaSize = 10;
inline constexpr int kElementAttributesFrom = 13;  // data text + attributes from this version
inline constexpr uint8_t kElementTags[] = {'A', 'C', 'I', 'L', 'N', 'P', 'S', 'W', 'i', 'w'};
inline constexpr uint8_t kElementLinkText = 't';
inline constexpr uint8_t kElementOriginalURL = 'o';
inline constexpr int32_t kTargetOffsetSize = 3;  // u24 at the start of 'I' and 'A' data
// Attribute keys that folding reports as they are; the first other key counts as 'p'.
inline constexpr uint8_t kFoldingKeys[] = {'4', '6', 'B', 'F', 'L', 'N', 'f', 'l', 'r', 's', 't'};
inline constexpr uint8_t kFoldingOtherKey = 'p';

// ---- Records ----
inline constexpr uint8_t kRecordLongForm = 0x80;
inline constexpr uint8_t kRecordLetterMask = 0x7F;
inline constexpr int32_t kRecordShortHeader = 3;  // type, u16 length
inline constexpr int32_t kRecordLongHeader = 5;   // type, u32 length
inline constexpr int32_t kPatchEntrySize = 9;     // u24 source, u24 destination, u24 length

// Class ids of every node kind.
enum ClassId : int {
  kClassHeader = 1,
  kClassBox = 2,
  kClassField = 3,
  kClassImage = 4,
  kClassList = 5,
  kClassMeta = 6,
  kClassN = 7,
  kClassData = 8,
  kClassText = 9,
  // Records, by letter.
  kClassErrorRecord = 10,       // 'f': the server failed the request
  kClassCookie = 11,            // 'K', 'k'
  kClassDialog0 = 13,           // 'D': script dialog of kind 0
  kClassDialog2 = 14,           // 'P': script dialog of kind 2
  kClassDialog1 = 15,           // 'N': script dialog of kind 1
  kClassCacheInfo = 16,         // 'C'
  kClassOpenURL = 17,           // 'p'
  kClassRedirect = 18,          // 'r'
  kClassMetaRefresh = 19,       // 'e'
  kClassFormFill = 22,          // 'W'
  kClassAuthRequest = 23,       // 'H'
  kClassDownload = 24,          // 'F'
  kClassLoadStatus = 25,        // 'L'
  kClassProgramValue = 26,      // 'l'
  kClassPushedData = 27,        // 'c'
  kClassPushedSpeedDials = 28,  // '#'
  kClassPushedEnd = 29,         // 'g'
  kClassPushedConfig = 30,      // 'V'
  kClassSpeedDialResetE = 31,   // 'E'
  kClassSpeedDialResetU = 32,   // 'u'
  kClassRecordM = 33,           // 'M'
  kClassRecordS = 34,           // 's'
  kClassPatch = 35,             // 'O'
  kClassRecordH = 36,           // 'h'
  kClassRecordO = 37,           // 'o'
  kClassRecordSlash = 38,       // '/'
  kClassRecordOther = 41,       // any other letter
  kClassProgress = 42,
  kClassDocumentLength = 43,
  kClassRecordsLength = 44,
  kClassNodesLength = 45,
};

// The class id of a record letter (the low 7 bits of its type byte).
inline constexpr int RecordClassId(uint8_t letter) {
  switch (letter) {
    case '#': return kClassPushedSpeedDials;
    case '/': return kClassRecordSlash;
    case 'C': return kClassCacheInfo;
    case 'D': return kClassDialog0;
    case 'E': return kClassSpeedDialResetE;
    case 'F': return kClassDownload;
    case 'H': return kClassAuthRequest;
    case 'K': return kClassCookie;
    case 'L': return kClassLoadStatus;
    case 'M': return kClassRecordM;
    case 'N': return kClassDialog1;
    case 'O': return kClassPatch;
    case 'P': return kClassDialog2;
    case 'V': return kClassPushedConfig;
    case 'W': return kClassFormFill;
    case 'c': return kClassPushedData;
    case 'e': return kClassMetaRefresh;
    case 'f': return kClassErrorRecord;
    case 'g': return kClassPushedEnd;
    case 'h': return kClassRecordH;
    case 'k': return kClassCookie;
    case 'l': return kClassProgramValue;
    case 'o': return kClassRecordO;
    case 'p': return kClassOpenURL;
    case 'r': return kClassRedirect;
    case 's': return kClassRecordS;
    case 'u': return kClassSpeedDialResetU;
    default: return kClassRecordOther;
  }
}

// 'L' record: the load-status letter as the document engine numbers it.
inline constexpr int LoadStatusCode(uint8_t letter) {
  switch (letter) {
    case 'O': return 0;
    case 'D': return 1;
    case 'c': return 2;
    case 'i': return 3;
    case 't': return 4;
    default: return 5;
  }
}

}  // namespace vark_format
