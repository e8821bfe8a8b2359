// What the root controller needs to judge a typed address (services/url/typed_address.h
// decides): where the saved pages lie and which addresses other applications open, and
// the reason for a refusal as the person reads it. Main thread only (the saved pages'
// folder is the runtime's).
#pragma once

#include <string>

#include "services/url/typed_address.h"

// The saved pages of the content hosts and the device's other applications; with
// `searchEngine` when a default search engine is there to search with.
zarvo::AddressContext TypedAddressContext(bool searchEngine);

// The reason an address is refused as the person reads it, from the strings table; empty
// when it is not refused.
std::string RefusalText(const zarvo::TypedAddress& address);
