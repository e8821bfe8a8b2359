/*
 * Turns a traffic slot into something a client can connect to: a copied server entry, or a
 * page-server address with URLs and a key. The slot's entry is merged over entry 255, and URLs are
 * then built from the merged host or, without one, from the cluster descriptor in the settings
 * store. The builders may stop halfway and leave a partly filled result, which the public function
 * that called them clears. Merged entries only point into the rules, so the caller must hold its
 * reference until the call returns. The fall-back check builds the default cluster's address with
 * the same helpers and compares.
 */
#include "runtime/routing/traffic_routing_address.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/core/nvx_bytes.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/core/nvx_url.h"
#include "runtime/device/nvx_client.h"
#include "runtime/net/nvx_socket.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"

namespace ini = nvx_settings_format;
namespace fmt = traffic_routing_format;

namespace {

// Stands in when the "Cluster" setting cannot be read.
constexpr int32_t kDefaultCluster = NVX_SERVER_GLOBAL;
// Far longer than any numeric address; a longer host is a name.
constexpr size_t kNumericHostLimit = 64;

// A slot's entry merged over entry 255; host and key point into the rules.
struct MergedEntry {
  uint8_t flags;
  // Null without any entry, and possibly empty when only entry 255 supplies it, so users test for
  // both.
  const char* host;
  bool explicitHost;  // the slot's own entry names it
  // Zero is a real value here, not "inherit": a slot entry with ports 0 and 0 over a defaults
  // entry with 80 and 1080 ends up with 0 and 0.
  uint16_t httpPort, socketPort;
  // Null when neither entry has a key; page-server addresses then take the descriptor's key.
  const uint8_t* key;
  uint32_t keyLength;
};

// Binary search that relies on the descending slot order of the table. Entries stored in another
// order can be missed, and an empty table starts with hi at -1 and returns null at once.
const TrafficRoutingServer* FindServerEntry(const TrafficRoutingRules* rules, TrafficSlot slot) {
  int lo = 0, hi = int(rules->serverCount) - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    uint16_t at = rules->servers[mid].slot;
    if (at == slot) return &rules->servers[mid];
    // Larger slots come first, so a slot above the wanted one means the search goes on to the
    // right.
    if (at > slot)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return nullptr;
}

// False when neither the slot nor 255 has an entry (or there are no rules).
bool MergeServerEntry(const TrafficRoutingRules* rules, TrafficSlot slot, MergedEntry* m) {
  *m = MergedEntry{};
  // The entry is already zeroed at this point, so a caller may go on reading it after false: no
  // host, no key, flags and ports 0.
  if (!rules) return false;
  const TrafficRoutingServer* base = FindServerEntry(rules, fmt::kDefaultsEntrySlot);
  const TrafficRoutingServer* own = FindServerEntry(rules, slot);
  if (base) {
    m->flags = base->flags;
    m->host = base->host;
    m->httpPort = base->httpPort;
    m->socketPort = base->socketPort;
    m->key = base->key;
    m->keyLength = base->keyLength;
  }
  // The slot's own entry goes second so that it wins. Flags and ports are replaced outright, while
  // an empty host or a missing key leaves the inherited one. For slot 255 both lookups find the
  // same entry, so its host counts as explicit and gets no suffix.
  if (own) {
    m->flags = own->flags;
    if (own->host[0]) {
      m->host = own->host;
      m->explicitHost = true;
    }
    m->httpPort = own->httpPort;
    m->socketPort = own->socketPort;
    if (own->key) {
      m->key = own->key;
      m->keyLength = own->keyLength;
    }
  }
  return base || own;
}

// A copy of `text` with "-<slot>" inserted before the first "." of its part [from, to);
// the plain copy for slot 0 or without a dot there. Null when memory runs out.
char* WithSlotSuffix(const char* text, size_t from, size_t to, TrafficSlot slot) {
  // The search stops at the end of the given part, so a dot in a later path is not mistaken for
  // one in the host.
  const char* dot = slot ? static_cast<const char*>(memchr(text + from, '.', to - from)) : nullptr;
  if (!dot) return NvxString_duplicate(text);
  // Room for the longest case: a dash, the five digits of a 16-bit slot and the terminator make
  // seven characters.
  char suffix[8];
  int suffixLength = snprintf(suffix, sizeof(suffix), "-%u", unsigned(slot));
  size_t at = size_t(dot - text), length = strlen(text);
  auto* out = static_cast<char*>(NvxMemory_alloc(length + size_t(suffixLength) + 1));
  if (!out) return nullptr;
  memcpy(out, text, at);
  memcpy(out + at, suffix, size_t(suffixLength));
  // The extra byte carries the terminator over from the source text. For "name.rest" and slot 5,
  // four characters go before the suffix, and ".rest" with its terminator after it.
  memcpy(out + at + suffixLength, text + at, length - at + 1);
  return out;
}

// A new text from a printf format; null when memory runs out.
__attribute__((format(printf, 1, 2))) char* Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The first pass only measures. It uses up the argument list, which is why the list is started
  // again for the pass that writes.
  int length = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length < 0) return nullptr;
  auto* out = static_cast<char*>(NvxMemory_alloc(size_t(length) + 1));
  if (!out) return nullptr;
  va_start(args, format);
  vsnprintf(out, size_t(length) + 1, format, args);
  va_end(args);
  return out;
}

