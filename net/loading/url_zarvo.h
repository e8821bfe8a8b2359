// The scheme tests of the URL rules (services/url/url_zarvo.h), for the protocol code that
// includes them from here.
#pragma once

#include "services/url/url_zarvo.h"
