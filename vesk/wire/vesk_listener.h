// The listener form shared by the page client's transports, frame streams, connections and
// timers: listener(object, event, code, argument, user data). The meaning of code and
// argument belongs to each event; an argument is an integer or a pointer, as its event
// says.
#pragma once

#include <cstdint>

typedef void (*VeskListener)(void* object, int32_t event, int32_t code, intptr_t argument, void* userData);
