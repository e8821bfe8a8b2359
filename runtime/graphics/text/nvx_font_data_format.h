// The font data block that tells the page server the client's fonts, so that it lays
// pages out with the client's real widths. Big-endian; one record per existing font id
// from 0 to 1423, in id order:
//
//   u16  font id
//   u16  low 16 bits of the info word (line height, italic, monospaced, serif-like)
//   i32  ascent
//   i32  ascent + descent
//   i32  x 12  rounded advances of the sample characters, in the order below
//
// A block ends with its last record; ids that are not fonts have no record.
#pragma once

#include <cstdint>

constexpr int32_t NVX_FONT_DATA_SAMPLE_COUNT = 12;
constexpr uint16_t kNvxFontDataSamples[NVX_FONT_DATA_SAMPLE_COUNT] = {0x0020, 0x006D, 0x0069, 0x0030, 0x00E5, 0x0627,
                                                                      0x05DF, 0x03A8, 0x3041, 0x4E00, 0x330F, 0xBCE6};
// id (2) + info (2) + ascent (4) + height (4) + advances (12 x 4)
constexpr int32_t NVX_FONT_DATA_RECORD_SIZE = 2 + 2 + 4 + 4 + 4 * NVX_FONT_DATA_SAMPLE_COUNT;
