/*
 * Parses binary rule blobs into reference-counted rule sets, keeps the current page-server and
 * proxy sets in the global record, and finds the slot of a URL. Parsing measures the blob first
 * and then fills a few shared pools, so a set is freed as a whole. Readers take a reference under
 * the global mutex and match without the lock, while an install swaps the pointer and drops the
 * old reference. To match, a URL is split into case-folded parts that are tried against the rules,
 * folded the same way, in table order.
 */
#include "runtime/routing/traffic_routing.h"

#include <cstring>

#include "runtime/core/nvx_bytes.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"
#include "runtime/core/nvx_thread.h"
#include "runtime/graphics/nvx_case_fold.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "sdk/foundation/url_escape.h"

namespace ini = nvx_settings_format;
namespace fmt = traffic_routing_format;

namespace {

// The rules format 0 carries without a blob: (scheme, host, port, path, slot).
struct BuiltInRule {
  const char* scheme;
  const char* host;
  uint16_t port;
  const char* path;
  uint16_t slot;
};

// Stands ahead of the blob's rules, and the first match wins, so no blob can send "server:setup"
// to another slot than 1. The host is "*" because such a URL has none, and a null host matches
// only a lone "*" or an empty pattern.
const BuiltInRule kBuiltInBefore[fmt::kBuiltInRulesBefore] = {{"server", "*", 0, "setup", 1}};
// These stand behind the blob's rules: each is a fallback that a blob rule matching the same URL
// overrides.
const BuiltInRule kBuiltInAfter[fmt::kBuiltInRulesAfter] = {
    {"i", "*", 0, "/firsttime/*", 1},
    {"server", "*", 0, "heartbeat", fmt::kThumbnailsSlot},
    {"server", "*", 0, "getthumbnail", fmt::kThumbnailsSlot},
    {"probe", "*", 0, "*", 1},
};

// A bounds-checked walk over a blob: every read first checks that its bytes are there.
struct Reader {
  const uint8_t* blob;
  uint32_t length;
  uint32_t pos;

