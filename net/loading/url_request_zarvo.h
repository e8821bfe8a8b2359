// NSURLRequest(Zarvo): the protocol-property keys the system's protocols and its URL cache
// share.
#pragma once

namespace zarvo {

// Set (to any value) on the requests the direct loader sends itself, so that no protocol
// takes them again and the shared URL cache does not keep their responses.
inline constexpr char kZarvoRecursiveRequestKey[] = "ZarvoRecursiveRequest";

}  // namespace zarvo
