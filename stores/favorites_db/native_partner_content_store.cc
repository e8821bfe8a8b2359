/*
 * Forwards each call to a PartnerContentInterface, turning VM strings and byte arrays into plain
 * pointers and lengths on the way in, and new[] arrays into vectors on the way out. The small
 * helpers at the top do these conversions, so the rules for null, empty and ownership are kept
 * there. The store holds no state besides the interface pointer, which is tested for null before
 * each use.
 */
#include "stores/favorites_db/native_partner_content_store.h"

#include <vector>

#include "stores/mobile_favorites/mobile_favorites.h"

namespace {

// Keeps null and empty text apart: null gives a null pointer, an empty string a pointer to "". The
// pointer borrows from the string and must not be used after it is gone.
const char* TextOf(const VMString& text) { return text ? text->c_str() : nullptr; }
// Null and empty arrays both become a null pointer, paired with a length of 0 from LengthOf, so
// the interface cannot tell them apart.
const uint8_t* BytesOf(const VMByteArray& data) { return data && !data->empty() ? data->data() : nullptr; }
int LengthOf(const VMByteArray& data) { return data ? static_cast<int>(data->size()) : 0; }

// Takes over an array the interface made with new[].
std::vector<int32_t> TakeArray(int* data, int count) {
  // The values are copied before the array is freed. For example, a count of 3 gives a vector of
  // three values, while a null pointer or a count of 0 or less gives an empty one.
  std::vector<int32_t> values;
  if (data && count > 0) values.assign(data, data + count);
  // Runs whatever the count is, so an array handed over with count 0 is freed too; deleting null
  // does nothing.
  delete[] data;
  return values;
}

}  // namespace

std::shared_ptr<NativePartnerContentStore> NativePartnerContentStore::initWithInterface(
    PartnerContentInterface* interface) {
  // The constructor is private, which std::make_shared could not reach, hence the plain new.
  return std::shared_ptr<NativePartnerContentStore>(new NativePartnerContentStore(interface));
}

int64_t NativePartnerContentStore::findEntryFromPushChannel(int32_t channel) {
  return _interface ? _interface->findEntryFromPushChannel(channel) : 0;
}

int64_t NativePartnerContentStore::findFolderFromPushId(int32_t push_id) {
  return _interface ? _interface->findFolderFromPushId(push_id) : 0;
}

int64_t NativePartnerContentStore::getParent(int64_t id) { return _interface ? _interface->getParent(id) : 0; }

int64_t NativePartnerContentStore::getRoot() { return _interface ? _interface->getRoot() : 0; }

int32_t NativePartnerContentStore::getChildCount(int64_t id) { return _interface ? _interface->getChildCount(id) : 0; }

int32_t NativePartnerContentStore::getPushId(int64_t id) { return _interface ? _interface->getPushId(id) : 0; }

int32_t NativePartnerContentStore::getPushActivationCount(int64_t id) {
  return _interface ? _interface->getPushActivationCount(id) : 0;
}

VMIntArray NativePartnerContentStore::getHeaderDataForAllPartnerContent() {
  // Both start out empty because TakeArray reads them even when there is no interface to fill them
  // in.
  int* data = nullptr;
  int count = 0;
  if (_interface) _interface->getHeaderDataForAllPartnerContent(&data, &count);
  return TakeArray(data, count);
}

VMIntArray NativePartnerContentStore::getUsageHeaderDataForAllPartnerContent() {
  int* data = nullptr;
  int count = 0;
  if (_interface) _interface->getUsageHeaderDataForAllPartnerContent(&data, &count);
  // Ownership of this array passes here as well, so the interface must hand over a fresh new[]
  // array on each call and not keep using it.
  return TakeArray(data, count);
}

void NativePartnerContentStore::setPushData(int64_t id, int32_t channel, int32_t push_id, int32_t checksum,
                                            int32_t activation_count) {
  if (_interface) _interface->setPushData(id, channel, push_id, checksum, activation_count);
}

void NativePartnerContentStore::remove(int64_t id) {
  if (_interface) _interface->remove(id);
}

void NativePartnerContentStore::updatePushedGroupId(int64_t id) {
  if (_interface) _interface->updatePushedGroupId(id);
}

void NativePartnerContentStore::resetActivationCountForAllPartnerContent() {
  if (_interface) _interface->resetActivationCountForAllPartnerContent();
}

int64_t NativePartnerContentStore::createPartnerContent(int64_t parent, int32_t position, const VMString& title,
                                                        const VMString& url, const VMByteArray& thumbnail,
                                                        int32_t channel, int32_t push_id, int32_t checksum) {
  if (!_interface) return 0;
  // The text and thumbnail pointers refer to the caller's arguments, which stay alive until this
  // call returns; an interface that needs them longer has to copy them.
  return _interface->createPartnerContent(parent, position, TextOf(title), TextOf(url), BytesOf(thumbnail),
                                          LengthOf(thumbnail), channel, push_id, checksum);
}

// Takes no parent, unlike createPartnerContent, so the interface decides where the folder goes.
int64_t NativePartnerContentStore::createFolder(int32_t position, const VMString& title, int32_t folder_push_id) {
  return _interface ? _interface->createFolder(position, TextOf(title), folder_push_id) : 0;
}

void NativePartnerContentStore::updatePartnerContent(int64_t id, const VMString& title, const VMString& url,
                                                     const VMByteArray& thumbnail) {
  // Title, address and thumbnail are passed on together in each update; a null one is handed over
  // as a null pointer, not left out.
  if (_interface)
    _interface->updatePartnerContent(id, TextOf(title), TextOf(url), BytesOf(thumbnail), LengthOf(thumbnail));
}
