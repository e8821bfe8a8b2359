/*
 * Edits the argument vector in place and keeps a process-wide flag that outlives the removed
 * argument.
 */
#include "app/delegate/clean_app.h"

#include <cstring>

namespace {

bool gCleanApp = false;

}  // namespace

void StripCleanAppArgument(int* argc, char*** argv) {
  char** args = *argv;
  for (int i = 1; i < *argc;) {
    if (std::strcmp(args[i], "-cleanapp") != 0) {
      i++;
      continue;
    }
    // The index stays put after a removal, so a second "-cleanapp" that slides into slot i is
    // caught too.
    for (int j = i; j + 1 < *argc; j++) args[j] = args[j + 1];
    (*argc)--;
    args[*argc] = nullptr;
    gCleanApp = true;
  }
}

int IsCleanAppLaunch() { return gCleanApp ? 1 : 0; }

void ResetCleanAppLaunchForTesting() { gCleanApp = false; }
