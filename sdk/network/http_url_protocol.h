// The built-in loader of the URL loading system: the protocol class that loads the http
// and https requests no other class takes (it is registered as a system class,
// sdk/foundation/url_protocol.h, so it is asked after every class of the application;
// sessions ask it after their own). It loads over libcurl's multi interface, run on the
// loading thread's run loop by descriptor sources and one timer, so that no load ever
// blocks that thread.
//
// One load:
//  - HTTP/1.1; no proxy, whatever the environment says; names resolved through
//    HostLookup (sdk/network/host_lookup.h), so tests can give names their addresses.
//  - A redirect (301, 302, 303, 307, 308 with a Location) is handed back to the loading
//    system as a new request (its URL the location resolved against the request's; 303,
//    and 301/302 of a POST, become a GET without a body), which asks the load's owner.
//  - https: before any byte of the request is sent, the load raises a server-trust
//    challenge whose protection space carries the peer's trust (sdk/security/trust.h).
//    An answer with a credential for a trust goes on; every other answer but cancel
//    leaves the decision to the default evaluation (the system's roots and the host);
//    a chain it refuses fails the load with the matching error (-1201 expired, -1204 not
//    yet valid, -1203 no known root, -1202 other faults), cancel with -1012. A
//    connection accepted only through the owner's answer serves no other load.
//  - A new https connection resumes the TLS session of an earlier one to the same host
//    name and port whose chain was trusted (never one accepted through an owner's answer
//    alone), until the trusted anchors change; like a kept connection it raises no
//    server-trust challenge, as the peer shows no chain again.
//  - 401 and 407 with a Basic or Digest (RFC 7616: MD5 or SHA-256, qop "auth" or none)
//    challenge become an authentication challenge with the realm, the method, the
//    failure count, the credential that failed and the failure response. A credential
//    sends the request again with it; continuing without one, or the default handling,
//    delivers the 401 (or 407) and its body; rejecting the space offers the next scheme
//    the server named; cancel fails with -1012.
//  - Bodies arrive decoded (gzip, deflate: sdk/network/content_decoder.h), at most a
//    slice per turn of the loading thread; the response keeps the server's header
//    fields. A body that decodes to more than 64 MiB at more than 200 bytes per coded
//    byte fails with -1103, an unknown coding with -1016.
//  - While the load's owner holds the body back (URLProtocol::setReceivingPaused), the
//    transfer is paused in libcurl, which then reads nothing from the socket; the time-out
//    waits meanwhile. A transfer counts as idle when no byte moves.
//  - With HTTPShouldHandleCookies the cookie storage (the shared one, or the one a
//    request names under kHTTPCookieStorageProperty) supplies the request's "Cookie" and
//    takes every response's "Set-Cookie"; libcurl keeps no cookies of its own.
//  - Failures: time-out (no progress for the request's timeout interval) -1001, unknown
//    host -1003, refused -1004, lost connection -1005, no network (reachability says so,
//    or no route) -1009, undecodable body -1016, an answer that is no HTTP -1011.
//  - Header fields whose name or value holds a line break or a NUL are not sent; a method
//    that is not an HTTP token fails the load; a body stream is not supported (-1002).
//
// The load's requests (its redirects' too) carry its protocol properties. The offered
// URL cache copy is not used: callers that cache revalidate themselves.
#pragma once

#include <functional>
#include <memory>

#include "sdk/foundation/url_protocol.h"

namespace sdk {

// A request property holding (weakly) the HTTPCookieStorage a load uses instead of the
// shared one; sessions with storage of their own set it.
inline constexpr char kHTTPCookieStorageProperty[] = "HTTPCookieStorage";

// The built-in loader's class (one object for the process).
std::shared_ptr<URLProtocolClass> HTTPURLProtocolClass();
// Registers the class as a system class, once. Whatever loads through the URL loading
// system's client entry calls it before its first load (the connections and sessions of
// this folder do).
void RegisterHTTPURLProtocol();
// Opens libcurl (and the libraries it brings), starts it and makes the loading thread's
// multi handle, on the loading thread, unless a load did already: the first load a person
// asks for then does not wait for them. Any thread; returns at once. `done`, when given,
// runs on the loading thread once that is through.
void WarmHTTPLoading(std::function<void()> done = nullptr);

}  // namespace sdk
