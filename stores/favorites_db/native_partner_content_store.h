// NativePartnerContentStore: the partner-content store (pushed Speed Dial entries) as the
// program uses it, each native passed on to the PartnerContentInterface call of the same
// name with its values converted. A store without an interface answers every call with
// the defaults (0, nothing). Main thread only.
#pragma once

#include <memory>

#include "bindings/vm_native_partner_content_store.h"

class PartnerContentInterface;

class NativePartnerContentStore : public VMNativePartnerContentStore {
 public:
  // The interface is not owned; the favorites tree behind it is never destroyed.
  static std::shared_ptr<NativePartnerContentStore> initWithInterface(PartnerContentInterface* interface);

  int64_t findEntryFromPushChannel(int32_t channel) override;
  int64_t findFolderFromPushId(int32_t push_id) override;
  int64_t getParent(int64_t id) override;
  int64_t getRoot() override;
  int32_t getChildCount(int64_t id) override;
  int32_t getPushId(int64_t id) override;
  int32_t getPushActivationCount(int64_t id) override;
  // The interface's int array, in order; an empty array when it has none.
  VMIntArray getHeaderDataForAllPartnerContent() override;
  VMIntArray getUsageHeaderDataForAllPartnerContent() override;
  void setPushData(int64_t id, int32_t channel, int32_t push_id, int32_t checksum, int32_t activation_count) override;
  void remove(int64_t id) override;
  void updatePushedGroupId(int64_t id) override;
  void resetActivationCountForAllPartnerContent() override;
  int64_t createPartnerContent(int64_t parent, int32_t position, const VMString& title, const VMString& url,
                               const VMByteArray& thumbnail, int32_t channel, int32_t push_id,
                               int32_t checksum) override;
  int64_t createFolder(int32_t position, const VMString& title, int32_t folder_push_id) override;
  // A null text arrives as a null pointer, null data as no bytes.
  void updatePartnerContent(int64_t id, const VMString& title, const VMString& url,
                            const VMByteArray& thumbnail) override;

 private:
  explicit NativePartnerContentStore(PartnerContentInterface* interface) : _interface(interface) {}

  PartnerContentInterface* const _interface;
};
