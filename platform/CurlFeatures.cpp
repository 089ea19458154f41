#include "platform/CurlFeatures.h"

#include <curl/curl.h>

namespace {

// Before 8.9.0 libcurl cannot be given either. Up to 7.88 it starts no TLS on an active data
// connection: after the server agreed to "PROT P" it writes the feed onto the accepted
// connection in the clear (curl issue 10666). Up to 8.8, uploading under TLS 1.3, it never reads
// the session tickets the server sends on the data connection, so the kernel answers them with a
// reset when it closes, and the server loses the end of the feed while still answering 226 (curl
// issue 6149, mended by pull request 13904).
constexpr unsigned FirstUncapped = 0x080900;

} // namespace

TSecureUploadLimits SecureUploadLimitsFor(unsigned versionNumber, const std::string& versionText) {
    if (versionNumber >= FirstUncapped)
        return {true, true, ""};
    return {false, false,
            "libcurl " + versionText +
                " は能動モードの FTPS でデータを暗号化せずに送り、TLS 1.3 のアップロードでは"
                "ファイルの終わりを失うことがあるため、FTPS は受動モードと TLS 1.2 までで使います。"
                "能動モードと TLS 1.3 には libcurl 8.9 以降が必要です"};
}

const TSecureUploadLimits& SecureUploadLimits() {
    static const TSecureUploadLimits limits = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        return SecureUploadLimitsFor(info->version_num, info->version ? info->version : "?");
    }();
    return limits;
}
