// libqrencode, opened the first time it is called (see sdk/foundation/library_on_demand.h):
// only the QR code generator needs it, when a person shares a page's address as a code. The
// generator includes this header instead of <qrencode.h>.
#pragma once

#include <qrencode.h>

#include "sdk/foundation/library_on_demand.h"

#define ZARVO_QRENCODE(function) ZARVO_ON_DEMAND("libqrencode.so.4", function)

// Each name stays libqrencode's function's name inside its own expansion.
#define QRcode_encodeData ZARVO_QRENCODE(QRcode_encodeData)
#define QRcode_free ZARVO_QRENCODE(QRcode_free)
