/*
 * Names libcurl and, in brackets, the TLS and SSH libraries it reports.
 */
#include "platform/NetworkLibraries.h"

#include <curl/curl.h>

std::string NetworkLibrariesText() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (!info)
        return "libcurl";
    std::string text = std::string("libcurl ") + info->version;
    std::string parts;
    if (info->ssl_version)
        parts = info->ssl_version;
    if (info->age >= CURLVERSION_THIRD && info->libssh_version)
        parts += (parts.empty() ? "" : ", ") + std::string(info->libssh_version);
    // With neither library reported the text ends after the version, without empty brackets.
    if (!parts.empty())
        text += " (" + parts + ")";
    return text;
}