  // Subtracting avoids the overflow that pos + n could have, but needs pos <= length; the reads
  // keep that by moving pos only after a check. With length 10 and pos 8, has(2) holds and has(3)
  // does not.
  bool has(uint32_t n) const { return length - pos >= n; }
  bool u8(uint8_t* v) {
    if (!has(1)) return false;
    *v = NvxBytes_readU8(blob, pos++);
    return true;
  }
  bool u16(uint16_t* v) {
    if (!has(2)) return false;
    *v = NvxBytes_readU16(blob, pos);
    pos += 2;
    return true;
  }
  // A string's bytes: where they start and how many.
  bool string(const char** text, uint16_t* n) {
    // The text is neither copied nor terminated: it points into the blob, which must outlive it.
    // If the length can be read but the bytes are not all there, pos stays behind the length
    // field, so parsing has to stop after a failure.
    if (!u16(n) || !has(*n)) return false;
    *text = reinterpret_cast<const char*>(blob + pos);
    pos += *n;
    return true;
  }
};

// One server entry's fields, as they stand in the blob.
struct ServerFields {
  uint8_t slot, flags;
  const char* host;
  uint16_t hostLength;
  uint16_t httpPort, socketPort;
  const char* key;
  uint16_t keyLength;
};

bool ReadServer(Reader* r, ServerFields* s) {
  // The && chain runs left to right and stops at the first failure, so the order of these calls is
  // the layout of an entry.
  return r->u8(&s->slot) && r->u8(&s->flags) && r->string(&s->host, &s->hostLength) && r->u16(&s->httpPort) &&
         r->u16(&s->socketPort) && r->string(&s->key, &s->keyLength);
}

struct RuleFields {
  const char* scheme;
  uint16_t schemeLength;
  const char* host;
  uint16_t hostLength;
  uint16_t port;
  const char* path;
  uint16_t pathLength;
  uint8_t slot;
};

bool ReadRule(Reader* r, RuleFields* f) {
  return r->string(&f->scheme, &f->schemeLength) && r->string(&f->host, &f->hostLength) && r->u16(&f->port) &&
         r->string(&f->path, &f->pathLength) && r->u8(&f->slot);
}

// Decodes hexadecimal text, two characters a byte, high nibble first. False for an odd
// length or a character that is not a hexadecimal digit.
bool DecodeKey(const char* text, uint16_t length, uint8_t* out) {
  // An even length also keeps text[i + 1] inside the text.
  if (length % 2) return false;
  for (uint16_t i = 0; i < length; i += 2) {
    int high = sdk::HexDigitValue(text[i]), low = sdk::HexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    // "4f" gives the digits 4 and 15, and 4 << 4 | 15 is 0x4F. Bytes written before a bad digit
    // stay in out.
    out[i / 2] = uint8_t(high << 4 | low);
  }
  return true;
}

// Pool units for one rule: the three folded texts plus a terminator for each. This must agree with
// what FoldInto takes, since the pool is allocated from the sum of these results.
size_t PatternUnits(const char* scheme, int32_t schemeLength, const char* host, int32_t hostLength, const char* path,
                    int32_t pathLength) {
  return size_t(NvxCaseFold_foldedLength(scheme, schemeLength)) + size_t(NvxCaseFold_foldedLength(host, hostLength)) +
         size_t(NvxCaseFold_foldedLength(path, pathLength)) + 3;
}

// Folds a pattern into the pool at *at, which was sized for it.
const uint16_t* FoldInto(uint16_t* pool, size_t poolUnits, size_t* at, const char* text, int32_t length) {
  uint16_t* place = pool + *at;
  int32_t units = NvxCaseFold_foldedLength(text, length);
  NvxCaseFold_toUtf16(text, length, place, int32_t(poolUnits - *at));
  *at += size_t(units) + 1;
  return place;
}

// The rule gets pointers into the pool, not texts of its own, so the pool must not move and has to
// live as long as the rule. The number of units taken must match PatternUnits.
void FillRule(TrafficRoutingRule* rule, uint16_t* pool, size_t poolUnits, size_t* at, const char* scheme,
              int32_t schemeLength, const char* host, int32_t hostLength, uint16_t port, const char* path,
              int32_t pathLength, uint16_t slot) {
  rule->scheme = FoldInto(pool, poolUnits, at, scheme, schemeLength);
  rule->host = FoldInto(pool, poolUnits, at, host, hostLength);
  rule->port = port;
  rule->path = FoldInto(pool, poolUnits, at, path, pathLength);
  rule->slot = slot;
}

void FillBuiltIn(TrafficRoutingRule* rule, uint16_t* pool, size_t poolUnits, size_t* at, const BuiltInRule& b) {
  FillRule(rule, pool, poolUnits, at, b.scheme, -1, b.host, -1, b.port, b.path, -1, b.slot);
}

size_t BuiltInUnits(const BuiltInRule* rules, uint32_t count) {
  size_t units = 0;
  for (uint32_t i = 0; i < count; ++i) units += PatternUnits(rules[i].scheme, -1, rules[i].host, -1, rules[i].path, -1);
  return units;
}

// Frees a finished set as well as one whose parsing stopped half-way; the record starts zeroed, so
// pointers that were not reached are null. Hosts, keys and patterns lie inside the pools and must
// not be freed one by one.
void FreeRules(TrafficRoutingRules* rules) {
  if (!rules) return;
  NvxMemory_free(rules->servers);
  NvxMemory_free(rules->hostPool);
  NvxMemory_free(rules->keyPool);
  NvxMemory_free(rules->rules);
  NvxMemory_free(rules->patternPool);
  NvxMemory_free(rules);
}

// The server table: a first pass measures the pools, a second fills them.
int ParseServers(TrafficRoutingRules* rules, Reader* r) {
  uint8_t count = 0;
  if (!r->u8(&count)) return NVX_MORE_INPUT;
  // A copy, so that r itself stays at the first entry for the second pass.
  Reader measure = *r;
  size_t hostBytes = 0, keyBytes = 0;
  for (uint8_t i = 0; i < count; ++i) {
    ServerFields s;
    if (!ReadServer(&measure, &s)) return NVX_MORE_INPUT;
    // The 1 is for the terminator, which the blob does not carry. Keys shrink to half: 32
    // hexadecimal characters take 16 bytes.
    hostBytes += size_t(s.hostLength) + 1;
    keyBytes += s.keyLength / 2;
  }
  if (count) {
    rules->servers = static_cast<TrafficRoutingServer*>(NvxMemory_calloc(count, sizeof(TrafficRoutingServer)));
    rules->hostPool = static_cast<char*>(NvxMemory_alloc(hostBytes));
    if (!rules->servers || !rules->hostPool) return NVX_NO_MEMORY;
  }
  if (keyBytes && !(rules->keyPool = static_cast<uint8_t*>(NvxMemory_alloc(keyBytes)))) return NVX_NO_MEMORY;
  rules->serverCount = count;
  size_t hostAt = 0, keyAt = 0;
  for (uint8_t i = 0; i < count; ++i) {
    ServerFields s;
    // The result needs no check: the measuring pass has read the same bytes through the same
    // checks.
    ReadServer(r, &s);
    TrafficRoutingServer* server = &rules->servers[i];
    server->slot = s.slot;
    server->flags = s.flags;
    server->host = rules->hostPool + hostAt;
    memcpy(server->host, s.host, s.hostLength);
    server->host[s.hostLength] = 0;
    hostAt += size_t(s.hostLength) + 1;
    server->httpPort = s.httpPort;
    server->socketPort = s.socketPort;
    // The table is zeroed, so a server without a key keeps a null key and length 0.
    if (s.keyLength == 0) continue;
    // keyAt moves only after a successful decode, so a later key is written over the bytes a
    // failed one left.
    if (DecodeKey(s.key, s.keyLength, rules->keyPool + keyAt)) {
      server->key = rules->keyPool + keyAt;
      server->keyLength = s.keyLength / 2u;
      keyAt += s.keyLength / 2u;
    } else if (i == count - 1) {
      return NVX_FAILED;
    }
  }
  return NVX_OK;
}

int ParseRules(TrafficRoutingRules* rules, Reader* r, int format, bool haveBlob) {
  // Stays 0 without a blob, which leaves just the built-in rules, or an empty set in the proxy
  // formats.
  uint16_t declared = 0;
  if (haveBlob) {
    if (format == fmt::kProxyFormat) {
      if (!r->u16(&declared)) return NVX_MORE_INPUT;
    } else {
      uint8_t count = 0;
      if (!r->u8(&count)) return NVX_MORE_INPUT;
      declared = count;
    }
  }
  bool builtIn = format == fmt::kPageServerFormat;
  uint32_t total = declared + (builtIn ? fmt::kBuiltInRulesBefore + fmt::kBuiltInRulesAfter : 0);

  // A count that announces more rules than the blob holds is refused: the table never
  // counts entries it could not fill.
  Reader measure = *r;
  size_t units = 0;
  for (uint16_t i = 0; i < declared; ++i) {
    RuleFields f;
    if (!ReadRule(&measure, &f)) return NVX_MORE_INPUT;
    units += PatternUnits(f.scheme, f.schemeLength, f.host, f.hostLength, f.path, f.pathLength);
  }
  if (builtIn)
    units +=
        BuiltInUnits(kBuiltInBefore, fmt::kBuiltInRulesBefore) + BuiltInUnits(kBuiltInAfter, fmt::kBuiltInRulesAfter);
  // An empty set is valid: ruleCount stays 0 and matching gives the default slot.
  if (total == 0) return NVX_OK;

  rules->rules = static_cast<TrafficRoutingRule*>(NvxMemory_calloc(total, sizeof(TrafficRoutingRule)));
  rules->patternPool = static_cast<uint16_t*>(NvxMemory_calloc(units, sizeof(uint16_t)));
  if (!rules->rules || !rules->patternPool) return NVX_NO_MEMORY;
  // The cast loses nothing: built-in rules are added only in the page server's format, whose
  // declared count is one byte and so at most 255.
  rules->ruleCount = uint16_t(total);
  size_t at = 0;
  TrafficRoutingRule* next = rules->rules;
  if (builtIn)
    for (const BuiltInRule& b : kBuiltInBefore) FillBuiltIn(next++, rules->patternPool, units, &at, b);
  for (uint16_t i = 0; i < declared; ++i) {
    RuleFields f;
    ReadRule(r, &f);
    FillRule(next++, rules->patternPool, units, &at, f.scheme, f.schemeLength, f.host, f.hostLength, f.port, f.path,
             f.pathLength, f.slot);
  }
  if (builtIn)
    for (const BuiltInRule& b : kBuiltInAfter) FillBuiltIn(next++, rules->patternPool, units, &at, b);
  return NVX_OK;
}

// ---- The global record's rule sets ----

TrafficRoutingRules* Acquire(TrafficRoutingRules* NvxGlobals::*field) {
  NvxGlobals* g = NvxGlobals_get();
  if (!g->mutex || !NvxMutex_lock(g->mutex)) return nullptr;
  TrafficRoutingRules* rules = g->*field;
  // The reference is taken under the lock. Otherwise an install on another thread could release
  // the set, and free it, between the reading of the pointer and the counting.
  if (rules) TrafficRoutingRules_retain(rules);
  NvxMutex_unlock(g->mutex);
  return rules;
}

// Makes `rules` (one reference, handed over) the current set; the old one is released.
int Install(TrafficRoutingRules* NvxGlobals::*field, TrafficRoutingRules* rules) {
  NvxGlobals* g = NvxGlobals_get();
  if (!g->mutex || !NvxMutex_lock(g->mutex)) {
    // The reference was handed over, so it is dropped even when nothing gets installed; the caller
    // must not release it again.
    TrafficRoutingRules_release(rules);
    return NVX_FAILED;
  }
  TrafficRoutingRules* old = g->*field;
  g->*field = rules;
  NvxMutex_unlock(g->mutex);
  // Done after the unlock, so that freeing a table does not hold up other threads. Readers that
  // acquired the old set keep it alive until they release it.
  TrafficRoutingRules_release(old);
  return NVX_OK;
}

// ---- URL splitting ----

const char* FindByte(const char* from, const char* end, char c) {
  return from < end ? static_cast<const char*>(memchr(from, c, size_t(end - from))) : nullptr;
}

// The folded text, in the scratch buffer when it fits behind what is there, else in an
// allocation of its own (flagged). Null when memory runs out.
uint16_t* Fold(const char* text, int32_t length, uint16_t* scratch, int32_t* used, TrafficRoutingURLParts* parts,
               uint8_t allocatedFlag) {
  int32_t units = NvxCaseFold_foldedLength(text, length);
  // The 1 is for the terminator. Text that does not fit leaves *used alone, so one long part takes
  // no scratch space from the parts after it.
  if (units + 1 <= TRAFFIC_ROUTING_SCRATCH_UNITS - *used) {
    uint16_t* place = scratch + *used;
    NvxCaseFold_toUtf16(text, length, place, units + 1);
    *used += units + 1;
    return place;
  }
  uint16_t* out = NvxCaseFold_toNewUtf16(text, length);
  if (out) parts->flags |= allocatedFlag;
  return out;
}

bool Equals(const uint16_t* text, const char* ascii) {
  while (*ascii && *text == uint16_t(uint8_t(*ascii))) ++text, ++ascii;
  // Both must end together, so "http" equals neither "https" nor "htt".
  return *ascii == 0 && *text == 0;
}

// Expects a folded scheme. 0 means that no default port is known, which TrafficRouting_splitURL
// takes as the sign of a URL without a host.
uint16_t DefaultPort(const uint16_t* scheme) {
  static const struct {
    const char* scheme;
    uint16_t port;
  } kPorts[] = {{"http", 80}, {"https", 443}, {"ftp", 21}, {"rtsp", 554}};
  for (const auto& p : kPorts)
    if (Equals(scheme, p.scheme)) return p.port;
  return 0;
}

// The slot of the URL by the rules, 255 included.
int MatchURL(const TrafficRoutingRules* rules, const char* url, int32_t length, TrafficSlot* slot) {
  // The parts may point into this buffer, so they must not leave the function; only the slot
  // number does.
  uint16_t scratch[TRAFFIC_ROUTING_SCRATCH_UNITS];
  TrafficRoutingURLParts parts;
  int status = TrafficRouting_splitURL(&parts, url, length, scratch);
  if (status != NVX_OK) return status;
  *slot = TrafficRoutingRules_matchParts(rules, &parts);
  TrafficRouting_freeURLParts(&parts);
  return NVX_OK;
}

// A negative length means null-terminated text.
int32_t TextLength(const char* text, int32_t length) { return length < 0 ? int32_t(strlen(text)) : length; }

NvxSettings* Settings() { return NvxSettings_get(); }

}  // namespace