uint8_t* CopyBytes(const uint8_t* bytes, uint32_t length) {
  auto* out = static_cast<uint8_t*>(NvxMemory_alloc(length));
  if (out) memcpy(out, bytes, length);
  return out;
}

bool IsNumericHost(const char* host, size_t length) {
  // A host of 64 or more characters would leave no room for the terminator in the local buffer.
  if (length == 0 || length >= kNumericHostLimit) return false;
  char text[kNumericHostLimit];
  // The host is a span inside a longer text, so it is copied and terminated before the address
  // parser sees it.
  memcpy(text, host, length);
  text[length] = 0;
  NvxSocketAddress address;
  return NvxSocketAddress_parse(&address, text, 0) == NVX_OK;
}

// The host of a URL text: after "//" (or from the start) up to ":", "/", "?" or the end;
// an IPv6 literal keeps its brackets.
void HostSpan(const char* url, size_t* from, size_t* to) {
  const char* slashes = strstr(url, "//");
  const char* host = slashes ? slashes + 2 : url;
  const char* end = host + strcspn(host, ":/?");
  // The colons inside an IPv6 literal would have ended the span too early, so its end is searched
  // again from the closing bracket. Without that bracket the span runs to the end of the text.
  if (*host == '[') {
    const char* close = strchr(host, ']');
    end = close ? close + 1 : host + strlen(host);
  }
  *from = size_t(host - url);
  *to = size_t(end - url);
}

// A copy of the URL with the slot's suffix in its host, unless that is a numeric address.
char* SuffixedURL(const char* url, TrafficSlot slot) {
  size_t from = 0, to = 0;
  HostSpan(url, &from, &to);
  // Passing slot 0 turns the suffixing into a plain copy, which keeps a numeric address intact.
  return WithSlotSuffix(url, from, to, IsNumericHost(url + from, to - from) ? 0 : slot);
}

// Puts the entry's port into the URL (none for 0) when the URL has no ":" at all or
// another number after its last ":" (the scheme's colon of a URL without a port reads 0).
int ApplyEntryPort(char** url, uint16_t port) {
  const char* colon = strrchr(*url, ':');
  if (colon && NvxString_toInt(colon + 1) == int32_t(port)) return NVX_OK;
  NvxUrlParts parts;
  int status = NvxUrl_parse(&parts, *url, -1);
  if (status != NVX_OK) return status;
  parts.port = port;
  auto* rebuilt = static_cast<char*>(NvxMemory_alloc(NvxUrl_composedLength(&parts) + 1));
  if (!rebuilt) return NVX_NO_MEMORY;
  NvxUrl_compose(&parts, rebuilt);
  // The old text goes only after composing, because the parts were parsed from it. On the earlier
  // failures the caller keeps its URL.
  NvxMemory_free(*url);
  *url = rebuilt;
  return NVX_OK;
}

