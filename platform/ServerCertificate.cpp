/*
 * Examines the certificates a server presented, says why they fail, and words trust failures in
 * Japanese for the user. InspectCertificate reads the fingerprint, key pin and subject from the
 * first certificate, then has ChainStatus verify the whole list and turns the resulting GnuTLS
 * bits into TTrustReason values. The text functions work from a filled TServerIdentity, for
 * certificates and SSH host keys alike. TrustReasonsText joins the single reasons, while
 * TrustRefusedMessage quotes the finished ReasonText. The functions share no state, so each result
 * depends on the arguments and, for the chain, on the authorities and the clock.
 */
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

// The bytes 0A FF become "0A:FF"; no data gives an empty string.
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

// Owns one GnuTLS handle. Copying is deleted because two destructors would release the same
// handle.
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
    // GNUTLS_CERT_INVALID on its own matches none of the bits InspectCertificate tests, so a chain
    // that could not be judged adds no reason there.
    gnutls_x509_trust_list_t list = nullptr;
    if (gnutls_x509_trust_list_init(&list, 0) != 0)
        return GNUTLS_CERT_INVALID;
    if (caFile.empty())
        gnutls_x509_trust_list_add_system_trust(list, 0, 0);
    else
        gnutls_x509_trust_list_add_trust_file(list, caFile.c_str(), nullptr, GNUTLS_X509_FMT_PEM, 0,
                                              0);
    // chain owns the certificates and raw borrows their handles for the C call, so chain must live
    // until the verification is done.
    std::vector<std::unique_ptr<TCrt>> chain;
    std::vector<gnutls_x509_crt_t> raw;
    for (const std::string& pem : pems) {
        auto crt = std::make_unique<TCrt>();
        // Verification goes on with the certificates read so far: if the second of three is
        // unreadable, only the first is checked.
        if (!crt->Import(pem))
            break;
        // The handle is taken before the move, which leaves crt null.
        raw.push_back(crt->crt);
        chain.push_back(std::move(crt));
    }
    unsigned status = 0;
    // A non-zero return means the check itself failed; a chain that was checked and found bad
    // returns zero and sets bits in status.
    if (raw.empty() ||
        gnutls_x509_trust_list_verify_crt(list, raw.data(), static_cast<unsigned>(raw.size()), 0,
                                          &status, nullptr) != 0)
        status = GNUTLS_CERT_INVALID;
    // The 1 also frees the authorities loaded into the list. The server's own certificates were
    // never added to it, so TCrt still releases them.
    gnutls_x509_trust_list_deinit(list, 1);
    return status;
}

} // namespace

std::array<unsigned char, 32> Sha256(std::string_view data) {
    std::array<unsigned char, 32> digest{};
    gnutls_hash_fast(GNUTLS_DIG_SHA256, data.data(), data.size(), digest.data());
    return digest;
}

