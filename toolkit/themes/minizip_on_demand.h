// minizip's reader, opened the first time it is called (see
// sdk/foundation/library_on_demand.h): only a theme package being installed needs it, never
// the program's start. The package extractor includes this header instead of
// <minizip/unzip.h>.
#pragma once

#include <minizip/unzip.h>

#include "sdk/foundation/library_on_demand.h"

#define ZARVO_MINIZIP(function) ZARVO_ON_DEMAND("libminizip.so.1", function)

// Each name stays minizip's function's name inside its own expansion.
#define unzClose ZARVO_MINIZIP(unzClose)
#define unzCloseCurrentFile ZARVO_MINIZIP(unzCloseCurrentFile)
#define unzGetCurrentFileInfo64 ZARVO_MINIZIP(unzGetCurrentFileInfo64)
#define unzGetGlobalInfo64 ZARVO_MINIZIP(unzGetGlobalInfo64)
#define unzGoToFirstFile ZARVO_MINIZIP(unzGoToFirstFile)
#define unzGoToNextFile ZARVO_MINIZIP(unzGoToNextFile)
#define unzOpen64 ZARVO_MINIZIP(unzOpen64)
#define unzOpenCurrentFile ZARVO_MINIZIP(unzOpenCurrentFile)
#define unzReadCurrentFile ZARVO_MINIZIP(unzReadCurrentFile)
