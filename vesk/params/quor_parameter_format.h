// Typed request parameters on the wire: the records inside message 22 (the parameters of
// a request, quor_frame_format.h), the one description shared by the parameter encoder,
// the test page server's decoder and the tests. Numbers are big-endian.
//
// Message 22 payload:
//   total (4)   length of the records that follow
//   records, by increasing parameter id; absent parameters are left out
//
// Record:
//   kind (1)    QuorParameterRecordKind
//   id (2)      parameter id, 0 to 113
//   kind 0: length L (1), L below 255, then L bytes           size L + 4
//   kind 1: length L (4), L of 255 or more, then L bytes      size L + 7
//   kind 2: the value (1)                                     size 4
//   kind 3: the value (4)                                     size 7
//
// Parameter 9 (files to upload) is one record of kind 0 or 1 whose L is the size of the
// whole list; for each file in list order:
//   name length (2), field name, base-name length (2), the file's base name (its path
//   after the last '/'), file size (4), the file's bytes
// so L = sum over files of (name length + base-name length + 8 + file size).
#pragma once

#include <cstdint>

enum QuorParameterRecordKind : uint8_t {
  QUOR_RECORD_SHORT_BYTES = 0,
  QUOR_RECORD_LONG_BYTES = 1,
  QUOR_RECORD_BYTE = 2,
  QUOR_RECORD_INT = 3,
};

constexpr uint32_t QUOR_PARAMETERS_TOTAL_SIZE = 4;                          // the u32 before the records
constexpr uint32_t QUOR_RECORD_HEAD_SIZE = 3;                               // kind and id
constexpr uint32_t QUOR_RECORD_SHORT_MAX = 254;                             // longest value of a short record
constexpr uint32_t QUOR_RECORD_SHORT_OVERHEAD = QUOR_RECORD_HEAD_SIZE + 1;  // and one length byte
constexpr uint32_t QUOR_RECORD_LONG_OVERHEAD = QUOR_RECORD_HEAD_SIZE + 4;   // and four length bytes
constexpr uint32_t QUOR_RECORD_BYTE_SIZE = QUOR_RECORD_HEAD_SIZE + 1;
constexpr uint32_t QUOR_RECORD_INT_SIZE = QUOR_RECORD_HEAD_SIZE + 4;
// Bytes of one file entry of parameter 9 besides the names and the file.
constexpr uint32_t QUOR_FILE_ENTRY_OVERHEAD = 8;

// Types of a parameter as the client keeps it.
enum QuorParameterType : uint32_t {
  QUOR_TYPE_BYTES = 0,     // bytes (record kind 0 or 1 by length)
  QUOR_TYPE_FILE = 1,      // parameter 9 only: one file to upload {field name, path}
  QUOR_TYPE_FILES = 2,     // parameter 9 only: the file list of a pending request
  QUOR_TYPE_TEXT = 64,     // text bytes without terminator; on the wire as bytes
  QUOR_TYPE_BYTE = 128,    // integer sent as one byte (its low 8 bits)
  QUOR_TYPE_INT = 192,     // integer sent as four bytes
  QUOR_TYPE_ABSENT = 255,  // nothing is sent; pending, it takes a value back
};

constexpr uint32_t QUOR_PARAMETER_MAX_ID = 113;