// ---- Rules objects ----

int TrafficRoutingRules_parse(TrafficRoutingRules** out, const uint8_t* blob, int32_t length, int format) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (format != fmt::kPageServerFormat && format != fmt::kOlderProxyFormat && format != fmt::kProxyFormat)
    return NVX_INVALID_ARGUMENT;
  // The sign is tested before the cast, which would turn -1 into a huge length. A null blob
  // passes, and its length is ignored.
  if (blob && (length < 0 || uint32_t(length) < fmt::kMinimumBlobSize)) return NVX_FAILED;
  auto* rules = static_cast<TrafficRoutingRules*>(NvxMemory_calloc(1, sizeof(TrafficRoutingRules)));
  if (!rules) return NVX_NO_MEMORY;
  rules->refCount = 1;
  Reader r{blob, blob ? uint32_t(length) : 0, 0};
  int status = NVX_OK;
  // This format carries no servers, so reading starts right at the rule count.
  if (format == fmt::kOlderProxyFormat)
    r.pos = fmt::kOlderCountOffset;
  else if (blob)
    status = ParseServers(rules, &r);
  if (status == NVX_OK) status = ParseRules(rules, &r, format, blob != nullptr);
  if (status != NVX_OK) {
    FreeRules(rules);
    return status;
  }
  *out = rules;
  return NVX_OK;
}

