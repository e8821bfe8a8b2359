#include "runtime/io/nvx_record_file.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_vector.h"
#include "runtime/io/nvx_stream.h"
#include "runtime/io/testing/nvx_test_home.h"

namespace {

// Items of K lines of up to 15 bytes each.
struct Item {
  char lines[3][16];
};

struct Reader {
  int k = 3;
  std::string header = "(none)";
  uint8_t flagsOnEveryLine = 0;  // NvxRecordLineFlags the parser sets
  bool skipBad = false;          // a "bad" line fails its record with the skip flag
  Item current{};
  int releases = 0;
};

void CountRelease(void* item) { static_cast<Item*>(item)->lines[0][15] = 1; }

int Parse(NvxRecordFileLine* l) {
  auto* r = static_cast<Reader*>(l->userData);
  if (l->index == 0) r->current = Item{};
  strncpy(r->current.lines[l->index % 3], l->line, 15);
  l->flags |= r->flagsOnEveryLine;
  l->releaseItem = CountRelease;
  if (strcmp(l->line, "bad") == 0) {
    l->status = NVX_FAILED;
    if (r->skipBad) l->flags |= NVX_RECORD_SKIP_FAILED;
  }
  if (l->index + 1 == r->k) l->item = &r->current;
  return r->k;
}

void InstallParser(NvxRecordFileSetup* setup) {
  auto* r = static_cast<Reader*>(setup->userData);
  r->header = setup->header ? setup->header : "(none)";
  setup->parser = Parse;
}

void InstallNothing(NvxRecordFileSetup*) {}

class NvxRecordFileTest : public nvx_test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    ASSERT_EQ(NvxVector_create(&items_, sizeof(Item), nullptr, 4), NVX_OK);
  }
  void TearDown() override {
    NvxVector_destroy(items_);
    TempHomeTest::TearDown();
  }
  int Load(const std::string& content, Reader& r, bool header = true, int32_t maxLine = 64, int32_t maxRecords = -1) {
    WriteFile(documents() + "/records.txt", content);
    return NvxRecordFile_load("records.txt", items_, header, InstallParser, &r, maxLine, maxRecords);
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    for (uint16_t i = 0; i < NvxVector_count(items_); ++i) {
      auto* item = static_cast<Item*>(NvxVector_at(items_, i));
      out.push_back(std::string(item->lines[0]) + "|" + item->lines[1] + "|" + item->lines[2]);
    }
    return out;
  }
  _NvxVector* items_ = nullptr;
};

TEST_F(NvxRecordFileTest, CompleteRecordsLoadAndAPartialOneIsDropped) {
  Reader r;
  EXPECT_EQ(Load("#v1\na\nb\nc\r\nd\ne\nf\ng\n", r), NVX_OK);
  EXPECT_EQ(r.header, "#v1");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a|b|c", "d|e|f"}));

  // Without a header the first line is data; an empty file loads nothing.
  Reader plain;
  EXPECT_EQ(Load("a\nb\nc\n", plain, false), NVX_OK);
  EXPECT_EQ(plain.header, "(none)");
  EXPECT_EQ(Rows().size(), 1u);
  Reader empty;
  EXPECT_EQ(Load("", empty), NVX_OK);
  EXPECT_TRUE(Rows().empty());

  EXPECT_EQ(NvxRecordFile_load("absent.txt", items_, true, InstallParser, &r, 64, -1), NVX_NOT_FOUND);
  WriteFile(documents() + "/records.txt", "#v1\na\n");
  EXPECT_EQ(NvxRecordFile_load("records.txt", items_, true, InstallNothing, &r, 64, -1), NVX_SHORT_READ);
}

TEST_F(NvxRecordFileTest, RecordBudget) {
  std::string content = "#v1\n";
  for (int i = 0; i < 1030; ++i) content += "r" + std::to_string(i) + "\n";
  Reader r;
  r.k = 1;
  EXPECT_EQ(Load(content, r, true, 64, 1024), NVX_OK);
  EXPECT_EQ(NvxVector_count(items_), 1024);
  EXPECT_EQ(Load(content, r, true, 64, -1), NVX_OK);
  EXPECT_EQ(NvxVector_count(items_), 1030);
  EXPECT_EQ(Load(content, r, true, 64, 0), NVX_OK);
  EXPECT_EQ(NvxVector_count(items_), 0);
}

TEST_F(NvxRecordFileTest, LinesAreCutAtTheMaximumAndAtInvalidUtf8) {
  Reader r;
  r.k = 1;
  // Maximum line length 8: 7 bytes kept, the rest of the line skipped to its LF.
  // clang-format off
  EXPECT_EQ(Load("abcdefghijkl\nabcdefg\nab\xff" "cd\nok \xc3\xa9\n\xe2\x82\n", r, false, 8), NVX_OK);
  // clang-format on
  EXPECT_EQ(Rows(), (std::vector<std::string>{"abcdefg||", "abcdefg||", "ab||", "ok \xc3\xa9||", "||"}));

  // A long maximum takes the allocated buffer.
  std::string longLine(400, 'x');
  Reader big;
  big.k = 1;
  EXPECT_EQ(Load(longLine + "\nnext\n", big, false, 300), NVX_OK);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"xxxxxxxxxxxxxxx||", "next||"}));
}

