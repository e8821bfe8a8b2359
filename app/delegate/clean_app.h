// The clean launch: "-cleanapp" on the command line wipes the user defaults and the
// application's folders at start. The argument is taken out before anything else reads
// the command line.
#pragma once

// Removes every argument that is exactly "-cleanapp" (after the program's path, which is
// never looked at), shifting the later ones down and lowering *argc, and remembers that
// one was given.
void StripCleanAppArgument(int* argc, char*** argv);
// 1 when StripCleanAppArgument removed one, else 0.
int IsCleanAppLaunch();
// Forgets it (tests).
void ResetCleanAppLaunchForTesting();
