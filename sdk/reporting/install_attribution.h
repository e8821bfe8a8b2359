// The install-attribution client, as a recorder kept on this device: it records what it
// is told (the application opened, an upgrade of an older installation, a launch through
// a deep link with its click identifier) and sends nothing anywhere.
//
// It is off until configured: the client identifier, the attribution service's URL
// scheme code, the store identifier and the query key of click identifiers come from the
// main bundle's information dictionary (kAttributionInfoKeys); none is built in. An off
// client records nothing.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

namespace sdk {

// Keys of the bundle's information dictionary.
inline constexpr char kAttributionClientIDKey[] = "ZarvoAttributionClientID";
inline constexpr char kAttributionSchemeCodeKey[] = "ZarvoAttributionSchemeCode";
inline constexpr char kAttributionStoreIDKey[] = "ZarvoAttributionStoreID";
inline constexpr char kAttributionClickIDQueryKey[] = "ZarvoAttributionClickIDQueryKey";

class InstallAttribution {
 public:
  struct Configuration {
    std::string clientID;    // empty: off
    std::string schemeCode;  // the attribution service's URL scheme code
    std::string storeID;     // the application's identifier in the store
    std::string clickIDKey;  // the query key that carries a click identifier
  };
  // What the main bundle configures (empty fields where it has nothing).
  static Configuration configurationFromMainBundle();

  explicit InstallAttribution(Configuration configuration);

  bool isOn() const { return !configuration_.clientID.empty(); }
  // The query key of click identifiers; "" when off or not configured.
  std::string clickIDKey() const { return isOn() ? configuration_.clickIDKey : std::string(); }

  void trackAppOpen();
  void trackUpgrade();
  void trackDeepLinkLaunch(const std::string& clickID);

  // What was recorded, oldest first: ("open", ""), ("upgrade", ""), ("deep-link", id).
  struct Event {
    std::string name, value;
    bool operator==(const Event&) const = default;
  };
  const std::vector<Event>& events() const { return events_; }

 private:
  void record(const char* name, const std::string& value);

  const Configuration configuration_;
  std::vector<Event> events_;
};

}  // namespace sdk
