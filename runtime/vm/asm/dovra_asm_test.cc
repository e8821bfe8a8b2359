/*
 * Runs small assembly texts through the assembler and its images through the disassembler,
 * checking exact error texts, encoded branch bytes and listing lines. Every test works in memory,
 * and the listing tests get their images from the assembler, so a fault there fails them too.
 */
#include "runtime/vm/asm/dovra_asm.h"

#include <gtest/gtest.h>

namespace {

TEST(DovraAsm, ReportsTheLineOfTheFirstError) {
  const std::pair<const char*, const char*> rows[] = {
      {".func f\n push_1\n frobnicate\n", "line 3: unknown instruction frobnicate"},
      {".func f\n push_s16\n", "line 2: push_s16: missing operand"},
      {".func f\n push_u8p6 300\n", "line 2: push_u8p6: operand 300 out of range"},
      {".func f\n goto8 nowhere\n", "line 2: undefined symbol nowhere"},
      {".func f\nx: nop\nx: nop\n", "line 3: symbol defined twice: x"},
      {".class A super=B\n", "line 1: unknown class B"},
      {".func f\n.table_switch T f f f\n", "line 2: switch tables live in the data area (.data)"},
  };
  // Each row gets a fresh output, so an error or image from one row cannot satisfy the next.
  for (auto& row : rows) {
    DovraAsmOutput out;
    EXPECT_FALSE(DovraAsm_assemble(row.first, &out));
    EXPECT_EQ(out.error, row.second);
    // A failed assembly must leave no partial image behind.
    EXPECT_TRUE(out.image.empty());
  }
}

TEST(DovraAsm, BranchAndCallDisplacementsUseTheirBases) {
  DovraAsmOutput out;
  ASSERT_TRUE(
      DovraAsm_assemble(".func f export=0\n"
                        "a: goto8 b\n"            // offset 1: b - (1 + 2)
                        "b: call_this_rel16 f\n"  // offset 3: 0 - 3
                        "jsr16 a\n",              // offset 6: 1 - (6 + 2)
                        &out))
      << out.error;
  const std::vector<uint8_t>& img = out.image;
  // The code is the last 9 bytes (no data, no strings).
  std::vector<uint8_t> code(img.end() - 9, img.end());
  // After the one-byte function header, the displacements are 0, -3 (FF FD) and -7 (FF F9), high
  // byte first. The bases differ: goto8 counts from the end of its instruction, the call from its
  // own opcode, jsr16 from its last operand byte.
  EXPECT_EQ(code, (std::vector<uint8_t>{0x00, 0x52, 0x00, 0x32, 0xFF, 0xFD, 0x8D, 0xFF, 0xF9}));
}

TEST(DovraAsm, ListingShowsHeadersAndInstructions) {
  DovraAsmOutput out;
  ASSERT_TRUE(DovraAsm_assemble(".func f export=0 ints=1\n load_int_local_0 return_int\n", &out));
  std::string listing = DovraAsm_disassemble(out.image.data(), out.image.size());
  EXPECT_NE(listing.find("0: .func flags=0x40"), std::string::npos) << listing;
  // The header takes offset 0, so the first instruction is at 1.
  EXPECT_NE(listing.find("1: load_int_local_0"), std::string::npos) << listing;
  EXPECT_NE(listing.find("2: return_int"), std::string::npos) << listing;
  EXPECT_EQ(DovraAsm_disassemble(out.image.data(), 3), "not a Dovra image (bad magic)\n");
}

// The caller learns that an image did not parse, not only the reader of the listing.
TEST(DovraAsm, ListingReportsAnImageThatDoesNotParse) {
  DovraAsmOutput out;
  ASSERT_TRUE(DovraAsm_assemble(".func f export=0 ints=1\n load_int_local_0 return_int\n", &out));
  const struct {
    size_t length;
    const char* error;
  } cases[] = {{out.image.size(), ""}, {3, "not a Dovra image (bad magic)"}, {out.image.size() - 1, "truncated image"}};
  for (const auto& c : cases) {
    // Must start empty for each case, because a successful listing leaves it untouched.
    std::string error;
    std::string listing = DovraAsm_disassemble(out.image.data(), c.length, &error);
    EXPECT_EQ(error, c.error) << c.length;
    if (*c.error) {
      // The extra 1 covers the newline: for "truncated image", 15 characters, the last 16 are
      // compared.
      EXPECT_EQ(listing.substr(listing.size() - error.size() - 1), error + "\n");
    }
  }
}

}  // namespace