TEST_F(NvxRecordFileTest, FailingRecordsEndTheLoadUnlessSkipped) {
  Reader strict;
  EXPECT_EQ(Load("a\nb\nc\nbad\nd\ne\nf\n", strict, false), NVX_FAILED);
  EXPECT_EQ(Rows(), std::vector<std::string>{"a|b|c"});

  Reader lenient;
  lenient.skipBad = true;
  EXPECT_EQ(Load("a\nb\nc\nbad\nd\ne\nf\nbad\n", lenient, false), NVX_OK);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a|b|c", "d|e|f"}));
}

TEST_F(NvxRecordFileTest, ItemsAreReleasedAsTheirFlagsAsk) {
  // Release always: the item handed over is released after each record.
  Reader always;
  always.flagsOnEveryLine = NVX_RECORD_RELEASE_ITEM;
  EXPECT_EQ(Load("a\nb\nc\n", always, false), NVX_OK);
  EXPECT_EQ(always.current.lines[0][15], 1);
  // The copy in the vector was taken before the release.
  EXPECT_EQ(static_cast<Item*>(NvxVector_at(items_, 0))->lines[0][15], 0);

  // Release on failure: a completed record keeps its item.
  Reader onFailure;
  onFailure.flagsOnEveryLine = NVX_RECORD_RELEASE_ITEM_ON_FAILURE;
  EXPECT_EQ(Load("a\nb\nc\n", onFailure, false), NVX_OK);
  EXPECT_EQ(onFailure.current.lines[0][15], 0);
}

// ---- Saving ----

struct Writer {
  int k = 2;
  int failItem = -1;  // the producer fails on this item's first line
  int produced = 0;
  int cleanups = 0;
  std::vector<std::string> seenInCleanup;
};

int Produce(NvxRecordFileOutputLine* line) {
  auto* w = static_cast<Writer*>(line->userData);
  const char* name = static_cast<const Item*>(line->item)->lines[0];
  if (line->flags & NVX_RECORD_CLEANUP) {
    ++w->cleanups;
    w->seenInCleanup.push_back(std::string(name) + "/" + std::to_string(line->index));
  } else {
    ++w->produced;
    if (name[0] - 'a' == w->failItem) {
      line->status = NVX_FAILED;
      return w->k;
    }
  }
  // An allocated text the writer frees (also in the cleanup pass and on failure).
  std::string text = std::string(name) + (line->index == 0 ? "" : "=" + std::to_string(line->index));
  line->text = static_cast<char*>(NvxMemory_alloc(text.size() + 1));
  memcpy(line->text, text.c_str(), text.size() + 1);
  line->flags |= NVX_RECORD_FREE_TEXT;
  return w->k;
}

class NvxRecordFileSaveTest : public NvxRecordFileTest {
 protected:
  void AddItems(int n) {
    for (int i = 0; i < n; ++i) {
      Item item{};
      item.lines[0][0] = char('a' + i);
      ASSERT_EQ(NvxVector_append(items_, &item), NVX_OK);
    }
  }
  std::string Temporary() const { return documents() + "/tmp.ini"; }
};

TEST_F(NvxRecordFileSaveTest, WritesHeaderAndLinesThroughTheTemporaryFile) {
  AddItems(3);
  Writer w;
  ASSERT_EQ(NvxRecordFile_save("index.ini", items_, "#v1", Produce, &w, false), NVX_OK);
  EXPECT_EQ(ReadFile(documents() + "/index.ini"), "#v1\na\na=1\nb\nb=1\nc\nc=1\n");
  EXPECT_FALSE(Exists(Temporary()));
  EXPECT_EQ(w.cleanups, 0);

  // K = 0 writes nothing for the item; no header, no header line.
  Writer none;
  none.k = 0;
  ASSERT_EQ(NvxRecordFile_save("~/Library/empty.ini", items_, nullptr, Produce, &none, false), NVX_OK);
  EXPECT_EQ(ReadFile(home() + "/Library/empty.ini"), "");
}

TEST_F(NvxRecordFileSaveTest, AFailingProducerLeavesTheTargetUnchanged) {
  WriteFile(documents() + "/index.ini", "old contents\n");
  AddItems(3);
  Writer w;
  w.failItem = 1;  // the second item
  EXPECT_EQ(NvxRecordFile_save("index.ini", items_, "#v1", Produce, &w, true), NVX_FAILED);
  EXPECT_EQ(ReadFile(documents() + "/index.ini"), "old contents\n");
  EXPECT_FALSE(Exists(Temporary()));
  // The cleanup pass visits every item and line, written or not.
  EXPECT_EQ(w.seenInCleanup, (std::vector<std::string>{"a/0", "a/1", "b/0", "b/1", "c/0", "c/1"}));

  Writer quiet;
  quiet.failItem = 0;
  EXPECT_EQ(NvxRecordFile_save("index.ini", items_, nullptr, Produce, &quiet, false), NVX_FAILED);
  EXPECT_EQ(quiet.cleanups, 0);
  EXPECT_EQ(ReadFile(documents() + "/index.ini"), "old contents\n");
  EXPECT_FALSE(Exists(Temporary()));
}

