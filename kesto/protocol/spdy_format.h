// The framing of a proxy connection: SPDY draft 2 frames. Shared by the engine's parser and
// writers, the test proxy, the tests, the benchmarks and the fuzz targets.
//
// All integers are big-endian. Every frame starts with an 8-byte header:
//   control frame: u16  0x8000 | version (2)
//                  u16  type
//   data frame:    u16  high 15 bits of the stream id (bit 15 clear)
//                  u16  low 16 bits of the stream id
//   both:          u8   flags (0x01 FIN on SYN_STREAM, SYN_REPLY, HEADERS and data frames)
//                  u24  payload length
// Control payloads:
//   SYN_STREAM  u32 stream id, u32 associated stream id, u16 priority << 14, header block
//   SYN_REPLY   u32 stream id, u16 reserved (0), header block
//   HEADERS     as SYN_REPLY
//   RST_STREAM  u32 stream id, u32 status code
//   PING        u32 ping id: the proxy's are even, the client's odd
//   GOAWAY      anything; it ends the connection
//   vendor      u8 subtype, then the subtype's fields (kesto_vendor_format.h)
// Header block, compressed as one unit by a zlib stream that lives as long as the
// connection (one per direction) and starts from kSpdyDictionary:
//   u16 n, then n times (u16 name length, name bytes, u16 value length, value bytes).
//   A name that carries several values carries them in one value, joined by NUL bytes.
#pragma once

#include <cstdint>

constexpr uint16_t kSpdyVersion = 2;
constexpr uint32_t kSpdyFrameHeaderSize = 8;
constexpr uint16_t kSpdyControlBit = 0x8000;
constexpr uint32_t kSpdyMaxPayloadLength = 0xFFFFFF;  // 24 bits
constexpr uint8_t kSpdyFlagFin = 0x01;
// Width in bytes of every count and length inside a header block.
constexpr int kSpdyLengthWidth = 2;

enum SpdyControlType : uint16_t {
  kSpdySynStream = 1,
  kSpdySynReply = 2,
  kSpdyRstStream = 3,
  kSpdySettings = 4,  // never used by the proxy: reported as unexpected
  kSpdyNoop = 5,
  kSpdyPing = 6,
  kSpdyGoAway = 7,
  kSpdyHeaders = 8,
  kSpdyVendor = 0xFFFE,
};

// RST_STREAM status codes the client sends.
enum SpdyRstStatus : uint32_t {
  kSpdyRstRefused = 3,
  kSpdyRstCancel = 5,
};

// The header dictionary of SPDY draft 2. Its terminating NUL byte is part of it:
// sizeof(kSpdyDictionary) == 907 bytes go to zlib.
inline constexpr char kSpdyDictionary[] =
    "optionsgetheadpostputdeletetraceacceptaccept-charsetaccept-encodingaccept-"
    "languageauthorizationexpectfromhostif-modified-sinceif-matchif-none-matchi"
    "f-rangeif-unmodifiedsincemax-forwardsproxy-authorizationrangerefererteuser"
    "-agent10010120020120220320420520630030130230330430530630740040140240340440"
    "5406407408409410411412413414415416417500501502503504505accept-rangesageeta"
    "glocationproxy-authenticatepublicretry-afterservervarywarningwww-authentic"
    "ateallowcontent-basecontent-encodingcache-controlconnectiondatetrailertran"
    "sfer-encodingupgradeviawarningcontent-languagecontent-lengthcontent-locati"
    "oncontent-md5content-rangecontent-typeetagexpireslast-modifiedset-cookieMo"
    "ndayTuesdayWednesdayThursdayFridaySaturdaySundayJanFebMarAprMayJunJulAugSe"
    "pOctNovDecchunkedtext/htmlimage/pngimage/jpgimage/gifapplication/xmlapplic"
    "ation/xhtmltext/plainpublicmax-agecharset=iso-8859-1utf-8gzipdeflateHTTP/1"
    ".1statusversionurl";
static_assert(sizeof(kSpdyDictionary) == 907, "the dictionary with its NUL is 907 bytes");
