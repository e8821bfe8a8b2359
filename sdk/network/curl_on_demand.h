// libcurl, opened the first time it is called (see sdk/foundation/library_on_demand.h): the
// HTTP loader needs it for its first load of an http or https address, starting the program
// does not, and libcurl brings a dozen libraries with it (LDAP, SASL, RTMP, SSH, GnuTLS
// with its arithmetic, PKCS #11). The HTTP loader includes this header instead of
// <curl/curl.h>; it runs on the loading thread, which also bears the opening.
#pragma once

#include <curl/curl.h>

#include "sdk/foundation/library_on_demand.h"

// The file name of libcurl's ABI 4, which it has kept since 7.16.
#define ZARVO_CURL(function) ZARVO_ON_DEMAND("libcurl.so.4", function)

// Each name stays libcurl's function's name inside its own expansion.
#define curl_easy_cleanup ZARVO_CURL(curl_easy_cleanup)
#undef curl_easy_getinfo  // libcurl's own checks that exactly three arguments are passed
#define curl_easy_getinfo ZARVO_CURL(curl_easy_getinfo)
#define curl_easy_init ZARVO_CURL(curl_easy_init)
#define curl_easy_pause ZARVO_CURL(curl_easy_pause)
#undef curl_easy_setopt  // libcurl's own checks that exactly three arguments are passed
#define curl_easy_setopt ZARVO_CURL(curl_easy_setopt)
#define curl_global_init ZARVO_CURL(curl_global_init)
#define curl_multi_add_handle ZARVO_CURL(curl_multi_add_handle)
#define curl_multi_info_read ZARVO_CURL(curl_multi_info_read)
#define curl_multi_init ZARVO_CURL(curl_multi_init)
#define curl_multi_remove_handle ZARVO_CURL(curl_multi_remove_handle)
#undef curl_multi_setopt  // libcurl's own checks that exactly three arguments are passed
#define curl_multi_setopt ZARVO_CURL(curl_multi_setopt)
#define curl_multi_socket_action ZARVO_CURL(curl_multi_socket_action)
#define curl_multi_timeout ZARVO_CURL(curl_multi_timeout)
#define curl_share_cleanup ZARVO_CURL(curl_share_cleanup)
#define curl_share_init ZARVO_CURL(curl_share_init)
#undef curl_share_setopt  // libcurl's own checks that exactly three arguments are passed
#define curl_share_setopt ZARVO_CURL(curl_share_setopt)
#define curl_slist_append ZARVO_CURL(curl_slist_append)
#define curl_slist_free_all ZARVO_CURL(curl_slist_free_all)
