/*
 * Keeps start-up progress in one global record and turns it into a single line for the log and a
 * file. The record freezes at the first failure, so a later write still names the step that broke.
 */
#include "runtime/device/nvx_boot_stage.h"

#include <cstdio>

#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_vector.h"
#include "runtime/io/nvx_record_file.h"
#include "sdk/foundation/log.h"

namespace {

struct BootStages {
  int last;
  int failed;
  int status;
};

BootStages g_stages;

int NoLines(NvxRecordFileOutputLine*) { return 0; }

}  // namespace

void NvxBootStage_record(int stage, int status) {
  // Testing the status as well freezes the record even if the failing stage is number 0.
  if (g_stages.failed != 0 || g_stages.status != 0) return;
  if (status == 0) {
    g_stages.last = stage;
  } else {
    g_stages.failed = stage;
    g_stages.status = status;
  }
}

int NvxBootStage_write(void) {
  // Enough for the longest line: 41 fixed characters, three ints of up to 11 each and the
  // terminator make 75.
  char line[96];
  snprintf(line, sizeof(line), "BOOT STAGE: last = %d, failed = %d, status = %d", g_stages.last, g_stages.failed,
           g_stages.status);
  sdk::Log::write("%s", line);
  // The record-file writer gives the one line its LF and replaces the file through a
  // flushed temporary file.
  NvxVector none;
  int status = NvxVector_init(&none, 1, nullptr, nullptr, 0, 0);
  if (status != NVX_OK) return status;
  status = NvxRecordFile_save(NVX_BOOT_STAGE_FILE, &none, line, NoLines, nullptr, false);
  NvxVector_deinit(&none);
  return status;
}

void NvxBootStage_get(int* last, int* failed, int* status) {
  if (last) *last = g_stages.last;
  if (failed) *failed = g_stages.failed;
  if (status) *status = g_stages.status;
}

void NvxBootStage_reset(void) { g_stages = BootStages{}; }
