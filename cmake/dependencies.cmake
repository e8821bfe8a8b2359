# The Debian -dev packages the system builds against. tools/install-deps.sh installs them.
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(CJSON REQUIRED IMPORTED_TARGET libcjson)
pkg_check_modules(PROTOBUF_C REQUIRED IMPORTED_TARGET libprotobuf-c)
# The sdk's libraries. OpenSSL's libcrypto is also the outside reference that the runtime's
# own crypto primitives are tested against.
find_package(OpenSSL REQUIRED)
# libcurl: HTTP and HTTPS under the URL loading system (sdk/network).
find_package(CURL REQUIRED)
# The sdk opens libcurl when first called (sdk/network/curl_on_demand.h): its library uses
# the headers only; benchmarks that call libcurl link it.
add_library(zarvo_curl_headers INTERFACE)
target_include_directories(zarvo_curl_headers INTERFACE ${CURL_INCLUDE_DIRS})
# ICU: time-zone offsets; the tests also check the runtime's own Unicode tables against it.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
# The sdk opens ICU when first called (sdk/foundation/icu_on_demand.h), so its libraries
# use the headers only; tests that compare against ICU link PkgConfig::ICU.
add_library(zarvo_icu_headers INTERFACE)
target_include_directories(zarvo_icu_headers INTERFACE ${ICU_INCLUDE_DIRS})
target_compile_options(zarvo_icu_headers INTERFACE ${ICU_CFLAGS_OTHER})
pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)
# libpsl: the public suffix list that cookie domains are checked against.
pkg_check_modules(PSL REQUIRED IMPORTED_TARGET libpsl)
# libplist: property lists, user defaults and archives. Its plistutil tool (libplist-utils)
# checks in the tests that our files are read by another reader and the reverse.
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
# expat: the event-driven XML parser of sdk/foundation; it loads no external entity unless
# asked and bounds the amplification of entity expansion.
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
# Text: fonts found through fontconfig, drawn by FreeType, shaped by HarfBuzz.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
# 2D drawing: the Core Graphics contexts and images of sdk/graphics.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
# The sdk opens Cairo when first called (sdk/graphics/cairo_on_demand.h): its libraries use
# the headers only; tests, the desktop window and benchmarks that call Cairo link it.
add_library(zarvo_cairo_headers INTERFACE)
target_include_directories(zarvo_cairo_headers INTERFACE ${CAIRO_INCLUDE_DIRS})
target_compile_options(zarvo_cairo_headers INTERFACE ${CAIRO_CFLAGS_OTHER})
# The desktop window (sdk/uikit/gtk): GTK 3, with GLib run inside our main loop.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
# The web view's page engine and the module it loads into its web process.
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(WEBKIT_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
# The desktop window's test: clicks sent through the X server, on a connection of its own.
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst x11)
# QR codes: libqrencode encodes the share sheet's QR code of a page's address; zbar reads
# the codes and barcodes in the camera's frames (sdk/media).
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
pkg_check_modules(ZBAR REQUIRED IMPORTED_TARGET zbar)
# Both are opened when first called (sdk/graphics/qrencode_on_demand.h,
# sdk/media/zbar_on_demand.h), as minizip is (toolkit/themes/minizip_on_demand.h): a person
# shares a page as a code, reads one or installs a theme long after the start, if ever.
# Their libraries use the headers only.
foreach(lib QRENCODE ZBAR MINIZIP)
  string(TOLOWER ${lib} name)
  add_library(zarvo_${name}_headers INTERFACE)
  target_include_directories(zarvo_${name}_headers INTERFACE ${${lib}_INCLUDE_DIRS})
  target_compile_options(zarvo_${name}_headers INTERFACE ${${lib}_CFLAGS_OTHER})
endforeach()
# Hyphenation of laid-out paragraphs (sdk/text): libhyphen, which ships no pkg-config file;
# its pattern files are found at run time under /usr/share/hyphen.
find_path(HYPHEN_INCLUDE_DIR hyphen.h REQUIRED)
find_library(HYPHEN_LIBRARY hyphen REQUIRED)
add_library(zarvo_hyphen INTERFACE)
target_include_directories(zarvo_hyphen INTERFACE ${HYPHEN_INCLUDE_DIR})
target_link_libraries(zarvo_hyphen INTERFACE ${HYPHEN_LIBRARY})
