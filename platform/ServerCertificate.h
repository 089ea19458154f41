// What the user is shown about a server that failed the checks: a certificate's fingerprint and
// failures, a host key's warning. Texts are UTF-8, like every text below the window.
#pragma once

#include "platform/SecureUpload.h"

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
    std::vector<TTrustReason> Reasons; // empty when the checks pass
};

// The server's certificate is the first PEM of the chain; the rest helps to tell why the chain
// is not trusted. caFile names the authorities to check against (empty: the system's). Throws
// std::runtime_error (curlError in its text) when the certificate cannot be read.
TCertificateInfo InspectCertificate(const std::vector<std::string>& pems, const std::string& host,
                                    const std::string& caFile, const std::string& curlError);

// Compares two fingerprints without regard to letter case; an empty one equals nothing.
bool SameFingerprint(std::string_view a, std::string_view b);

std::string CertificateUnreadableMessage(const std::string& curlError);
// One line for a reason; Unverified reads detail (libcurl's text).
std::string TrustReasonText(TTrustReason reason, const TServerIdentity& server,
                            const std::string& detail = {});
// The reasons' lines joined, for TServerIdentity::ReasonText.
std::string TrustReasonsText(const TServerIdentity& server, const std::string& detail = {});
// Why an upload stopped at a server that is not trusted: what it presented and each reason.
std::string TrustRefusedMessage(const TServerIdentity& server);