NvxSettings* Settings() { return NvxSettings_get(); }

int ClusterDescriptor(VeskServerDescriptor* descriptor) {
  int32_t cluster = kDefaultCluster;
  if (NvxSettings_getInt(Settings(), ini::kVeskServerSection, ini::kClusterKey, &cluster) != NVX_OK)
    cluster = kDefaultCluster;
  // Descriptor ids are one byte. Without this check the cast below would turn 256 into cluster 0.
  if (cluster < 0 || cluster > UINT8_MAX) return NVX_FAILED;
  return NvxSettings_getServerDescriptorById(Settings(), uint8_t(cluster), descriptor);
}

// The descriptor's Base64 master key, decoded; no key when it has none or it is not Base64.
int SetDescriptorKey(TrafficRoutingAddress* address, const char* base64) {
  if (!base64) return NVX_OK;
  size_t length = strlen(base64);
  // Called without an output buffer to learn the decoded size. A result of zero or less counts as
  // "no key" and is not an error, so the address is still made.
  int64_t bytes = NvxBase64_decode(base64, length, nullptr, 0);
  if (bytes <= 0) return NVX_OK;
  address->key = static_cast<uint8_t*>(NvxMemory_alloc(size_t(bytes)));
  if (!address->key) return NVX_NO_MEMORY;
  NvxBase64_decode(base64, length, address->key, size_t(bytes));
  address->keyLength = uint32_t(bytes);
  return NVX_OK;
}

// The descriptor's URLs: with the slot's suffix (none for 0) in hosts that are names and,
// when an entry exists, with its ports.
int ComposeServerAddress(const VeskServerDescriptor& descriptor, TrafficSlot slot, const MergedEntry* entry,
                         bool wantSocket, TrafficRoutingAddress* out) {
  // An HTTP URL is required, whereas a descriptor without a socket URL still succeeds and just
  // leaves that field null.
  if (!descriptor.httpUrl) return NVX_NO_SUCH_ITEM;
  if (!(out->httpUrl = SuffixedURL(descriptor.httpUrl, slot))) return NVX_NO_MEMORY;
  // Without an entry the descriptor's own port stays; with one, even its port 0 is applied.
  int status = entry ? ApplyEntryPort(&out->httpUrl, entry->httpPort) : NVX_OK;
  if (status != NVX_OK || !wantSocket || !descriptor.socketUrl) return status;
  if (!(out->socketUrl = SuffixedURL(descriptor.socketUrl, slot))) return NVX_NO_MEMORY;
  return entry ? ApplyEntryPort(&out->socketUrl, entry->socketPort) : NVX_OK;
}

// The URLs of an entry that names a host: its host part (with the slot's suffix when the
// host is inherited and a name) with the entry's ports and the host text's path.
int HostServerAddress(const MergedEntry& m, TrafficSlot slot, bool wantSocket, TrafficRoutingAddress* out) {
  NvxUrlParts parts;
  int status = NvxUrl_parse(&parts, m.host, -1);
  if (status != NVX_OK) return status;
  // From the host text only the host and what follows it are used below; the ports come from the
  // merged entry.
  if (!parts.host) return NVX_FAILED;
  // A host the slot names itself is taken literally. An inherited name is shared by many slots, so
  // it needs the suffix to tell them apart.
  bool suffix = !m.explicitHost && !IsNumericHost(parts.host, parts.hostLength);
  // The parsed host is not terminated where it ends, but the suffix helper needs a terminated
  // text, hence this short-lived copy.
  char* hostText = NvxString_duplicateN(parts.host, parts.hostLength);
  char* host = hostText ? WithSlotSuffix(hostText, 0, parts.hostLength, suffix ? slot : 0) : nullptr;
  NvxMemory_free(hostText);
  if (!host) return NVX_NO_MEMORY;
  int restLength = int(parts.restLength);
  const char* rest = parts.rest ? parts.rest : "";
  if (m.httpPort)
    out->httpUrl = Format("http://%s:%u%.*s", host, unsigned(m.httpPort), restLength, rest);
  else
    out->httpUrl = Format("http://%s%.*s", host, restLength, rest);
  if (out->httpUrl && wantSocket)
    out->socketUrl = Format("socket://%s:%u%.*s", host, unsigned(m.socketPort), restLength, rest);
  // If just one of the URLs could be made, it stays in the result and is freed by the public
  // function's cleanup.
  bool made = out->httpUrl && (!wantSocket || out->socketUrl);
  NvxMemory_free(host);
  return made ? NVX_OK : NVX_NO_MEMORY;
}

