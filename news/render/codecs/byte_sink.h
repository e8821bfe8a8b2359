// The news engine's byte sinks are the platform layer's (sdk/foundation/byte_sink.h). This
// name stays only while the template language is being reworked elsewhere; new code
// includes the platform header.
#pragma once

#include "sdk/foundation/byte_sink.h"
