// The boot-stage record: which step of the runtime's start-up succeeded last and which
// failed first, with its status, written where a failed start can be looked at later.
// Main thread only.
#pragma once

constexpr const char NVX_BOOT_STAGE_FILE[] = "~/Documents/bootstage.txt";

// Until a failure has been recorded: status 0 makes the stage the last that succeeded, a
// non-zero status records it as the failed stage. After a failure nothing changes.
void NvxBootStage_record(int stage, int status);
// "BOOT STAGE: last = %d, failed = %d, status = %d\n", to the platform log and, replacing
// it atomically, to the boot-stage file. The file's save status.
int NvxBootStage_write(void);
// The three values (any out-pointer may be null).
void NvxBootStage_get(int* last, int* failed, int* status);
// All three back to 0, for a runtime started again in the same process.
void NvxBootStage_reset(void);