int TrafficRoutingRules_parseVesk(TrafficRoutingRules** out, const uint8_t* blob, int32_t length) {
  return TrafficRoutingRules_parse(out, blob, length, fmt::kPageServerFormat);
}

int TrafficRoutingRules_parseKesto(TrafficRoutingRules** out, const uint8_t* blob, int32_t length, bool formatOne) {
  return TrafficRoutingRules_parse(out, blob, length, formatOne ? fmt::kOlderProxyFormat : fmt::kProxyFormat);
}

// The caller must already hold a reference, or the global mutex as Acquire does; otherwise the set
// could be freed before it is counted.
void TrafficRoutingRules_retain(TrafficRoutingRules* rules) {
  if (rules) NvxAtomic_increment(&rules->refCount);
}

void TrafficRoutingRules_release(TrafficRoutingRules* rules) {
  // The decrement returns the count from before: 2 means that another holder remains, 1 that this
  // was the last.
  if (rules && NvxAtomic_decrement(&rules->refCount) == 1) FreeRules(rules);
}

// ---- The current rule sets ----

TrafficRoutingRules* TrafficRouting_acquireVeskRules(void) { return Acquire(&NvxGlobals::veskRoutingRules); }
TrafficRoutingRules* TrafficRouting_acquireKestoRules(void) { return Acquire(&NvxGlobals::proxyRoutingRules); }
void TrafficRouting_releaseKestoRules(TrafficRoutingRules* rules) { TrafficRoutingRules_release(rules); }

