#include "platform/ServerCertificate.h"

#include "platform/Ascii.h"
#include "platform/Errors.h"

#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <ctime>
#include <memory>
#include <stdexcept>

namespace {

std::string Hex(const unsigned char* data, size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        if (i)
            out += ':';
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

struct TCrt {
    gnutls_x509_crt_t crt = nullptr;
    TCrt() { gnutls_x509_crt_init(&crt); }
    ~TCrt() { gnutls_x509_crt_deinit(crt); }
    TCrt(const TCrt&) = delete;
    TCrt& operator=(const TCrt&) = delete;
    bool Import(const std::string& pem) {
        const gnutls_datum_t datum{reinterpret_cast<unsigned char*>(const_cast<char*>(pem.data())),
                                   static_cast<unsigned>(pem.size())};
        return gnutls_x509_crt_import(crt, &datum, GNUTLS_X509_FMT_PEM) == 0;
    }
};

// The chain's failures as GnuTLS sees them against the authorities libcurl used.
unsigned ChainStatus(const std::vector<std::string>& pems, const std::string& caFile) {
    gnutls_x509_trust_list_t list = nullptr;
    if (gnutls_x509_trust_list_init(&list, 0) != 0)
        return GNUTLS_CERT_INVALID;
    if (caFile.empty())
        gnutls_x509_trust_list_add_system_trust(list, 0, 0);
    else
        gnutls_x509_trust_list_add_trust_file(list, caFile.c_str(), nullptr, GNUTLS_X509_FMT_PEM, 0,
                                              0);
    std::vector<std::unique_ptr<TCrt>> chain;
    std::vector<gnutls_x509_crt_t> raw;
    for (const std::string& pem : pems) {
        auto crt = std::make_unique<TCrt>();
        if (!crt->Import(pem))
            break;
        raw.push_back(crt->crt);
        chain.push_back(std::move(crt));
    }
    unsigned status = 0;
    if (raw.empty() ||
        gnutls_x509_trust_list_verify_crt(list, raw.data(), static_cast<unsigned>(raw.size()), 0,
                                          &status, nullptr) != 0)
        status = GNUTLS_CERT_INVALID;
    gnutls_x509_trust_list_deinit(list, 1);
    return status;
}

} // namespace

std::array<unsigned char, 32> Sha256(std::string_view data) {
    std::array<unsigned char, 32> digest{};
    gnutls_hash_fast(GNUTLS_DIG_SHA256, data.data(), data.size(), digest.data());
    return digest;
}

TCertificateInfo InspectCertificate(const std::vector<std::string>& pems, const std::string& host,
                                    const std::string& caFile, const std::string& curlError) {
    TCrt crt;
    if (pems.empty() || !crt.Import(pems.front()))
        throw std::runtime_error(CertificateUnreadableMessage(curlError));
    TCertificateInfo info;

    unsigned char digest[64];
    size_t size = sizeof digest;
    if (gnutls_x509_crt_get_fingerprint(crt.crt, GNUTLS_DIG_SHA256, digest, &size) != 0)
        throw std::runtime_error(CertificateUnreadableMessage(curlError));
    info.Fingerprint = Hex(digest, size);

    gnutls_pubkey_t key = nullptr;
    gnutls_datum_t spki{};
    if (gnutls_pubkey_init(&key) == 0 && gnutls_pubkey_import_x509(key, crt.crt, 0) == 0 &&
        gnutls_pubkey_export2(key, GNUTLS_X509_FMT_DER, &spki) == 0) {
        const auto hash =
            Sha256(std::string_view(reinterpret_cast<const char*>(spki.data), spki.size));
        info.KeyPin = "sha256//" + Base64(hash.data(), hash.size(), true);
        gnutls_free(spki.data);
    }
    gnutls_pubkey_deinit(key);
    if (info.KeyPin.empty())
        throw std::runtime_error(CertificateUnreadableMessage(curlError));

    gnutls_datum_t dn{};
    if (gnutls_x509_crt_get_dn3(crt.crt, &dn, 0) == 0) {
        info.Subject.assign(reinterpret_cast<const char*>(dn.data), dn.size);
        gnutls_free(dn.data);
    }

    std::string reasons;
    const unsigned status = ChainStatus(pems, caFile);
    if (status & (GNUTLS_CERT_SIGNER_NOT_FOUND | GNUTLS_CERT_SIGNER_NOT_CA))
        reasons += "信頼された認証局の署名がありません (自己署名の証明書など)\n";
    if (status & GNUTLS_CERT_EXPIRED)
        reasons += "証明書の有効期限が切れています\n";
    if (status & GNUTLS_CERT_NOT_ACTIVATED)
        reasons += "証明書はまだ有効になっていません\n";
    if (status & GNUTLS_CERT_INSECURE_ALGORITHM)
        reasons += "証明書の署名方式が安全ではありません\n";
    if (!gnutls_x509_crt_check_hostname(crt.crt, host.c_str()))
        reasons += "証明書の名前がホスト名 " + host + " と一致しません\n";
    if (reasons.empty())
        reasons = curlError + "\n";
    reasons.pop_back();
    info.Reasons = std::string(reasons);
    return info;
}

bool SameFingerprint(std::string_view a, std::string_view b) {
    return !a.empty() && SameAsciiText(a, b);
}

std::string CertificateRefusedMessage(const std::string& fingerprint) {
    return std::string("サーバーの証明書を信頼できないため、アップロードを中止しました "
                       "(SHA-256: " +
                       fingerprint + ")");
}

std::string CertificateUnreadableMessage(const std::string& curlError) {
    return std::string("サーバーの証明書を確認できませんでした (" + curlError + ")");
}

std::string HostKeyChangedMessage(const std::string& host, const std::string& keyType,
                                  const std::string& fingerprint) {
    return std::string(
        "警告: " + host +
        " のホスト鍵が known_hosts に記録されている鍵と違います。別のサーバーになりすまされて"
        "いる恐れがあるため、アップロードを中止しました。サーバーの鍵を正しく変えたと確かめられた"
        "ときだけ、known_hosts の古い鍵を消してください。\n受け取った鍵: " +
        keyType + " " + fingerprint);
}

std::string HostKeyRefusedMessage(const std::string& host) {
    return std::string(host + " のホスト鍵を信頼しなかったため、アップロードを中止しました");
}

std::string Base64(const unsigned char* data, size_t size, bool pad) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < size; i += 3) {
        const unsigned v = (data[i] << 16) | ((i + 1 < size ? data[i + 1] : 0) << 8) |
                           (i + 2 < size ? data[i + 2] : 0);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        if (i + 1 < size)
            out += digits[(v >> 6) & 63];
        else if (pad)
            out += '=';
        if (i + 2 < size)
            out += digits[v & 63];
        else if (pad)
            out += '=';
    }
    return out;
}
