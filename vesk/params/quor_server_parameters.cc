/*
 * Keeps two sorted tables for one server connection: values waiting to be sent, ordered by channel
 * and then id, and values the server is taken to hold, ordered by id. A value enters under channel
 * 254, moves to a real channel when one opens, and from there becomes held, goes back to 254, or
 * leaves a take-back entry behind. Lookups are binary searches, so an insertion has to land at its
 * lower bound. Both tables own their values, and the helpers pass that ownership along by plain
 * struct copy.
 */
#include "vesk/params/quor_server_parameters.h"

#include "runtime/core/nvx_status.h"

namespace {

// The channel is wider here than in the table entry, so that ChannelRange can ask for channel + 1
// without wrapping: 255 becomes 256, not 0.
struct Key {
  uint32_t channel;
  uint32_t id;
};

int ComparePending(const void* item, const void* key) {
  auto* e = static_cast<const QuorPendingParameter*>(item);
  auto* k = static_cast<const Key*>(key);
  if (e->channel != k->channel) return e->channel < k->channel ? -1 : 1;
  return e->parameter.id < k->id ? -1 : e->parameter.id > k->id ? 1 : 0;
}

int CompareHeld(const void* item, const void* key) {
  uint32_t a = static_cast<const QuorParameter*>(item)->id;
  uint32_t b = *static_cast<const uint32_t*>(key);
  return a < b ? -1 : a > b ? 1 : 0;
}

void FreePending(void* item) { QuorParameter_free(&static_cast<QuorPendingParameter*>(item)->parameter); }
void FreeHeld(void* item) { QuorParameter_free(static_cast<QuorParameter*>(item)); }

QuorPendingParameter* PendingAt(const NvxVector* v, int32_t i) {
  return static_cast<QuorPendingParameter*>(NvxVector_at(v, uint32_t(i)));
}

QuorPendingParameter* FindPending(const QuorServerParameters* p, uint32_t channel, uint32_t id) {
  Key key{channel, id};
  int32_t i = NvxVector_findSorted(&p->pending, &key, ComparePending);
  return i >= 0 ? PendingAt(&p->pending, i) : nullptr;
}

QuorParameter* FindHeld(const QuorServerParameters* p, uint32_t id) {
  int32_t i = NvxVector_findSorted(&p->held, &id, CompareHeld);
  return i >= 0 ? static_cast<QuorParameter*>(NvxVector_at(&p->held, uint32_t(i))) : nullptr;
}

// The value of the id pending for any channel (values to take back skipped), else held.
const QuorParameter* FindValue(const QuorServerParameters* p, uint32_t id) {
  // A plain scan, because the table is sorted by channel first and one id can sit under several
  // channels. The lowest channel wins: with the id pending for 3 and for 254, the value of 3 is
  // returned.
  for (uint16_t i = 0; i < NvxVector_count(&p->pending); i++) {
    const QuorParameter* e = &PendingAt(&p->pending, i)->parameter;
    if (e->id == id && e->type != QUOR_TYPE_ABSENT) return e;
  }
  return FindHeld(p, id);
}

// Take-back entries count here too, unlike in FindValue, because they also change what the server
// will hold.
bool AnyPending(const QuorServerParameters* p, uint32_t id) {
  for (uint16_t i = 0; i < NvxVector_count(&p->pending); i++) {
    if (PendingAt(&p->pending, i)->parameter.id == id) return true;
  }
  return false;
}

// Puts the entry (owned from now on) in place of the one of its channel and id. On
// failure the entry is freed and the table stays as it was.
int PutPending(QuorServerParameters* p, QuorPendingParameter* entry) {
  // The lower bound serves both outcomes: it is the slot of an equal key if there is one, and
  // otherwise the place where inserting keeps the order.
  Key key{entry->channel, entry->parameter.id};
  int32_t at = NvxVector_lowerBound(&p->pending, &key, ComparePending);
  if (at < NvxVector_count(&p->pending) && ComparePending(PendingAt(&p->pending, at), &key) == 0) {
    QuorPendingParameter* old = PendingAt(&p->pending, at);
    // The old value is freed before the new one is copied over it, so the entry passed in must not
    // share memory with the one in the table.
    QuorParameter_free(&old->parameter);
    *old = *entry;
    return NVX_OK;
  }
  if (NvxVector_insert(&p->pending, at, entry) != NVX_OK) {
    QuorParameter_free(&entry->parameter);
    return NVX_NO_MEMORY;
  }
  return NVX_OK;
}

// A value to take back with the next request, unless a newer value waits for it.
void AddTakeBack(QuorServerParameters* p, uint32_t id) {
  if (FindPending(p, QUOR_CHANNEL_UNASSIGNED, id)) return;
  QuorPendingParameter entry{};
  entry.parameter = QuorParameter_integer(id, QUOR_TYPE_ABSENT, 0);
  entry.channel = QUOR_CHANNEL_UNASSIGNED;
  PutPending(p, &entry);
}

// Takes ownership of the value. Only the insertion can fail, and then the id had no held value
// before, so no outdated one is left; the value is forgotten and a later offer of it is queued
// again.
void Hold(QuorServerParameters* p, QuorParameter* value) {
  int32_t at = NvxVector_lowerBound(&p->held, &value->id, CompareHeld);
  if (at < NvxVector_count(&p->held) && CompareHeld(NvxVector_at(&p->held, uint32_t(at)), &value->id) == 0) {
    auto* old = static_cast<QuorParameter*>(NvxVector_at(&p->held, uint32_t(at)));
    QuorParameter_free(old);
    *old = *value;
  } else if (NvxVector_insert(&p->held, at, value) != NVX_OK) {
    QuorParameter_free(value);
  }
}

void RemoveHeld(QuorServerParameters* p, uint32_t id) {
  int32_t i = NvxVector_findSorted(&p->held, &id, CompareHeld);
  if (i >= 0) NvxVector_removeRange(&p->held, i, i + 1);
}

// The range [first, end) of the channel's entries.
void ChannelRange(const QuorServerParameters* p, uint8_t channel, int32_t* first, int32_t* end) {
  // The range runs from the first possible key of the channel to the first of the next one: for
  // channel 3, from {3, 0} up to but not including {4, 0}. A channel without entries gives first
  // == end.
  Key low{channel, 0};
  Key high{uint32_t(channel) + 1, 0};
  *first = NvxVector_lowerBound(&p->pending, &low, ComparePending);
  *end = NvxVector_lowerBound(&p->pending, &high, ComparePending);
}

// Takes the entry out of the table without freeing what it owns.
QuorPendingParameter TakePending(QuorServerParameters* p, int32_t i) {
  QuorPendingParameter entry = *PendingAt(&p->pending, i);
  // The slot gets a value that owns nothing before it is removed, so the free callback of the
  // vector cannot touch the memory that now belongs to the returned copy.
  PendingAt(&p->pending, i)->parameter = QuorParameter_integer(entry.parameter.id, QUOR_TYPE_ABSENT, 0);
  NvxVector_removeRange(&p->pending, i, i + 1);
  return entry;
}

int AddFile(QuorServerParameters* p, bool sticky, const QuorParameter* parameter) {
  // Files gather in one entry, so the sticky flag of the first file holds for the whole list. When
  // the waiting entry is a take-back instead of a list, a new list is built and PutPending
  // replaces it.
  QuorPendingParameter* list = FindPending(p, QUOR_CHANNEL_UNASSIGNED, QUOR_PARAM_FILES);
  if (list && list->parameter.type == QUOR_TYPE_FILES)
    return QuorFileList_add(list->parameter.value.files, parameter->value.file);
  QuorPendingParameter entry{};
  entry.channel = QUOR_CHANNEL_UNASSIGNED;
  entry.sticky = sticky;
  entry.parameter.id = QUOR_PARAM_FILES;
  entry.parameter.type = QUOR_TYPE_FILES;
  if (QuorFileList_create(&entry.parameter.value.files) != NVX_OK) return NVX_NO_MEMORY;
  // Until PutPending takes the entry, the list belongs to this function and has to be freed here
  // on failure.
  if (QuorFileList_add(entry.parameter.value.files, parameter->value.file) != NVX_OK) {
    QuorParameter_free(&entry.parameter);
    return NVX_NO_MEMORY;
  }
  return PutPending(p, &entry);
}

}  // namespace