int TrafficRouting_installVeskRules(const uint8_t* blob, int32_t length) {
  TrafficRoutingRules* rules = nullptr;
  int status = TrafficRoutingRules_parseVesk(&rules, blob, length);
  if (status == NVX_OK) status = Install(&NvxGlobals::veskRoutingRules, rules);
  // Written only after the new set is in place, so a refused blob changes neither the current
  // rules nor this setting.
  if (status == NVX_OK && Settings())
    NvxSettings_setBool(Settings(), ini::kTrafficRoutingSection, ini::kRoutingVerifiedKey, false);
  return status;
}

int TrafficRouting_installKestoRules(const uint8_t* blob, int32_t length, bool formatOne) {
  TrafficRoutingRules* rules = nullptr;
  int status = TrafficRoutingRules_parseKesto(&rules, blob, length, formatOne);
  // When parsing fails, rules is null and there is nothing to release; the current set stays.
  return status == NVX_OK ? Install(&NvxGlobals::proxyRoutingRules, rules) : status;
}

// ---- Settings ----

void TrafficRouting_resetVeskRulesSettings(void) {
  // Only the settings change here; the rule set in use stays current.
  if (!Settings()) return;
  NvxSettings_deleteKey(Settings(), ini::kTrafficRoutingSection, ini::kRoutingVerifiedKey);
  NvxSettings_setInt(Settings(), ini::kTrafficRoutingSection, ini::kRoutingVersionKey, 0);
}