// The parameter ids the client uses.
enum QuorParameterId : uint32_t {
  QUOR_PARAM_VERSION = 0,      // fixed 16
  QUOR_PARAM_3 = 3,            // fixed 0
  QUOR_PARAM_FONT_DIGEST = 6,  // 32-byte digest of the client's font data
  QUOR_PARAM_FILES = 9,        // files to upload
  QUOR_PARAM_DEFAULT_FONT = 14,
  QUOR_PARAM_PAGE_LOAD_15 = 15,
  QUOR_PARAM_THUMBNAIL = 17,
  QUOR_PARAM_VIEW_WIDTH = 19,
  QUOR_PARAM_VIEW_HEIGHT = 20,
  QUOR_PARAM_RENDER_MODE = 21,
  QUOR_PARAM_MEMORY = 22,
  QUOR_PARAM_IMAGES = 23,
  QUOR_PARAM_CAPABILITIES = 24,
  QUOR_PARAM_SCREEN_WIDTH = 25,
  QUOR_PARAM_SCREEN_HEIGHT = 26,
  QUOR_PARAM_THUMBNAIL_TEXT = 27,
  QUOR_PARAM_FONT_COVERAGE = 28,
  QUOR_PARAM_REQUEST_TYPE = 29,
  QUOR_PARAM_RESOLUTION = 32,
  QUOR_PARAM_SERVER_VALUE_33 = 33,
  QUOR_PARAM_BRAND_SERVER = 34,
  QUOR_PARAM_CLIENT_COOKIE = 35,
  QUOR_PARAM_PUSH = 37,
  QUOR_PARAM_REFERRER = 38,
  QUOR_PARAM_SERVER_VALUE_40 = 40,
  QUOR_PARAM_USER_AGENT = 41,
  QUOR_PARAM_POST_BODY = 42,
  QUOR_PARAM_CAPABILITIES_2 = 43,
  QUOR_PARAM_DPI_X = 47,
  QUOR_PARAM_DPI_Y = 48,
  QUOR_PARAM_LANGUAGE = 49,
  QUOR_PARAM_COOKIE_RESET = 50,
  QUOR_PARAM_URL = 53,
  QUOR_PARAM_CLIENT_VERSION = 54,
  QUOR_PARAM_PAGE_LOAD_56 = 56,
  QUOR_PARAM_COUNTRY = 57,
  QUOR_PARAM_UNIX_TIME = 58,
  QUOR_PARAM_TIME_ZONE = 59,
  QUOR_PARAM_PAGE_LOAD_61 = 61,
  QUOR_PARAM_CACHED_STAMP = 62,
  QUOR_PARAM_HEADERS = 64,
  QUOR_PARAM_OPTION_65 = 65,
  QUOR_PARAM_THROUGHPUT = 69,
  QUOR_PARAM_DYNAMIC_HEADERS = 73,
  QUOR_PARAM_74 = 74,
  QUOR_PARAM_PLATFORM = 75,
  QUOR_PARAM_DENSITY = 76,
  QUOR_PARAM_DYNAMIC_CHECKSUMS = 77,
  QUOR_PARAM_CAMPAIGN = 78,
  QUOR_PARAM_DYNAMIC_HEADERS_2 = 79,
  QUOR_PARAM_FONT_SCALE = 80,
  QUOR_PARAM_SCRIPTS = 82,
  QUOR_PARAM_DEVICE_KIND = 87,
  QUOR_PARAM_PLATFORM_VERSION = 88,
  QUOR_PARAM_FIRST_URL = 90,
  QUOR_PARAM_MOBILE_CODES = 92,
  QUOR_PARAM_LOAD_REASON = 93,
  QUOR_PARAM_REQUEST_CODE = 101,
  QUOR_PARAM_REQUEST_SUB_CODE = 102,
  QUOR_PARAM_REQUEST_TAG = 103,
  QUOR_PARAM_SCALE = 104,
  QUOR_PARAM_PRIVATE_CONTEXT = 106,
  QUOR_PARAM_DYNAMIC_PUSH_HEADER = 107,
  QUOR_PARAM_DYNAMIC_CLEARED = 108,
  QUOR_PARAM_CAPABILITIES_3 = 109,
  QUOR_PARAM_STATISTICS = 111,
  QUOR_PARAM_DYNAMIC_USAGE = 112,
};

// Bits of parameter 24 the client itself manages.
constexpr uint32_t QUOR_CAPABILITY_SOCKET = 0x20000;       // set on a socket transport
constexpr uint32_t QUOR_CAPABILITY_STICKY = 0x100000;      // once on, never cleared
constexpr uint32_t QUOR_CAPABILITY_QUICK_LOAD = 0x400000;  // a quick-load request

// The record size of a value of `length` bytes (64 bits: a file list may be long).
inline uint64_t QuorParameterRecord_bytesSize(uint64_t length) {
  return length + (length <= QUOR_RECORD_SHORT_MAX ? QUOR_RECORD_SHORT_OVERHEAD : QUOR_RECORD_LONG_OVERHEAD);
}