int RuleServerAddress(const TrafficRoutingRules* rules, TrafficSlot slot, TrafficRoutingAddress* out) {
  MergedEntry m;
  bool exists = MergeServerEntry(rules, slot, &m);
  // The descriptor is fetched even if the merged entry brings its own host and key, so a failing
  // "Cluster" setting fails such slots too.
  VeskServerDescriptor descriptor{};
  int status = ClusterDescriptor(&descriptor);
  if (status != NVX_OK) return status;
  out->slot = slot;
  out->flags = m.flags;
  // Keys are tried in the order slot entry, entry 255, descriptor; the merge has already settled
  // the first two.
  if (m.key) {
    if (!(out->key = CopyBytes(m.key, m.keyLength))) return NVX_NO_MEMORY;
    out->keyLength = m.keyLength;
  } else if ((status = SetDescriptorKey(out, descriptor.masterKey)) != NVX_OK) {
    return status;
  }
  // Without any entry the descriptor's socket URL is used as it is. With an entry, socket port 0
  // means that the slot has no socket.
  bool wantSocket = !exists || m.socketPort != 0;
  if (m.host && m.host[0]) return HostServerAddress(m, slot, wantSocket, out);
  return ComposeServerAddress(descriptor, slot, exists ? &m : nullptr, wantSocket, out);
}

int DefaultServerAddress(TrafficRoutingAddress* out) {
  VeskServerDescriptor descriptor{};
  int status = ClusterDescriptor(&descriptor);
  if (status == NVX_OK) status = SetDescriptorKey(out, descriptor.masterKey);
  // The default cluster is reached under the host of its first slot.
  if (status == NVX_OK) status = ComposeServerAddress(descriptor, 1, nullptr, false, out);
  out->slot = fmt::kDefaultClusterSlot;
  return status;
}

int ThumbnailsServerAddress(const TrafficRoutingRules* rules, TrafficRoutingAddress* out) {
  bool useThumbnailsServer = true;
  // The result is not checked, so a missing setting leaves the default of true.
  NvxSettings_getBool(Settings(), ini::kVeskServerSection, ini::kUseThumbnailsServerKey, &useThumbnailsServer);
  int status;
  if (!useThumbnailsServer) {
    // The rule builder records slot 0, which is overwritten with the thumbnails slot at the end.
    status = RuleServerAddress(rules, fmt::kDefaultSlot, out);
  } else {
    VeskServerDescriptor descriptor{};
    status = NvxSettings_getServerDescriptorById(
        Settings(), NvxClient_isChinaRegion() ? NVX_SERVER_CHINA : NVX_SERVER_THUMBNAILS, &descriptor);
    if (status == NVX_OK) status = SetDescriptorKey(out, descriptor.masterKey);
    if (status == NVX_OK && !descriptor.httpUrl) status = NVX_NO_SUCH_ITEM;
    // The descriptor's URLs are copied without a slot suffix or entry ports; the rules play no
    // part on this path.
    if (status == NVX_OK && !(out->httpUrl = NvxString_duplicate(descriptor.httpUrl))) status = NVX_NO_MEMORY;
    if (status == NVX_OK && descriptor.socketUrl && !(out->socketUrl = NvxString_duplicate(descriptor.socketUrl)))
      status = NVX_NO_MEMORY;
  }
  out->slot = fmt::kThumbnailsSlot;
  return status;
}