void TrafficRouting_resetKestoRulesVersion(void) {
  if (Settings()) NvxSettings_setInt(Settings(), ini::kTrafficRoutingSection, ini::kProxyRulesVersionKey, 0);
}

void TrafficRouting_setTessupActive(bool active) {
  // The setting is what TrafficRouting_loadTessupSetting reads back, while the atomic flag is what
  // lookups read. Without a settings store only the flag changes.
  if (Settings()) NvxSettings_setBool(Settings(), ini::kTrafficRoutingSection, ini::kActiveTessupKey, active);
  __atomic_store_n(&NvxGlobals_get()->activeTessup, active ? 1 : 0, __ATOMIC_RELEASE);
}

void TrafficRouting_loadTessupSetting(void) {
  bool active = false;
  if (Settings()) NvxSettings_getBool(Settings(), ini::kTrafficRoutingSection, ini::kActiveTessupKey, &active);
  __atomic_store_n(&NvxGlobals_get()->activeTessup, active ? 1 : 0, __ATOMIC_RELEASE);
}

// The acquire load pairs with the release stores above, so lookups need no mutex for the flag.
bool TrafficRouting_isTessupActive(void) { return __atomic_load_n(&NvxGlobals_get()->activeTessup, __ATOMIC_ACQUIRE); }

// ---- Matching ----

