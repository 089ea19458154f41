// What the user is shown about a server that failed the checks: a certificate's fingerprint and
// failures, a host key's warning. Texts are CP932, like every text the windows show.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

std::array<unsigned char, 32> Sha256(std::string_view data);
// Base64 of the bytes; pad adds the "=" that key pins use and that OpenSSH's fingerprints omit.
std::string Base64(const unsigned char* data, size_t size, bool pad);

struct TCertificateInfo {
    std::string Fingerprint; // SHA-256 of the DER bytes, "AB:CD:..."
    std::string KeyPin;      // libcurl's pin of the certificate's public key: "sha256//..."
    std::string Subject;
    std::string Reasons; // one failure per line
};

// The server's certificate is the first PEM of the chain; the rest helps to tell why the chain
// is not trusted. caFile names the authorities to check against (empty: the system's);
// curlError is libcurl's message, shown when no failure can be named otherwise. Throws
// std::runtime_error when the certificate cannot be read.
TCertificateInfo InspectCertificate(const std::vector<std::string>& pems, const std::string& host,
                                    const std::string& caFile, const std::string& curlError);

// Compares two fingerprints without regard to letter case; an empty one equals nothing.
bool SameFingerprint(std::string_view a, std::string_view b);

std::string CertificateRefusedMessage(const std::string& fingerprint);
std::string CertificateUnreadableMessage(const std::string& curlError);
std::string HostKeyChangedMessage(const std::string& host, const std::string& keyType,
                                  const std::string& fingerprint);
std::string HostKeyRefusedMessage(const std::string& host);
