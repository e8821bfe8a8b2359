/*
 * Tests the dump at two levels. VarkDumpTest calls VarkDump_print in the process and checks the
 * text, status and error message for a whole, a cut and a damaged document. VarkDumpProgramTest
 * writes a document to a temporary directory, runs the built program on it through the shell and
 * checks its exit code and both output streams. Page builds the sample document that both share,
 * so the positions expected in the tests depend on its exact content.
 */
#include "tools/vark-dump/vark_dump.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"
#include "vesk/vark/testing/vark_test_fixture.h"

namespace {

using namespace vark_test;

class VarkDumpTest : public RuntimeTest<> {
 protected:
  std::string Dump(const Bytes& bytes, int* status, std::string* error) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    *status = VarkDump_print(out, bytes.data(), uint32_t(bytes.size()), error);
    // The stream must be closed before text and size are read, since open_memstream brings them up
    // to date only on a flush or close. The buffer then belongs to the caller, hence the free.
    fclose(out);
    std::string s(text, size);
    free(text);
    return s;
  }
};

Bytes Page() {
  Header h;
  // 258 is 0x0102, two different bytes, so a reader that swapped them would print 513 and be
  // noticed.
  h.stamp = 258;
  h.title = "A \"quoted\"\ntitle";
  return Document(Join({Record('K', Writer().u8(1).text("c=1").bytes()), Record('O', {0x01}, true)}),
                  Join({HeaderNode(h), B(10, 20, 30, 40, 0x11223344), T(16, 5, 5, "hi", 9), S({1, 2, 3}),
                        F(16, 0, 0, 'p', 2, "pw", "", 0, 4), M('Z', {}), Progress(70), N()}),
                  Progress(12));
}

// The positions add up: record 'K' takes 9 bytes (8 to 17) and 'O' takes 6 (17 to 23), which gives
// the records length of 15 and puts nodes-length at 23. The text at 5,5 prints as 15,25 because
// its rectangle is resolved against the box at 10,20.
TEST_F(VarkDumpTest, PrintsEveryItemOnItsLine) {
  int status = -1;
  std::string error;
  std::string out = Dump(Page(), &status, &error);
  EXPECT_EQ(status, NVX_OK) << error;
  const char* expected[] = {
      "progress @0 12%",
      "document-length @2 ",
      "records-length @5 15",
      "record 'K' @8 class 11 6 bytes: kind 1 \"c=1\"",
      "record 'O' @17 class 35 1 bytes: stamp 1",
      "nodes-length @23 ",
      "header @26 version 16 width 320 height 2000 max-age 600 flags 0x00 stamp 258 data-base 0 "
      "title \"A \\\"quoted\\\"\\x0atitle\"",
      "B @",
      " rect 10,20 30x40 colour 0x11223344",
      "T @",
      " rect 15,25 16x16 font 9 \"hi\"",
      "S @",
      " 3 bytes",
      "F @",
      " type 'p' flags 0x02 name \"pw\" value \"\" font 4",
      "M @",
      " subtype (ignored) 0 bytes",
      "progress @",
      " 70%",
      "N @",
      "end @",
  };
  size_t at = 0;
  for (const char* piece : expected) {
    // Each search starts after the previous match, so the pieces must appear in this order.
    // Offsets that are not spelled out may take any value.
    size_t found = out.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing '" << piece << "' in\n" << out;
    at = found + strlen(piece);
  }
  // One line for each of the 14 nodes and one for the end. The newline in the title must stay
  // escaped and no trailing line may appear, or the count would be higher.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 15);
}

TEST_F(VarkDumpTest, DamagedAndCutDocumentsAreErrors) {
  Bytes page = Page();
  int status = 0;
  std::string error;
  // The lengths in the frame still promise the three missing bytes, so the reader asks for more
  // input.
  Dump(Bytes(page.begin(), page.end() - 3), &status, &error);
  EXPECT_EQ(status, NVX_MORE_INPUT);
  EXPECT_NE(error.find("ends early"), std::string::npos) << error;

  // The bad node is the last three bytes of the document, which is why the message must name
  // position size - 3.
  Bytes bad = Document({}, Join({HeaderNode(Header{}), Bytes{'Z', 1, 2}}));
  Dump(bad, &status, &error);
  EXPECT_EQ(status, NVX_FAILED);
  EXPECT_NE(error.find("invalid node at position " + std::to_string(bad.size() - 3)), std::string::npos) << error;
}

class VarkDumpProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's files.
    dir_ = std::filesystem::temp_directory_path() / ("vark-dump-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Runs the program on a file holding the bytes: its exit code, output and errors.
  int Run(const Bytes& bytes, std::string* out, std::string* err) {
    std::string file = (dir_ / "doc.vark").string();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the program opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::string command = std::string(VARK_DUMP_PROGRAM) + " '" + file + "' > '" + (dir_ / "out").string() + "' 2> '" +
                          (dir_ / "err").string() + "'";
    int code = std::system(command.c_str());
    *out = Slurp(dir_ / "out");
    *err = Slurp(dir_ / "err");
    // std::system returns a wait status, not an exit code, so it is decoded here; -1 stands for a
    // command that did not exit normally.
    return WIFEXITED(code) ? WEXITSTATUS(code) : -1;
  }
  static std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::filesystem::path dir_;
};

TEST_F(VarkDumpProgramTest, ExitsWithTheDocumentsState) {
  std::string out, err;
  EXPECT_EQ(Run(Page(), &out, &err), 0) << err;
  EXPECT_NE(out.find("header @26 version 16"), std::string::npos) << out;

  Bytes page = Page();
  // A single missing byte is enough to turn exit status 0 into 1.
  EXPECT_EQ(Run(Bytes(page.begin(), page.end() - 1), &out, &err), 1);
  EXPECT_NE(err.find("vark-dump: "), std::string::npos);
  EXPECT_NE(err.find("doc.vark: the document ends early"), std::string::npos) << err;
}

}  // namespace
