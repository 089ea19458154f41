// What the libcurl loaded at run time can be trusted with for FTPS. Read from the library itself:
// the program may meet an older libcurl than the one it was built with.
#pragma once

#include <string>

struct TSecureUploadLimits {
    // Whether FTPS may open its data connection in active mode (the server connects back).
    bool ActiveFtps;
    // Whether FTPS may use TLS 1.3; else TLS 1.2 at most.
    bool Tls13;
    // Why FTPS is capped, in Japanese, for a tip or a version line; empty when it is not.
    std::string Reason;
};

// The limits of the libcurl loaded in this process.
const TSecureUploadLimits& SecureUploadLimits();
// The limits of a libcurl of this version: curl_version_info's number (0xXXYYZZ) and its text.
TSecureUploadLimits SecureUploadLimitsFor(unsigned versionNumber, const std::string& versionText);