int QuorServerParameters_init(QuorServerParameters* p) {
  if (!p) return NVX_INVALID_ARGUMENT;
  int status = NvxVector_init(&p->pending, sizeof(QuorPendingParameter), FreePending, nullptr, 0, 16);
  if (status == NVX_OK) status = NvxVector_init(&p->held, sizeof(QuorParameter), FreeHeld, nullptr, 0, 16);
  return status;
}

void QuorServerParameters_deinit(QuorServerParameters* p) {
  if (!p) return;
  NvxVector_deinit(&p->pending);
  NvxVector_deinit(&p->held);
}

int QuorServerParameters_set(QuorServerParameters* p, bool sticky, const QuorParameter* parameter,
                             uint32_t transportType) {
  if (!p || !parameter) return NVX_INVALID_ARGUMENT;
  if (!QuorParameter_isValid(parameter)) return NVX_FAILED;
  // Files skip the comparisons below: each one offered is added to the list.
  if (parameter->type == QUOR_TYPE_FILE) return AddFile(p, sticky, parameter);
  QuorParameter value = *parameter;
  if (value.id == QUOR_PARAM_CAPABILITIES && (value.type == QUOR_TYPE_INT || value.type == QUOR_TYPE_BYTE)) {
    // Done on the local copy and before the comparisons, so that they see the value as it would be
    // sent. 0x10 becomes 0x20010 for transport 0, and 0x20010 becomes 0x10 for transport 1; other
    // transport types leave it alone.
    if (transportType == 0) value.value.integer |= QUOR_CAPABILITY_SOCKET;
    if (transportType == 1) value.value.integer &= ~QUOR_CAPABILITY_SOCKET;
  }
  QuorPendingParameter* waiting = FindPending(p, QUOR_CHANNEL_UNASSIGNED, value.id);
  // The waiting entry stays as it is, including its sticky flag, even if this call passes another
  // one.
  if (waiting && QuorParameter_sameValue(&waiting->parameter, &value)) return NVX_OK;
  // The held value settles the matter only while nothing of the id is pending. If the server holds
  // A and channel 3 is still to send B, a new A must be queued, or the server would be left with
  // B.
  if (!AnyPending(p, value.id)) {
    const QuorParameter* held = FindHeld(p, value.id);
    if (held && QuorParameter_sameValue(held, &value)) return NVX_OK;
  }
  QuorPendingParameter entry{};
  entry.channel = QUOR_CHANNEL_UNASSIGNED;
  entry.sticky = sticky;
  int status = QuorParameter_copy(&value, &entry.parameter);
  if (status != NVX_OK) return status;
  return PutPending(p, &entry);
}

