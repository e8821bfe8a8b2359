/*
 * Checks the shared device state through its public calls: the defaults, a replaced configuration
 * and the nesting of orientation reports. The state outlives each test, so both end by way of
 * reset() to leave the defaults behind.
 */
#include "sdk/uikit/device.h"

#include <gtest/gtest.h>

namespace {

TEST(DeviceTest, DefaultsDescribeAPhoneAndTestsCanChangeThem) {
  sdk::DeviceConfiguration d = sdk::Device::current();
  EXPECT_EQ(d.idiom, sdk::UserInterfaceIdiom::Phone);
  EXPECT_EQ(d.model, "iPhone");
  EXPECT_FALSE(d.carrier.has_value());
  ASSERT_TRUE(d.proxy.has_value());
  EXPECT_FALSE(d.proxy->enabled);
  EXPECT_GT(sdk::Device::availableMemory(), 0.0);  // the machine's own

  // Changes only the local copy; the device sees nothing of it until configure().
  d.idiom = sdk::UserInterfaceIdiom::Pad;
  d.carrier = sdk::Carrier{"no", "242", "01"};
  d.availableMemory = 123.5;
  sdk::Device::configure(d);
  EXPECT_EQ(sdk::Device::current().idiom, sdk::UserInterfaceIdiom::Pad);
  EXPECT_EQ(sdk::Device::current().carrier->mobileCountryCode, "242");
  // A configured value comes back as it stands, without asking the system, so an exact comparison
  // holds.
  EXPECT_EQ(sdk::Device::availableMemory(), 123.5);
  sdk::Device::reset();
  EXPECT_EQ(sdk::Device::current().idiom, sdk::UserInterfaceIdiom::Phone);
}

TEST(DeviceTest, OrientationReportsLastUntilEveryBeginHasItsEnd) {
  EXPECT_FALSE(sdk::Device::isGeneratingDeviceOrientationNotifications());
  sdk::Device::beginGeneratingDeviceOrientationNotifications();
  sdk::Device::beginGeneratingDeviceOrientationNotifications();
  sdk::Device::endGeneratingDeviceOrientationNotifications();
  EXPECT_TRUE(sdk::Device::isGeneratingDeviceOrientationNotifications());
  sdk::Device::endGeneratingDeviceOrientationNotifications();
  sdk::Device::endGeneratingDeviceOrientationNotifications();  // one end too many: no debt
  EXPECT_FALSE(sdk::Device::isGeneratingDeviceOrientationNotifications());
  // This begin must count from 0 to 1. Had the surplus end left -1, the check before would still
  // pass and only the next one would fail.
  sdk::Device::beginGeneratingDeviceOrientationNotifications();
  EXPECT_TRUE(sdk::Device::isGeneratingDeviceOrientationNotifications());
  sdk::Device::reset();
  EXPECT_FALSE(sdk::Device::isGeneratingDeviceOrientationNotifications());
}

}  // namespace