int TrafficRouting_splitURL(TrafficRoutingURLParts* parts, const char* url, int32_t length,
                            uint16_t scratch[TRAFFIC_ROUTING_SCRATCH_UNITS]) {
  if (!parts || !url || !scratch) return NVX_INVALID_ARGUMENT;
  *parts = TrafficRoutingURLParts{};
  const char* p = url;
  const char* end = url + TextLength(url, length);
  // Leading "<...>" groups carry no part of the address.
  while (p < end && *p == '<') {
    const char* close = FindByte(p, end, '>');
    if (!close) return NVX_FAILED;
    p = close + 1;
  }

  // A "." or "[" before the first ":" means a host with a port, not a scheme.
  const char* colon = FindByte(p, end, ':');
  // "video.example:8080/a" has a "." before its colon, so it is taken as http and nothing is cut
  // off. "server:setup" has none, so "server" is the scheme; a host without a dot, as in
  // "localhost:80", is read that way too.
  bool implied = !colon || FindByte(p, colon, '.') || FindByte(p, colon, '[');
  const char* scheme = implied ? "http" : p;
  int32_t schemeLength = implied ? 4 : int32_t(colon - p);
  const char* rest = implied ? p : colon + 1;
  // The query takes no part in matching, and cutting it first keeps a "/", "@" or ":" inside it
  // from being taken for a part of the address.
  const char* cut = FindByte(rest, end, '?');
  if (!cut) cut = end;

  int32_t used = 0;
  // The scheme comes first because its folded form decides the default port, and through it
  // whether a host is looked for at all.
  parts->scheme = Fold(scheme, schemeLength, scratch, &used, parts, TRAFFIC_URL_SCHEME_ALLOCATED);
  if (!parts->scheme) return NVX_NO_MEMORY;
  parts->port = DefaultPort(parts->scheme);

  // "server:setup" gets the path "setup". With nothing behind the colon the path stays null
  // instead of becoming an empty text: TrafficRouting_wildcardMatch accepts an empty text for
  // every pattern, but null only for an empty one or a lone "*".
  if (parts->port == 0) {
    // Pseudo-schemes ("server:setup") and schemes without a default port have no host.
    if (cut > rest &&
        !(parts->path = Fold(rest, int32_t(cut - rest), scratch, &used, parts, TRAFFIC_URL_PATH_ALLOCATED))) {
      TrafficRouting_freeURLParts(parts);
      return NVX_NO_MEMORY;
    }
    return NVX_OK;
  }

  const char* authority = rest;
  if (cut - authority >= 2 && authority[0] == '/' && authority[1] == '/') authority += 2;
  const char* slash = FindByte(authority, cut, '/');
  const char* authorityEnd = slash ? slash : cut;
  if (const char* at = FindByte(authority, authorityEnd, '@')) authority = at + 1;
  if (authorityEnd - authority > 3 && memcmp(authority, "www.", 4) == 0) authority += 4;
  const char* hostEnd = authorityEnd;
  const char* portStart = nullptr;
  // The colons of "[::1]:8080" inside the brackets belong to the host, so the port is looked for
  // only right behind "]". The host keeps its brackets: "[::1]".
  if (authority < authorityEnd && *authority == '[') {
    const char* close = FindByte(authority, authorityEnd, ']');
    if (close && close + 1 < authorityEnd && close[1] == ':') {
      hostEnd = close + 1;
      portStart = close + 2;
    }
  } else if (const char* c = FindByte(authority, authorityEnd, ':')) {
    hostEnd = c;
    portStart = c + 1;
  }
  if (portStart) {
    // Taken modulo 65536; anything but digits, or 0, leaves the scheme's port.
    uint16_t value = 0;
    const char* d = portStart;
    while (d < authorityEnd && NvxChar_isDigit(*d)) value = uint16_t(value * 10 + (*d++ - '0'));
    // For http, "65616" wraps to 80, while "80a", "0" and an empty port all leave the default of
    // 80 in place.
    if (d == authorityEnd && value != 0) parts->port = value;
  }
  parts->host = Fold(authority, int32_t(hostEnd - authority), scratch, &used, parts, TRAFFIC_URL_HOST_ALLOCATED);
  // Without a slash the path stays null and is not made "/", so a rule's path must then be "*" or
  // empty to match.
  if (parts->host && slash)
    parts->path = Fold(slash, int32_t(cut - slash), scratch, &used, parts, TRAFFIC_URL_PATH_ALLOCATED);
  if (!parts->host || (slash && !parts->path)) {
    TrafficRouting_freeURLParts(parts);
    return NVX_NO_MEMORY;
  }
  return NVX_OK;
}

void TrafficRouting_freeURLParts(TrafficRoutingURLParts* parts) {
  if (!parts) return;
  // The flags tell which parts have allocations of their own; the others lie in the caller's
  // scratch buffer. The parts are zeroed at the end, so a second call frees nothing.
  if (parts->flags & TRAFFIC_URL_SCHEME_ALLOCATED) NvxMemory_free(parts->scheme);
  if (parts->flags & TRAFFIC_URL_HOST_ALLOCATED) NvxMemory_free(parts->host);
  if (parts->flags & TRAFFIC_URL_PATH_ALLOCATED) NvxMemory_free(parts->path);
  *parts = TrafficRoutingURLParts{};
}