int QuorServerParameters_get(const QuorServerParameters* p, uint32_t id, const uint8_t** bytes, uint32_t* length) {
  if (!p || !bytes || !length) return NVX_INVALID_ARGUMENT;
  *bytes = nullptr;
  *length = 0;
  // The result points into the table and is good only until that entry is replaced or dropped.
  const QuorParameter* found = FindValue(p, id);
  if (!found || (found->type != QUOR_TYPE_BYTES && found->type != QUOR_TYPE_TEXT)) return NVX_FAILED;
  *bytes = found->value.bytes;
  *length = found->length;
  return NVX_OK;
}

int QuorServerParameters_getInt(const QuorServerParameters* p, uint32_t id, uint32_t* value) {
  if (!p || !value) return NVX_INVALID_ARGUMENT;
  *value = 0;
  const QuorParameter* found = FindValue(p, id);
  if (!found || (found->type != QUOR_TYPE_BYTE && found->type != QUOR_TYPE_INT)) return NVX_FAILED;
  *value = found->value.integer;
  return NVX_OK;
}

void QuorServerParameters_assignChannel(QuorServerParameters* p, uint8_t channel) {
  if (!p || channel == QUOR_CHANNEL_UNASSIGNED) return;
  int32_t first, end;
  ChannelRange(p, QUOR_CHANNEL_UNASSIGNED, &first, &end);
  // Entries left from an earlier use of the channel id give way.
  int32_t oldFirst, oldEnd;
  ChannelRange(p, channel, &oldFirst, &oldEnd);
  if (oldEnd > oldFirst) {
    // Freeing the old entries closes a gap in front of the 254 block, so its bounds have to be
    // found again.
    NvxVector_removeRange(&p->pending, oldFirst, oldEnd);
    ChannelRange(p, QUOR_CHANNEL_UNASSIGNED, &first, &end);
  }
  // Channel 254 sorts after every real channel: moving its block keeps the order when it
  // is taken out and put back in front.
  for (int32_t n = end - first; n > 0; n--) {
    ChannelRange(p, QUOR_CHANNEL_UNASSIGNED, &first, &end);
    // Takes the front entry each time. With (254, 21) and (254, 24) waiting, channel 5 first gets
    // (5, 21), which sorts ahead of the rest, and then (5, 24).
    QuorPendingParameter entry = TakePending(p, first);
    entry.channel = channel;
    PutPending(p, &entry);
  }
}

