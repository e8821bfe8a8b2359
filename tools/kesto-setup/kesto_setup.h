// What kesto-setup writes into a home so that the proxy client (net/kesto/) dials a
// compressing proxy of one's own: the proxy's pinned root certificate and the secret of
// the challenge answer in the user defaults, and the proxy's server in the proxy rules
// file, each in the form the client reads at launch (kesto_connection_data.h).
//
// The server becomes the entry of the default route (slot 0, every request no rule
// routes elsewhere) and of the control connection (slot 1); the proxy's own rules, once
// it sends them, replace the file as usual.
//
// Inputs are read and checked in full before anything is written; every error names the
// file or value and what is wrong. Main thread.
#pragma once

#include <cstdint>
#include <string>

namespace kesto_setup {

// A certificate file holds at most this many bytes.
inline constexpr size_t kMaxCertificateFileBytes = 64 * 1024;

struct Setup {
  std::string rootDer;  // the pinned root, one DER certificate
  std::string proof;    // kKestoProofLength bytes
  std::string host;
  uint16_t port = 0;
};

// The one certificate of a PEM file ("-----BEGIN CERTIFICATE-----") or a DER file, as
// DER; "" on success, else the reason, after the file's name.
std::string ReadRoot(const std::string& path, std::string* der);
// The secret of a file of exactly kKestoProofLength bytes, or of twice as many
// hexadecimal digits (a final newline allowed); a file of hexadecimal digits is always
// read as digits, so 64 of them (a secret of 32 bytes) are refused. "" or the reason,
// after the file's name.
std::string ReadProof(const std::string& path, std::string* proof);
// "HOST:PORT" ("[v6 address]:PORT" for an IPv6 address); "" or what is wrong with it.
std::string ParseServer(const std::string& text, std::string* host, uint16_t* port);

// The proxy rules (format 2) that name the server for the default route and the
// control connection, and route nothing else.
std::string RulesBlob(const std::string& host, uint16_t port);

// Writes the setup into the home, all or nothing: the home's settings and rules files are
// read and checked first, and only then is the home set up (sdk::AppHome, its missing
// folders made); the rules file and the defaults file (the values already there kept) are
// each written to a temporary beside it and moved in place only when both were written,
// owner-only (files 0600 in 0700 folders). "" on success, else the file and the system's
// reason, with the home's files as they were and the folders made, if any, named.
std::string Write(const Setup& setup, const std::string& home, const std::string& bundle);

}  // namespace kesto_setup