bool TrafficRouting_wildcardMatch(const uint16_t* text, const uint16_t* pattern) {
  // Null means that the URL has no such part, which is not the same as an empty text: null is
  // matched by an empty pattern or a lone "*", an empty text by every pattern.
  if (!pattern) return !text || !*text;
  if (!text) return !*pattern || (pattern[0] == '*' && !pattern[1]);
  if (!*text) return true;
  const uint16_t* p = pattern;
  const uint16_t* t = text;
  for (;;) {
    bool afterStar = false;
    while (*p == '*') {
      ++p;
      afterStar = true;
    }
    if (afterStar && !*p) return true;
    if (!*p) return false;  // text remains
    size_t segment = 0;
    while (p[segment] && p[segment] != '*') ++segment;
    // The segment at the text position, or after a star at its first occurrence on.
    for (;;) {
      size_t k = 0;
      while (k < segment && t[k] && t[k] == p[k]) ++k;
      if (k == segment) break;
      // Once the text runs out inside the segment, a later start has even less text and cannot
      // fit. Without a star before it, the segment has to match right where the text stands.
      if (!t[k] || !afterStar) return false;
      ++t;
    }
    // The place found is final: the walk does not come back to try a later occurrence.
    t += segment;
    p += segment;
    if (!*t) return true;
    if (!*p) return false;
  }
}

TrafficSlot TrafficRoutingRules_matchParts(const TrafficRoutingRules* rules, const TrafficRoutingURLParts* parts) {
  if (!rules || !parts) return fmt::kDefaultSlot;
  // The first rule that fits decides, so the table order is the priority, and a fitting rule with
  // slot 0 ends the search as well. A rule port of 0 stands for every port.
  for (uint16_t i = 0; i < rules->ruleCount; ++i) {
    const TrafficRoutingRule& rule = rules->rules[i];
    if ((rule.port == 0 || rule.port == parts->port) && TrafficRouting_wildcardMatch(parts->scheme, rule.scheme) &&
        TrafficRouting_wildcardMatch(parts->host, rule.host) && TrafficRouting_wildcardMatch(parts->path, rule.path))
      return rule.slot;
  }
  return fmt::kDefaultSlot;
}

int TrafficRoutingRules_slotForURL(const TrafficRoutingRules* rules, TrafficSlot* outSlot, const char* url,
                                   int32_t urlLength, const char* referrer, int32_t referrerLength) {
  // Set before the checks, so a caller that ignores the status still finds slot 0 after a failure.
  if (outSlot) *outSlot = fmt::kDefaultSlot;
  if (!outSlot || !url) return NVX_INVALID_ARGUMENT;
  if (!rules) return NVX_OK;
  TrafficSlot slot = fmt::kDefaultSlot;
  int status = MatchURL(rules, url, urlLength, &slot);
  if (status != NVX_OK) return status;
  // The rule passes the decision to the referrer: an embedded page with slot 255 gets the slot of
  // the page that holds it. Without a referrer the result is 0.
  if (slot == fmt::kReferrerSlot) {
    slot = fmt::kDefaultSlot;
    if (referrer) {
      status = MatchURL(rules, referrer, referrerLength, &slot);
      if (status != NVX_OK) return status;
      // The referrer is followed for one step only; if it gives 255 too, the search ends with 0.
      if (slot == fmt::kReferrerSlot) slot = fmt::kDefaultSlot;
    }
  }
  *outSlot = slot;
  return NVX_OK;
}

int TrafficRoutingRules_slotForURLWithTessup(const TrafficRoutingRules* rules, TrafficSlot* outSlot, const char* url,
                                             int32_t urlLength, const char* referrer, int32_t referrerLength) {
  if (outSlot) *outSlot = fmt::kDefaultSlot;
  if (!outSlot || !url) return NVX_INVALID_ARGUMENT;
  if (TrafficRouting_isTessupActive()) {
    TrafficRoutingRules* pageServerRules = TrafficRouting_acquireVeskRules();
    TrafficSlot slot = fmt::kDefaultSlot;
    int status = TrafficRoutingRules_slotForURL(pageServerRules, &slot, url, urlLength, referrer, referrerLength);
    TrafficRoutingRules_release(pageServerRules);
    // The slot the page server's rules chose is dropped; that it is not 0 is enough to answer 253.
    // A failure or slot 0 falls through to the proxy's rules below.
    if (status == NVX_OK && slot != fmt::kDefaultSlot) {
      *outSlot = fmt::kTessupSlot;
      return NVX_OK;
    }
  }
  return TrafficRoutingRules_slotForURL(rules, outSlot, url, urlLength, referrer, referrerLength);
}