TEST_F(NvxRecordFileSaveTest, AWriteThatFailsFailsTheSaveAndIsLogged) {
  WriteFile(documents() + "/index.ini", "old contents\n");
  AddItems(2);
  nvx_test::LogCapture log;
  {
    nvx_test::FileSizeLimit full(4);  // as a full disk: the lines cannot be written
    Writer w;
    EXPECT_EQ(NvxRecordFile_save("index.ini", items_, "#v1", Produce, &w, false), NVX_WRITE_FAILED);
    Writer c;
    EXPECT_EQ(NvxRecordFile_save("index.ini", items_, "#v1", Produce, &c, true), NVX_WRITE_FAILED);
    EXPECT_EQ(c.cleanups, 4);
  }
  EXPECT_EQ(ReadFile(documents() + "/index.ini"), "old contents\n");
  EXPECT_FALSE(Exists(Temporary()));
  EXPECT_TRUE(log.Has({documents() + "/index.ini", "could not be saved"})) << log.All();
}

// Something left where the temporary file goes would fail every save for ever: it is
// kept aside, once, and the save goes on.
TEST_F(NvxRecordFileSaveTest, WhatBlocksTheTemporaryFileIsKeptAside) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
    const char* logged;
  };
  const Case cases[] = {
      {"a folder", [](const std::string& p) { std::filesystem::create_directories(p + "/inside"); }, "is a folder"},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "is a FIFO"},
      {"a link to nothing", [](const std::string& p) { std::filesystem::create_symlink("/nonexistent-folder/x", p); },
       "link to nothing"},
  };
  AddItems(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Temporary() + ".damaged");
    c.make(Temporary());
    nvx_test::LogCapture log;
    Writer w;
    ASSERT_EQ(NvxRecordFile_save("index.ini", items_, "#v1", Produce, &w, false), NVX_OK);
    EXPECT_EQ(ReadFile(documents() + "/index.ini"), "#v1\na\na=1\nb\nb=1\n");
    EXPECT_FALSE(Exists(Temporary()));
    EXPECT_TRUE(std::filesystem::symlink_status(Temporary() + ".damaged").type() !=
                std::filesystem::file_type::not_found);
    EXPECT_TRUE(log.Has({Temporary(), c.logged, "kept aside"})) << log.All();
  }
}

// The line a failed save logs gives the reason of that failure: a folder that stood at
// the temporary file's place (kept aside, then the open went well) is not the reason a
// later write failed.
TEST_F(NvxRecordFileSaveTest, AFailureAfterTheTemporaryFileWasKeptAsideGivesItsOwnReason) {
  std::filesystem::create_directories(Temporary() + "/inside");
  AddItems(2);
  nvx_test::LogCapture log;
  {
    nvx_test::FileSizeLimit full(4);
    Writer w;
    EXPECT_EQ(NvxRecordFile_save("index.ini", items_, "#v1", Produce, &w, false), NVX_WRITE_FAILED);
  }
  EXPECT_TRUE(log.Has({documents() + "/index.ini could not be saved: ", "(is the disk full?) (status 9)"}))
      << log.All();
  EXPECT_FALSE(log.Has({"could not be saved", "Is a directory"})) << log.All();
}

TEST_F(NvxRecordFileSaveTest, ATemporaryFileACrashLeftIsRemovedAtStart) {
  WriteFile(Temporary(), "half a save");
  NvxRecordFile_removeTemporary();
  EXPECT_FALSE(Exists(Temporary()));
  // Anything else there is no temporary file: the next save moves it aside instead.
  std::filesystem::create_directories(Temporary());
  NvxRecordFile_removeTemporary();
  EXPECT_TRUE(std::filesystem::is_directory(Temporary()));
}

TEST_F(NvxRecordFileSaveTest, SavedRecordsLoadBack) {
  AddItems(5);
  Writer w;
  w.k = 3;
  ASSERT_EQ(NvxRecordFile_save("round.ini", items_, "#v1", Produce, &w, false), NVX_OK);
  Reader r;
  ASSERT_EQ(NvxRecordFile_load("round.ini", items_, true, InstallParser, &r, 64, -1), NVX_OK);
  EXPECT_EQ(r.header, "#v1");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a|a=1|a=2", "b|b=1|b=2", "c|c=1|c=2", "d|d=1|d=2", "e|e=1|e=2"}));
}

}  // namespace
