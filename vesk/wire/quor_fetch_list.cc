/*
 * Sends GET requests for http URLs and drops each one once its status is known, without handing
 * any content to the caller. A fetch passes through Start, which sets up the transport and its
 * address check, and then lives in the list as an entry driven by FetchListener. A redirect goes
 * through Start again as a new entry, so its target meets the same scheme and address rules.
 * Finished entries are closed at once and removed later by a timer, because they finish inside
 * their own transport's listener call.
 */
#include "vesk/wire/quor_fetch_list.h"

#include <arpa/inet.h>

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_scheduler.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/core/nvx_url.h"
#include "runtime/device/nvx_device.h"
#include "vesk/wire/vesk_http_format.h"
#include "vesk/wire/vesk_http_transport.h"

namespace {

// The cast relies on the node being the first member of the entry. The entry owns its transport,
// so both go together.
void ReleaseEntry(NvxListNode* node) {
  auto* entry = reinterpret_cast<QuorFetchEntry*>(node);
  VeskTransport_destroy(&entry->transport->base.table);
  NvxMemory_free(entry);
}

void RemoveNow(QuorFetchEntry* entry) { NvxListNode_unlink(&entry->node, 1); }

// Closes the entry and leaves its removal to a timer of 0, since the caller is usually the
// listener of the very transport that would be destroyed. There is one waiting place: an entry
// already in it is removed at once to make room, and dropping the waiting entry again does
// nothing.
void Drop(QuorFetchEntry* entry) {
  QuorFetchList* list = entry->list;
  if (list->removal == entry) return;
  if (list->removal) RemoveNow(list->removal);
  VeskTransport* t = &entry->transport->base.table;
  t->close(t);
  list->removal = entry;
  NvxTimer_start(list->timer, 0);
}

void RemovalDue(NvxTimer*, void* userData) {
  auto* list = static_cast<QuorFetchList*>(userData);
  if (list->removal) RemoveNow(list->removal);
  list->removal = nullptr;
}

// The comparison ignores case and stops at the first difference, so a URL shorter than the scheme
// fails at its terminating zero and is not read past it.
bool IsHttpUrl(const char* url) {
  static const char kScheme[] = "http://";
  for (size_t i = 0; i < sizeof(kScheme) - 1; i++) {
    if (NvxChar_toLower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  }
  return true;
}

int Start(QuorFetchList* list, const char* url, uint8_t redirects);

void FetchListener(void* object, int32_t event, int32_t code, intptr_t, void* userData) {
  auto* entry = static_cast<QuorFetchEntry*>(userData);
  auto* t = static_cast<VeskHttpTransport*>(object);
  switch (event) {
    case VESK_EVENT_CONNECTED:
      if (code == NVX_OK) {
        VeskHttpTransport_push(t);
      } else {
        Drop(entry);
      }
      break;
    case VESK_EVENT_READABLE: {
      uint8_t bytes[8];
      int32_t got = 0;
      int status = VeskTransport_read(&t->base.table, bytes, sizeof(bytes), &got);
      // The small read moves the response along; its bytes are not used. With no status yet and no
      // read error the fetch waits for more. A read that fails or ends before a status falls
      // through and drops the entry.
      if (VeskHttpTransport_status(t) == 0 && (status == NVX_OK || status == NVX_WOULD_BLOCK)) break;
      const char* location = VeskHttpTransport_location(t);
      // The new fetch starts before Drop, while the transport that supplied the location is still
      // open. Its result is ignored: if it can't start, the chain just ends here. The count passed
      // on is one higher, which bounds the chain.
      if (VeskHttp_isRedirect(int(VeskHttpTransport_status(t))) && location &&
          entry->redirects < QUOR_FETCH_REDIRECT_LIMIT)
        Start(entry->list, location, uint8_t(entry->redirects + 1));
      Drop(entry);
      break;
    }
    case VESK_EVENT_CLOSED:
    case VESK_EVENT_ERROR:
    case VESK_EVENT_LOOKUP_FAILED: Drop(entry); break;
    default: break;
  }
}

// Applies the system's HTTP proxy, when one is on. True when the fetch goes through it.
bool ApplyProxy(VeskHttpTransport* t) {
  int enabled = 0;
  char* proxy = nullptr;
  int owned = 0;
  if (NvxDevice_getHttpProxy(&enabled, &proxy, &owned, nullptr, nullptr, nullptr, nullptr) != NVX_OK) return false;
  bool on = false;
  if (enabled && proxy && *proxy) {
    const char* text = strstr(proxy, "://");
    on = VeskHttpTransport_setProxy(t, true, text ? text + 3 : proxy) == NVX_OK;
  }
  if (owned) NvxMemory_free(proxy);
  return on;
}

// Through a proxy the host is resolved elsewhere; an address literal can still be told.
bool LiteralHostAllowed(QuorFetchList* list, const char* url) {
  // A URL that can't be parsed, or no memory for the host's copy, counts as not allowed. A host
  // name passes, and so does any literal when no check is set. The port 80 is only there for the
  // parser; just the address is wanted.
  NvxUrlParts parts;
  if (NvxUrl_parse(&parts, url, -1) != NVX_OK || !parts.host) return false;
  char* host = NvxString_duplicateN(parts.host, parts.hostLength);
  if (!host) return false;
  NvxSocketAddress address;
  bool literal = NvxSocketAddress_parse(&address, host, 80) == NVX_OK;
  NvxMemory_free(host);
  return !literal || !list->addressCheck || list->addressCheck(&address);
}

int Start(QuorFetchList* list, const char* url, uint8_t redirects) {
  if (!IsHttpUrl(url)) return NVX_FAILED;
  VeskHttpTransport* t = nullptr;
  int status = VeskHttpTransport_create(&t, VESK_HTTP_MODE_GET);
  if (status != NVX_OK) return status;
  status = VeskHttpTransport_setURL(t, url);
  if (status == NVX_OK) {
    // A direct fetch hands the check to the transport. Through a proxy the transport would deal
    // with the proxy's address, so the host in the URL is looked at here instead.
    if (!ApplyProxy(t)) {
      t->base.addressCheck = list->addressCheck;
    } else if (!LiteralHostAllowed(list, url)) {
      status = NVX_FAILED;
    }
  }
  QuorFetchEntry* entry = nullptr;
  if (status == NVX_OK) {
    NvxListNode* node = nullptr;
    status = NvxListNode_create(&node, sizeof(QuorFetchEntry), ReleaseEntry);
    entry = reinterpret_cast<QuorFetchEntry*>(node);
  }
  // No entry owns the transport yet on this path, so it is destroyed directly. Once the entry
  // holds it, ReleaseEntry frees both.
  if (status != NVX_OK) {
    VeskTransport_destroy(&t->base.table);
    return status;
  }
  entry->transport = t;
  entry->list = list;
  entry->redirects = redirects;
  VeskTransport* table = &t->base.table;
  table->setListener(table, FetchListener, entry);
  status = table->connect(table);
  if (status == NVX_OK) status = table->flush(table);
  if (status != NVX_OK) {
    ReleaseEntry(&entry->node);
    return status;
  }
  // Appended after connect and flush have succeeded, so the failure path above can free the entry
  // without unlinking it.
  NvxListNode_append(&entry->node, &list->entries);
  return NVX_OK;
}

}  // namespace

int QuorFetchList_create(QuorFetchList** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  // The zeroed memory gives a count of 0 and an empty waiting place for removal.
  auto* list = static_cast<QuorFetchList*>(NvxMemory_calloc(1, sizeof(QuorFetchList)));
  if (!list) return NVX_NO_MEMORY;
  NvxList_init(&list->entries);
  int status = NvxTimer_create(&list->timer);
  if (status != NVX_OK) {
    NvxMemory_free(list);
    return status;
  }
  NvxTimer_setCallback(list->timer, RemovalDue, list);
  list->addressCheck = QuorFetchList_isPublicAddress;
  *out = list;
  return NVX_OK;
}

void QuorFetchList_destroy(QuorFetchList* list) {
  if (!list) return;
  // The timer goes first, so that RemovalDue can't run on a list being taken apart. An entry still
  // waiting for removal is in the list like the others and goes with them.
  NvxTimer_destroy(list->timer);
  NvxList_destroy(&list->entries);
  NvxMemory_free(list);
}

int QuorFetchList_fetch(QuorFetchList* list, const char* url) {
  if (!list || !url) return NVX_INVALID_ARGUMENT;
  if (list->started >= QUOR_FETCH_PER_RESPONSE) return NVX_FAILED;
  int status = Start(list, url, 0);
  // Counts fetches that started; a refused URL uses up nothing, and neither do redirects, which
  // call Start directly.
  if (status == NVX_OK) list->started++;
  return status;
}

void QuorFetchList_newResponse(QuorFetchList* list) {
  // Gives the next response a full allowance. Fetches already running are left alone.
  if (list) list->started = 0;
}

void QuorFetchList_setAddressCheck(QuorFetchList* list, VeskAddressCheck check) {
  // Applies to fetches and redirects started from now on; a direct transport already running keeps
  // the check it was given.
  if (list) list->addressCheck = check;
}

int QuorFetchList_isPublicAddress(const NvxSocketAddress* address) {
  if (!address) return 0;
  uint32_t v4;
  if (address->type == NVX_SOCKET_ADDRESS_IPV6) {
    const uint8_t* b = address->address.ipv6.bytes;
    static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    static const uint8_t kCompatible[12] = {};
    static const uint8_t kNat64[12] = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
    if (b[0] == 0xFF) return 0;                           // multicast
    if ((b[0] & 0xFE) == 0xFC) return 0;                  // unique local
    if (b[0] == 0xFE && (b[1] & 0x80) == 0x80) return 0;  // link-local and site-local
    if (memcmp(b, kMapped, 12) != 0 && memcmp(b, kCompatible, 12) != 0 && memcmp(b, kNat64, 12) != 0) return 1;
    // An IPv4 address inside an IPv6 one (the unspecified and loopback addresses too).
    memcpy(&v4, b + 12, 4);
  } else if (address->type == NVX_SOCKET_ADDRESS_IPV4) {
    v4 = address->address.ipv4;
  } else {
    return 0;
  }
  // The stored address is in network order; the masks below need host order, with the first byte
  // on top.
  uint32_t ip = ntohl(v4);
  uint32_t first = ip >> 24;
  if (first == 0 || first == 10 || first == 127 || first >= 224) return 0;  // also multicast, reserved
  if ((ip & 0xFFC00000u) == 0x64400000u) return 0;                          // shared address space
  if ((ip & 0xFFFF0000u) == 0xA9FE0000u) return 0;                          // link-local
  if ((ip & 0xFFF00000u) == 0xAC100000u) return 0;                          // 172.16/12
  if ((ip & 0xFFFF0000u) == 0xC0A80000u) return 0;                          // 192.168/16
  return 1;
}