// A "-" and at least one digit right before the first "." of the host.
bool FindSlotSuffix(const char* host, size_t length, const char** dot, size_t* suffixLength) {
  *dot = static_cast<const char*>(memchr(host, '.', length));
  *suffixLength = 0;
  if (!*dot) return false;
  // Walks back over the digits. In "name-5.rest" it stops at the 5, and the suffix length is 2
  // with the dash. In "5.rest" it reaches the start of the host, so there is no suffix.
  const char* p = *dot;
  while (p > host && NvxChar_isDigit(p[-1])) --p;
  if (p == *dot || p == host || p[-1] != '-') return false;
  *suffixLength = size_t(*dot - p) + 1;
  return true;
}

// Whether two hosts are the same apart from a slot suffix.
bool SameHostApartFromSuffix(const char* a, size_t aLength, const char* b, size_t bLength) {
  const char *aDot, *bDot;
  size_t aSuffix, bSuffix;
  FindSlotSuffix(a, aLength, &aDot, &aSuffix);
  FindSlotSuffix(b, bLength, &bDot, &bSuffix);
  // A host without a dot cannot carry a suffix, so the whole texts are compared.
  if (!aDot || !bDot) return aLength == bLength && memcmp(a, b, aLength) == 0;
  // For "srv-7.example" and "srv-1.example" both names shrink to "srv" and both tails are
  // ".example", so the hosts count as the same.
  size_t aName = size_t(aDot - a) - aSuffix, bName = size_t(bDot - b) - bSuffix;
  size_t aTail = aLength - size_t(aDot - a), bTail = bLength - size_t(bDot - b);
  return aName == bName && memcmp(a, b, aName) == 0 && aTail == bTail && memcmp(aDot, bDot, aTail) == 0;
}

}  // namespace

int TrafficRoutingRules_serverForSlot(const TrafficRoutingRules* rules, TrafficSlot slot, TrafficRoutingServer* out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = TrafficRoutingServer{};
  MergedEntry m;
  // Unlike a page-server address, a copy has no descriptor to fall back on, so a slot without any
  // entry fails here.
  if (!MergeServerEntry(rules, slot, &m)) return NVX_NO_SUCH_ITEM;
  // The slot asked for is recorded, even if only entry 255 supplied the data.
  out->slot = slot;
  out->flags = m.flags;
  out->httpPort = m.httpPort;
  out->socketPort = m.socketPort;
  bool made = true;
  // An empty host is left null in the copy. A host named by the slot itself is copied unchanged.
  if (m.host && m.host[0])
    made = (out->host = m.explicitHost ? NvxString_duplicate(m.host)
                                       : WithSlotSuffix(m.host, 0, strlen(m.host), slot)) != nullptr;
  if (made && m.key) {
    made = (out->key = CopyBytes(m.key, m.keyLength)) != nullptr;
    if (made) out->keyLength = m.keyLength;
  }
  if (!made) {
    TrafficRoutingServer_free(out);
    return NVX_NO_MEMORY;
  }
  return NVX_OK;
}

int TrafficRoutingRules_kestoServerForSlot(const TrafficRoutingRules* rules, TrafficSlot slot,
                                           TrafficRoutingServer* out) {
  return TrafficRoutingRules_serverForSlot(rules, slot, out);
}

void TrafficRoutingServer_free(TrafficRoutingServer* server) {
  if (!server) return;
  NvxMemory_free(server->host);
  NvxMemory_free(server->key);
  *server = TrafficRoutingServer{};
}