void QuorServerParameters_requestWritten(QuorServerParameters* p, uint8_t channel) {
  if (!p) return;
  int32_t first, end;
  ChannelRange(p, channel, &first, &end);
  // Runs backwards because a sticky entry is removed on the way, which shifts the entries after it
  // but not those still to visit. Take-backs go into the 254 block, behind a real channel's range.
  for (int32_t i = end - 1; i >= first; i--) {
    QuorPendingParameter* e = PendingAt(&p->pending, i);
    if (e->sticky) {
      QuorPendingParameter taken = TakePending(p, i);
      Hold(p, &taken.parameter);
    } else if (QuorParameter_hasValue(&e->parameter)) {
      // The one-request entry itself stays under its channel until endTransaction or requeue
      // removes it.
      AddTakeBack(p, e->parameter.id);
    }
  }
}

void QuorServerParameters_requeue(QuorServerParameters* p, uint8_t channel) {
  if (!p || channel == QUOR_CHANNEL_UNASSIGNED) return;
  int32_t first, end;
  ChannelRange(p, channel, &first, &end);
  for (int32_t n = end - first; n > 0; n--) {
    // The range is searched again on each round, because taking one entry out and putting it back
    // elsewhere moves the others.
    ChannelRange(p, channel, &first, &end);
    QuorPendingParameter entry = TakePending(p, first);
    if (!entry.sticky || entry.parameter.id == QUOR_PARAM_FILES ||
        FindPending(p, QUOR_CHANNEL_UNASSIGNED, entry.parameter.id)) {
      // The entry has already left the table, so nobody else would free its value.
      QuorParameter_free(&entry.parameter);
      continue;
    }
    entry.channel = QUOR_CHANNEL_UNASSIGNED;
    PutPending(p, &entry);
  }
}

void QuorServerParameters_endTransaction(QuorServerParameters* p, uint8_t channel) {
  if (!p || channel == QUOR_CHANNEL_UNASSIGNED) return;
  int32_t first, end;
  ChannelRange(p, channel, &first, &end);
  for (int32_t i = first; i < end; i++) {
    QuorPendingParameter* e = PendingAt(&p->pending, i);
    if (e->sticky || !QuorParameter_hasValue(&e->parameter)) continue;
    // With the held value gone, lookup answers the take-back with the one-byte 0 instead of that
    // value.
    RemoveHeld(p, e->parameter.id);
    AddTakeBack(p, e->parameter.id);
  }
  ChannelRange(p, channel, &first, &end);
  if (end > first) NvxVector_removeRange(&p->pending, first, end);
}

bool QuorServerParameters_lookup(const QuorServerParameters* p, uint8_t channel, uint32_t id, bool fresh,
                                 QuorParameter* out) {
  if (!p || !out) return false;
  const QuorPendingParameter* e = FindPending(p, channel, id);
  const QuorParameter* held = FindHeld(p, id);
  if (e && e->parameter.type != QUOR_TYPE_ABSENT) {
    *out = e->parameter;
    return true;
  }
  // An entry that gets this far is a take-back, since real values returned above. If the server
  // held 0x10 for the id, 0x10 is sent again; if it held nothing, the one-byte 0 is. A fresh
  // connection without either sends nothing.
  if (e || fresh) {
    if (held && held->type != QUOR_TYPE_ABSENT) {
      *out = *held;
      return true;
    }
    if (!e) return false;
    *out = QuorParameter_integer(id, QUOR_TYPE_BYTE, 0);
    return true;
  }
  return false;
}