// Expects the server's own certificate first in pems. Throws std::runtime_error when that
// certificate, its fingerprint or its key pin cannot be read; an unreadable subject is just left
// empty.
TCertificateInfo InspectCertificate(const std::vector<std::string>& pems, const std::string& host,
                                    const std::string& caFile, const std::string& curlError) {
    TCrt crt;
    if (pems.empty() || !crt.Import(pems.front()))
        throw std::runtime_error(CertificateUnreadableMessage(curlError));
    TCertificateInfo info;

    unsigned char digest[64];
    // Goes in as the buffer's capacity and comes back as the digest's length: 32 for SHA-256,
    // which Hex turns into 95 characters.
    size_t size = sizeof digest;
    if (gnutls_x509_crt_get_fingerprint(crt.crt, GNUTLS_DIG_SHA256, digest, &size) != 0)
        throw std::runtime_error(CertificateUnreadableMessage(curlError));
    info.Fingerprint = Hex(digest, size);

    gnutls_pubkey_t key = nullptr;
    gnutls_datum_t spki{};
    // Any failing step leaves KeyPin empty. That is tested only after the key is released, so the
    // throw leaks nothing.
    if (gnutls_pubkey_init(&key) == 0 && gnutls_pubkey_import_x509(key, crt.crt, 0) == 0 &&
        gnutls_pubkey_export2(key, GNUTLS_X509_FMT_DER, &spki) == 0) {
        const auto hash =
            Sha256(std::string_view(reinterpret_cast<const char*>(spki.data), spki.size));
        // The form libcurl takes for a pinned public key, padding included. It hashes the public
        // key rather than the certificate, so a renewed certificate with the same key keeps its
        // pin.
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

    const unsigned status = ChainStatus(pems, caFile);
    // The bits are tested independently, so one certificate can collect several reasons, in the
    // order of these tests.
    if (status & (GNUTLS_CERT_SIGNER_NOT_FOUND | GNUTLS_CERT_SIGNER_NOT_CA))
        info.Reasons.push_back(TTrustReason::UnknownAuthority);
    if (status & GNUTLS_CERT_EXPIRED)
        info.Reasons.push_back(TTrustReason::Expired);
    if (status & GNUTLS_CERT_NOT_ACTIVATED)
        info.Reasons.push_back(TTrustReason::NotYetValid);
    if (status & GNUTLS_CERT_INSECURE_ALGORITHM)
        info.Reasons.push_back(TTrustReason::WeakSignature);
    // Checked apart because ChainStatus is given no host name.
    if (!gnutls_x509_crt_check_hostname(crt.crt, host.c_str()))
        info.Reasons.push_back(TTrustReason::WrongHostName);
    return info;
}

// Two empty strings do not match, so a missing fingerprint never counts as a trusted one.
bool SameFingerprint(std::string_view a, std::string_view b) {
    return !a.empty() && SameAsciiText(a, b);
}

std::string CertificateUnreadableMessage(const std::string& curlError) {
    return "サーバーの証明書を確認できませんでした (" + curlError + ")";
}

// Only Unverified uses detail. PreviousFingerprint, Subject and OtherKnownTypes must be filled in
// server beforehand for the reasons that quote them.
std::string TrustReasonText(TTrustReason reason, const TServerIdentity& server,
                            const std::string& detail) {
    switch (reason) {
    case TTrustReason::UnknownAuthority:
        return "信頼された認証局の署名がありません (自己署名の証明書など)";
    case TTrustReason::WrongHostName:
        return "証明書の名前がホスト名 " + server.HostName + " と一致しません";
    case TTrustReason::Expired:
        return "証明書の有効期限が切れています";
    case TTrustReason::NotYetValid:
        return "証明書はまだ有効になっていません";
    case TTrustReason::WeakSignature:
        return "証明書の署名方式が安全ではありません";
    case TTrustReason::ChangedSinceTrusted:
        return "このプロジェクトで信頼していた証明書 (SHA-256: " + server.PreviousFingerprint +
               ") から変わっています";
    case TTrustReason::Unverified:
        return detail.empty() ? std::string("証明書を確かめられませんでした") : detail;
    case TTrustReason::UnknownHostKey: {
        std::string text = "known_hosts にこのサーバーの " + server.Subject + " 鍵がありません";
        // libssh2 1.10 checks an RSA host key only by a SHA-1 signature ("ssh-rsa"), which
        // OpenSSH 8.8 and later no longer make: such a key cannot vouch for the server.
        if (!server.OtherKnownTypes.empty())
            text += " (known_hosts にある " + server.OtherKnownTypes +
                    " 鍵は、このサーバーとの接続では確かめられません)";
        return text;
    }
    case TTrustReason::HostKeyChanged:
        return "ホスト鍵が known_hosts に記録されている鍵 (" + server.PreviousFingerprint +
               ") と違います。別のサーバーになりすまされている恐れがあります";
    case TTrustReason::HostKeyRevoked:
        return "このホスト鍵は known_hosts で取り消されています (@revoked)";
    }
    // Reached only by a value outside the enumeration, since every case returns.
    return {};
}

std::string TrustReasonsText(const TServerIdentity& server, const std::string& detail) {
    std::string text;
    for (const TTrustReason reason : server.Reasons) {
        // The break goes between reasons only: two reasons give one line break, none gives an
        // empty text.
        if (!text.empty())
            text += '\n';
        text += TrustReasonText(reason, server, detail);
    }
    return text;
}

// Reads ReasonText and not Reasons, so the text has to be set beforehand or the message gives no
// cause.
std::string TrustRefusedMessage(const TServerIdentity& server) {
    std::string text;
    if (server.Kind == TServerIdentity::Certificate) {
        text = "サーバー " + server.HostName +
               " の証明書を信頼できないため、アップロードを中止しました";
        if (!server.ReasonText.empty())
            text += "\n" + server.ReasonText;
        text += "\n証明書: " + server.Subject + "\nSHA-256: " + server.Fingerprint;
    } else {
        text = server.HostName + " のホスト鍵を信頼できないため、アップロードを中止しました";
        if (!server.ReasonText.empty())
            text += "\n" + server.ReasonText;
        text += "\n受け取った鍵: " + server.Subject + " " + server.Fingerprint;
    }
    return text;
}

// With pad the length is a multiple of four: the single byte 4D gives "TQ==", or "TQ" without pad.
std::string Base64(const unsigned char* data, size_t size, bool pad) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < size; i += 3) {
        // Packs three bytes into 24 bits, with zero for those past the end; the size tests below
        // keep these from appearing as digits.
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