int TrafficRouting_serverAddressForSlot(const TrafficRoutingRules* rules, TrafficSlot slot,
                                        TrafficRoutingAddress* out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = TrafficRoutingAddress{};
  // This comes before the special slots, so without rules even the default cluster and the
  // thumbnails server are refused.
  if (!rules) return NVX_NO_SUCH_ITEM;
  int status;
  if (slot == fmt::kThumbnailsSlot)
    status = ThumbnailsServerAddress(rules, out);
  else if (slot == fmt::kDefaultClusterSlot)
    status = DefaultServerAddress(out);
  else
    status = RuleServerAddress(rules, slot, out);
  // The one place that frees what a builder left behind, which lets the builders return early.
  if (status != NVX_OK) TrafficRoutingAddress_clear(out);
  return status;
}

int TrafficRouting_checkServerAddress(const TrafficRoutingRules*, TrafficRoutingAddress* address) {
  if (!address) return NVX_INVALID_ARGUMENT;
  TrafficRoutingAddress fallback{};
  int status = DefaultServerAddress(&fallback);
  NvxUrlParts given{}, wanted{};
  // The parsed parts refer to the URLs of both addresses, so neither address may be cleared before
  // the comparison is done.
  if (status == NVX_OK) status = address->httpUrl ? NvxUrl_parse(&given, address->httpUrl, -1) : NVX_FAILED;
  if (status == NVX_OK) status = NvxUrl_parse(&wanted, fallback.httpUrl, -1);
  if (status != NVX_OK) {
    TrafficRoutingAddress_clear(&fallback);
    return status;
  }
  // The length test comes first so that two absent keys compare equal without reading through null
  // pointers.
  bool sameKey = address->keyLength == fallback.keyLength &&
                 (address->keyLength == 0 || memcmp(address->key, fallback.key, address->keyLength) == 0);
  if (sameKey && given.port == wanted.port && given.host && wanted.host &&
      SameHostApartFromSuffix(given.host, given.hostLength, wanted.host, wanted.hostLength)) {
    TrafficRoutingAddress_clear(&fallback);
    return 1;
  }
  // The fallback's URL and key move into the caller's address. Clearing the fallback as well would
  // free them while they are in use.
  TrafficRoutingAddress_clear(address);
  *address = fallback;
  return NVX_OK;
}

void TrafficRoutingAddress_clear(TrafficRoutingAddress* address) {
  if (!address) return;
  NvxMemory_free(address->socketUrl);
  NvxMemory_free(address->httpUrl);
  NvxMemory_free(address->key);
  *address = TrafficRoutingAddress{};
}

int TrafficRoutingAddress_copy(const TrafficRoutingAddress* source, TrafficRoutingAddress* out) {
  // The target is zeroed without freeing, so it must not own anything yet, and it must be a
  // different object from the source, which is read afterwards.
  if (!source || !out) return NVX_INVALID_ARGUMENT;
  *out = TrafficRoutingAddress{};
  out->slot = source->slot;
  out->flags = source->flags;
  bool ok = true;
  if (source->socketUrl) ok = (out->socketUrl = NvxString_duplicate(source->socketUrl)) != nullptr;
  if (ok && source->httpUrl) ok = (out->httpUrl = NvxString_duplicate(source->httpUrl)) != nullptr;
  // A key of length zero is copied as no key.
  if (ok && source->key && source->keyLength) {
    ok = (out->key = CopyBytes(source->key, source->keyLength)) != nullptr;
    if (ok) out->keyLength = source->keyLength;
  }
  if (!ok) {
    TrafficRoutingAddress_clear(out);
    return NVX_NO_MEMORY;
  }
  return NVX_OK;
}

namespace {

// A null text equals only another null, not an empty text.
bool SameText(const char* a, const char* b) { return (!a && !b) || (a && b && strcmp(a, b) == 0); }

}  // namespace

// Flags take no part, so addresses that differ only in them are equal. Two null pointers are equal
// as well.
bool TrafficRoutingAddress_equal(const TrafficRoutingAddress* a, const TrafficRoutingAddress* b) {
  if (!a || !b) return a == b;
  return a->slot == b->slot && SameText(a->socketUrl, b->socketUrl) && SameText(a->httpUrl, b->httpUrl) &&
         a->keyLength == b->keyLength && (a->keyLength == 0 || memcmp(a->key, b->key, a->keyLength) == 0);
}
