// zbar, opened the first time it is called (see sdk/foundation/library_on_demand.h): only
// the code reader's metadata output needs it, when a person opens the reader; zbar brings
// the Video4Linux libraries with it. The metadata output includes this header instead of
// <zbar.h>.
#pragma once

#include <zbar.h>

#include "sdk/foundation/library_on_demand.h"

// zbar's header puts its C interface in the namespace zbar when read as C++.
#define ZARVO_ZBAR(function)                                                              \
  ([] {                                                                                   \
    static const auto address =                                                           \
        reinterpret_cast<decltype(&::zbar::function)>(::sdk::LibraryFunction("libzbar.so.0", #function)); \
    return address;                                                                       \
  }())

// Each name stays zbar's function's name inside its own expansion (zbar_fourcc is zbar's
// macro, which calls nothing).
#define zbar_image_create ZARVO_ZBAR(zbar_image_create)
#define zbar_image_destroy ZARVO_ZBAR(zbar_image_destroy)
#define zbar_image_first_symbol ZARVO_ZBAR(zbar_image_first_symbol)
#define zbar_image_scanner_create ZARVO_ZBAR(zbar_image_scanner_create)
#define zbar_image_scanner_destroy ZARVO_ZBAR(zbar_image_scanner_destroy)
#define zbar_image_scanner_set_config ZARVO_ZBAR(zbar_image_scanner_set_config)
#define zbar_image_set_data ZARVO_ZBAR(zbar_image_set_data)
#define zbar_image_set_format ZARVO_ZBAR(zbar_image_set_format)
#define zbar_image_set_size ZARVO_ZBAR(zbar_image_set_size)
#define zbar_scan_image ZARVO_ZBAR(zbar_scan_image)
#define zbar_symbol_get_data ZARVO_ZBAR(zbar_symbol_get_data)
#define zbar_symbol_get_data_length ZARVO_ZBAR(zbar_symbol_get_data_length)
#define zbar_symbol_get_type ZARVO_ZBAR(zbar_symbol_get_type)
#define zbar_symbol_next ZARVO_ZBAR(zbar_symbol_next)
