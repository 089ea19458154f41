#include "platform/SecureUpload.h"

#include "platform/Ascii.h"
#include "platform/Cp932.h"
#include "platform/CurlFeatures.h"
#include "platform/Errors.h"
#include "platform/IdleLimit.h"
#include "platform/ScopeGuard.h"
#include "platform/ServerCertificate.h"
#include "platform/UniqueFd.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A key pin that no key has: the handshake stops at the pin check, before any command of the
// protocol, so the certificate can be read without trusting the server with anything.
const char* const NoKeyPin = "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

// Each path segment escaped on its own, so that the folder's slashes stay separators.
std::string EscapePath(CURL* curl, const std::string& path) {
    std::string out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (start > 0)
            out += '/';
        // A length of zero would make libcurl escape up to the terminator.
        char* escaped = end == start ? nullptr
                                     : curl_easy_escape(curl, path.data() + start,
                                                        static_cast<int>(end - start));
        if (escaped) {
            out += escaped;
            curl_free(escaped);
        }
        start = end + 1;
    }
    return out;
}

std::string HostForUrl(const std::string& host) {
    if (host.find(':') != std::string::npos && host.front() != '[')
        return "[" + host + "]";
    return host;
}

void CheckSetup(CURLcode code) {
    if (code != CURLE_OK)
        throw ENetworkError(std::string("libcurl: ") + curl_easy_strerror(code));
}

// Japanese openings for the failures a user can act on; libcurl's own words follow.
std::string FailureMessage(CURLcode code, const std::string& detail) {
    std::string text;
    switch (code) {
    case CURLE_LOGIN_DENIED:
        text = "ログインに失敗しました";
        break;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_OPERATION_TIMEDOUT:
        text = "サーバーに接続できませんでした";
        break;
    case CURLE_USE_SSL_FAILED:
        text = "サーバーは TLS を受け付けませんでした";
        break;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_UPLOAD_FAILED:
        text = "サーバーはファイルを受け取りませんでした";
        break;
    default:
        text = "アップロードに失敗しました";
        break;
    }
    return std::string(text + " (" + (detail.empty() ? curl_easy_strerror(code) : detail) + ")");
}

struct TGlobalInit {
    TGlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void EnsureGlobalInit() {
    static TGlobalInit init;
}

} // namespace

int DefaultPortOf(TUploadProtocol protocol) {
    return protocol == TUploadProtocol::Sftp ? 22 : 21;
}

std::string_view ProtocolName(TUploadProtocol protocol) {
    switch (protocol) {
    case TUploadProtocol::Ftps:
        return "ftps";
    case TUploadProtocol::Sftp:
        return "sftp";
    case TUploadProtocol::Ftp:
        break;
    }
    return "ftp";
}

std::optional<TUploadProtocol> ProtocolFromName(std::string_view name) {
    for (TUploadProtocol p : {TUploadProtocol::Ftp, TUploadProtocol::Ftps, TUploadProtocol::Sftp})
        if (SameAsciiText(name, ProtocolName(p)))
            return p;
    return std::nullopt;
}

std::string MaskSentLine(std::string_view line) {
    if (StartsWithNoCase(line, "PASS") &&
        (line.size() == 4 || line[4] == ' ' || line[4] == '\r' || line[4] == '\n'))
        return std::string(line.substr(0, 4)) + " *****\r\n";
    return std::string(line);
}

std::string SshFingerprint(std::string_view keyBlob) {
    const auto digest = Sha256(keyBlob);
    return "SHA256:" + Base64(digest.data(), digest.size(), false);
}

std::string DefaultKnownHostsFile() {
    std::string home;
    if (const char* env = std::getenv("HOME"); env && *env)
        home = env;
    else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        home = pw->pw_dir;
    return home + "/.ssh/known_hosts";
}

// One connection to the server: what it is allowed to do and what came of it.
struct TSecureUpload::TAttempt {
    enum TMode {
        Verify,   // the usual checks
        ReadCert, // only fetch the certificate, stopping before any command
        Pinned,   // trust exactly the key of the certificate the user accepted
        Ssh,
    };
    TMode Mode = Verify;
    std::string Pin;

    TSecureUpload* Owner = nullptr;
    int FileFd = -1;
    std::int64_t FileSize = 0;
    std::string Url;

    CURLcode Result = CURLE_OK;
    bool IdleLimitReached = false;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
    std::vector<std::string> CertificatePems; // the chain, server's first
    bool Connected = false;
    std::int64_t LastWork = -1;
    bool KeyChanged = false;
    bool KeyRefused = false;
    std::string KeyFingerprint;
    std::string KeyType;
    std::string KnownHostName;
};

struct TSecureUploadAccess {
    using TAttempt = TSecureUpload::TAttempt;

    static int Debug(CURL*, curl_infotype type, char* data, size_t size, void* clientp) {
        auto& a = *static_cast<TAttempt*>(clientp);
        TSecureEvents& e = a.Owner->Events;
        std::string_view text(data, size);
        switch (type) {
        case CURLINFO_TEXT:
            if (!a.Connected && text.starts_with("Connected to ")) {
                a.Connected = true;
                if (e.Connected)
                    e.Connected();
            }
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.remove_suffix(1);
            if (e.Info && !text.empty())
                e.Info(text);
            break;
        case CURLINFO_HEADER_OUT:
            if (e.Sent)
                e.Sent(MaskSentLine(text));
            break;
        case CURLINFO_HEADER_IN:
            if (e.Received)
                e.Received(text);
            break;
        default:
            break;
        }
        return 0;
    }

    static size_t Read(char* buffer, size_t size, size_t count, void* clientp) {
        auto& a = *static_cast<TAttempt*>(clientp);
        TSecureUpload& owner = *a.Owner;
        if (owner.abort_)
            return CURL_READFUNC_ABORT;
        if (!owner.transferStarted_) {
            owner.transferStarted_ = true;
            if (owner.Events.WorkBegin)
                owner.Events.WorkBegin(a.FileSize);
        }
        for (;;) {
            const ssize_t n = ::read(a.FileFd, buffer, size * count);
            if (n >= 0)
                return static_cast<size_t>(n);
            if (errno != EINTR)
                return CURL_READFUNC_ABORT;
        }
    }

    static int Progress(void* clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
        auto& a = *static_cast<TAttempt*>(clientp);
        TSecureUpload& owner = *a.Owner;
        if (owner.abort_)
            return 1;
        if (owner.transferStarted_ && ulnow != a.LastWork) {
            a.LastWork = ulnow;
            if (owner.Events.Work)
                owner.Events.Work(ulnow);
        }
        return 0;
    }

    static int HostKey(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch match,
                       void* clientp) {
        auto& a = *static_cast<TAttempt*>(clientp);
        TSecureUpload& owner = *a.Owner;
        if (found) {
            // libcurl hands over the server's key raw, with its length.
            const std::string_view blob(found->key,
                                        found->len ? found->len : std::strlen(found->key));
            a.KeyFingerprint = SshFingerprint(blob);
            switch (found->keytype) {
            case CURLKHTYPE_RSA:
                a.KeyType = "ssh-rsa";
                break;
            case CURLKHTYPE_DSS:
                a.KeyType = "ssh-dss";
                break;
            case CURLKHTYPE_ECDSA:
                a.KeyType = "ecdsa";
                break;
            case CURLKHTYPE_ED25519:
                a.KeyType = "ssh-ed25519";
                break;
            default:
                a.KeyType = "?";
                break;
            }
        }
        if (owner.abort_)
            return CURLKHSTAT_REJECT;
        switch (match) {
        case CURLKHMATCH_OK:
            return CURLKHSTAT_FINE;
        case CURLKHMATCH_MISMATCH:
            a.KeyChanged = true;
            return CURLKHSTAT_REJECT;
        default: {
            TTrustQuestion q;
            q.Kind = TTrustQuestion::HostKey;
            q.Fingerprint = a.KeyFingerprint;
            q.Subject = a.KeyType;
            q.HostName = a.KnownHostName;
            const bool yes = owner.Events.AskTrust && owner.Events.AskTrust(q);
            if (!yes || owner.abort_) {
                a.KeyRefused = true;
                return CURLKHSTAT_REJECT;
            }
            // libssh2 writes the whole file, but will not make its folder.
            const std::string file = owner.Settings.KnownHostsFile.empty()
                                         ? DefaultKnownHostsFile()
                                         : owner.Settings.KnownHostsFile;
            if (const size_t slash = file.rfind('/'); slash != std::string::npos && slash > 0)
                ::mkdir(file.substr(0, slash).c_str(), 0700);
            return CURLKHSTAT_FINE_ADD_TO_FILE;
        }
        }
    }
};

TSecureUpload::TSecureUpload() {
    EnsureGlobalInit();
}

TSecureUpload::~TSecureUpload() = default;

void TSecureUpload::Abort() {
    abort_ = true;
    std::lock_guard lock(multiMutex_);
    if (multi_)
        curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void TSecureUpload::RunAttempt(TAttempt& a) {
    using Access = TSecureUploadAccess;
    const TSecureSettings& s = Settings;
    CURL* curl = curl_easy_init();
    if (!curl)
        throw ENetworkError("libcurl: curl_easy_init");
    TScopeGuard cleanup([curl] { curl_easy_cleanup(curl); });

    if (::lseek(a.FileFd, 0, SEEK_SET) < 0)
        throw EFileError("lseek");
    a.LastWork = -1;

    CheckSetup(curl_easy_setopt(curl, CURLOPT_URL, a.Url.c_str()));
    CheckSetup(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR,
                                s.Protocol == TUploadProtocol::Sftp ? "sftp" : "ftp"));
    CheckSetup(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, a.ErrorBuffer));
    CheckSetup(curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L));
    CheckSetup(curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &Access::Debug));
    CheckSetup(curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &a));
    CheckSetup(curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L));
    CheckSetup(curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Access::Read));
    CheckSetup(curl_easy_setopt(curl, CURLOPT_READDATA, &a));
    CheckSetup(curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t{a.FileSize}));
    CheckSetup(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L));
    CheckSetup(curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Access::Progress));
    CheckSetup(curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &a));
    CheckSetup(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
    // libcurl's own limits count whole seconds and each watch one phase; the idle limit is
    // kept by the loop below.
    TCurlIdleWatch idle(s.Timeout);
    idle.Attach(curl);

    if (s.Protocol == TUploadProtocol::Sftp) {
        CheckSetup(curl_easy_setopt(curl, CURLOPT_USERNAME, s.User.c_str()));
        const std::string knownHosts =
            s.KnownHostsFile.empty() ? DefaultKnownHostsFile() : s.KnownHostsFile;
        CheckSetup(curl_easy_setopt(curl, CURLOPT_SSH_KNOWNHOSTS, knownHosts.c_str()));
        CheckSetup(curl_easy_setopt(curl, CURLOPT_SSH_KEYFUNCTION, &Access::HostKey));
        CheckSetup(curl_easy_setopt(curl, CURLOPT_SSH_KEYDATA, &a));
        long auth = CURLSSH_AUTH_AGENT;
        if (!s.KeyFile.empty()) {
            // The password field holds the key's passphrase then: it never goes to the server.
            auth = CURLSSH_AUTH_PUBLICKEY;
            CheckSetup(curl_easy_setopt(curl, CURLOPT_SSH_PRIVATE_KEYFILE, s.KeyFile.c_str()));
            const std::string pub = s.KeyFile + ".pub";
            struct stat st {};
            CheckSetup(curl_easy_setopt(curl, CURLOPT_SSH_PUBLIC_KEYFILE,
                                        ::stat(pub.c_str(), &st) == 0 ? pub.c_str() : ""));
            if (!s.Password.empty())
                CheckSetup(curl_easy_setopt(curl, CURLOPT_KEYPASSWD, s.Password.c_str()));
        } else if (!s.Password.empty()) {
            auth |= CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD;
            CheckSetup(curl_easy_setopt(curl, CURLOPT_PASSWORD, s.Password.c_str()));
        }
        CheckSetup(curl_easy_setopt(curl, CURLOPT_SSH_AUTH_TYPES, auth));
    } else {
        // FTPS speaks as plain FTP does (FtpWireText); SFTP's servers take UTF-8.
        const std::string user = FtpWireText(s.User);
        const std::string password = FtpWireText(s.Password);
        CheckSetup(curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str()));
        CheckSetup(curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str()));
        CheckSetup(curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL)));
        CheckSetup(curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD,
                                    static_cast<long>(CURLFTPMETHOD_SINGLECWD)));
        CheckSetup(
            curl_easy_setopt(curl, CURLOPT_FTP_SSL_CCC, static_cast<long>(CURLFTPSSL_CCC_NONE)));
        CheckSetup(curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS)));
        // A libcurl older than 8.9 is capped to passive mode and TLS 1.2 (see CurlFeatures.cpp):
        // with it, active mode sends the feed in the clear and TLS 1.3 loses its end. Its GnuTLS
        // code builds the priority string from the versions alone, so no cipher list could turn
        // the session tickets of 1.3 off instead.
        const TSecureUploadLimits& limits = SecureUploadLimits();
        if (!s.Passive && limits.ActiveFtps)
            // "-": the address of the control connection, which the server can reach.
            CheckSetup(curl_easy_setopt(curl, CURLOPT_FTPPORT, "-"));
        CheckSetup(
            curl_easy_setopt(curl, CURLOPT_SSLVERSION,
                             static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                                 static_cast<long>(limits.Tls13 ? CURL_SSLVERSION_MAX_DEFAULT
                                                                : CURL_SSLVERSION_MAX_TLSv1_2)));
        // Only to read the certificate: the log need not show it on every upload.
        if (a.Mode == TAttempt::ReadCert)
            CheckSetup(curl_easy_setopt(curl, CURLOPT_CERTINFO, 1L));
        if (!s.CaFile.empty())
            CheckSetup(curl_easy_setopt(curl, CURLOPT_CAINFO, s.CaFile.c_str()));
        const bool verify = a.Mode == TAttempt::Verify;
        CheckSetup(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L));
        CheckSetup(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L));
        if (a.Mode == TAttempt::ReadCert)
            CheckSetup(curl_easy_setopt(curl, CURLOPT_PINNEDPUBLICKEY, NoKeyPin));
        else if (a.Mode == TAttempt::Pinned)
            CheckSetup(curl_easy_setopt(curl, CURLOPT_PINNEDPUBLICKEY, a.Pin.c_str()));
        // Each attempt is a connection of its own: a pinned one must never reuse the
        // session of one that was not.
        CheckSetup(curl_easy_setopt(curl, CURLOPT_SSL_SESSIONID_CACHE, 0L));
    }

    CURLM* multi = curl_multi_init();
    if (!multi)
        throw ENetworkError("libcurl: curl_multi_init");
    {
        std::lock_guard lock(multiMutex_);
        multi_ = multi;
    }
    curl_multi_add_handle(multi, curl);
    int running = 1;
    bool aborted = false;
    for (;;) {
        if (abort_) {
            aborted = true;
            break;
        }
        if (curl_multi_perform(multi, &running) != CURLM_OK || running == 0)
            break;
        if (idle.Expired()) {
            a.IdleLimitReached = true;
            break;
        }
        const auto waitFrom = std::chrono::steady_clock::now();
        curl_multi_poll(multi, nullptr, 0, idle.WaitMs(1000), nullptr);
        idle.Waited(std::chrono::steady_clock::now() - waitFrom);
    }
    a.Result = aborted              ? CURLE_ABORTED_BY_CALLBACK
               : a.IdleLimitReached ? CURLE_OPERATION_TIMEDOUT
                                    : CURLE_OK;
    if (!aborted && !a.IdleLimitReached) {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left))
            if (msg->msg == CURLMSG_DONE)
                a.Result = msg->data.result;
    }
    if (abort_)
        a.Result = CURLE_ABORTED_BY_CALLBACK;

    curl_certinfo* chain = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CERTINFO, &chain) == CURLE_OK && chain)
        for (int i = 0; i < chain->num_of_certs; ++i)
            for (curl_slist* field = chain->certinfo[i]; field; field = field->next)
                if (std::strncmp(field->data, "Cert:", 5) == 0)
                    a.CertificatePems.emplace_back(field->data + 5);

    {
        std::lock_guard lock(multiMutex_);
        multi_ = nullptr;
    }
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    if (a.Connected && Events.Disconnected)
        Events.Disconnected();
}

void TSecureUpload::Upload(const std::string& localPath, const std::string& folder,
                           const std::string& remoteName) {
    newlyTrusted_.clear();
    transferStarted_ = false;
    // The transfer's end is reported however the upload ends, once it had begun.
    TScopeGuard workEnd([this] {
        if (transferStarted_ && Events.WorkEnd)
            Events.WorkEnd();
    });
    const TSecureSettings& s = Settings;
    if (s.Protocol == TUploadProtocol::Ftp)
        throw std::logic_error("plain FTP goes through TFtpClient");
    if (remoteName.empty())
        throw ENetworkError("アップロード先のファイル名が指定されていません");

    const UniqueFd file(::open(localPath.c_str(), O_RDONLY | O_CLOEXEC));
    const int fd = file.get();
    if (fd < 0)
        throw EFileError(localPath + ": " + ErrnoText(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw EFileError(localPath + ": " + ErrnoText(errno));

    TAttempt base;
    base.Owner = this;
    base.FileFd = fd;
    base.FileSize = st.st_size;
    {
        CURL* escaper = curl_easy_init();
        std::string path;
        if (s.Protocol == TUploadProtocol::Sftp) {
            // "/~/" is the login folder for libcurl's SFTP.
            path = folder.starts_with('/') ? EscapePath(escaper, folder)
                                           : "/~/" + EscapePath(escaper, folder);
        } else {
            // A leading "/" must reach the server's CWD, so it goes escaped.
            const std::string wire = FtpWireText(folder);
            path = wire.starts_with('/') ? "/%2F" + EscapePath(escaper, wire.substr(1))
                                         : "/" + EscapePath(escaper, wire);
        }
        if (!path.ends_with('/') && !folder.empty())
            path += '/';
        path += EscapePath(escaper, s.Protocol == TUploadProtocol::Sftp ? remoteName
                                                                        : FtpWireText(remoteName));
        curl_easy_cleanup(escaper);
        base.Url = std::string(s.Protocol == TUploadProtocol::Sftp ? "sftp://" : "ftp://") +
                   HostForUrl(s.Host) + ":" + std::to_string(s.Port) + path;
        base.KnownHostName = s.Port == 22 ? s.Host : "[" + s.Host + "]:" + std::to_string(s.Port);
    }

    auto fail = [&](const TAttempt& a) {
        if (a.Result == CURLE_ABORTED_BY_CALLBACK || abort_)
            throw ENetworkError("アップロードを中止しました");
        if (a.IdleLimitReached)
            throw ENetworkError(IdleLimitMessage(s.Timeout));
        throw ENetworkError(FailureMessage(a.Result, a.ErrorBuffer));
    };

    if (s.Protocol == TUploadProtocol::Sftp) {
        TAttempt a = base;
        a.Mode = TAttempt::Ssh;
        RunAttempt(a);
        if (a.KeyChanged)
            throw ETrustError(HostKeyChangedMessage(a.KnownHostName, a.KeyType, a.KeyFingerprint));
        if (a.KeyRefused && !abort_)
            throw ETrustError(HostKeyRefusedMessage(a.KnownHostName));
        if (a.Result != CURLE_OK)
            fail(a);
        return;
    }

    TAttempt verify = base;
    verify.Mode = TAttempt::Verify;
    RunAttempt(verify);
    if (verify.Result == CURLE_OK)
        return;
    if (verify.Result != CURLE_PEER_FAILED_VERIFICATION || abort_)
        fail(verify);

    // The checks failed before anything of the login was sent. Read the certificate (libcurl
    // does not keep it from a failed check) and let the user decide.
    TAttempt read = base;
    read.Mode = TAttempt::ReadCert;
    RunAttempt(read);
    if (abort_)
        fail(read);
    if (read.CertificatePems.empty())
        throw ETrustError(CertificateUnreadableMessage(verify.ErrorBuffer));
    const TCertificateInfo cert =
        InspectCertificate(read.CertificatePems, s.Host, s.CaFile, verify.ErrorBuffer);

    if (!SameFingerprint(cert.Fingerprint, s.TrustedCertificate)) {
        TTrustQuestion q;
        q.Kind = TTrustQuestion::Certificate;
        q.Reasons = cert.Reasons;
        q.ReplacesTrusted = !s.TrustedCertificate.empty();
        q.Fingerprint = cert.Fingerprint;
        q.Subject = cert.Subject;
        q.HostName = s.Host;
        if (!(Events.AskTrust && Events.AskTrust(q)) || abort_) {
            if (abort_)
                fail(read);
            throw ETrustError(CertificateRefusedMessage(cert.Fingerprint));
        }
        newlyTrusted_ = cert.Fingerprint;
    }

    TAttempt pinned = base;
    pinned.Mode = TAttempt::Pinned;
    pinned.Pin = cert.KeyPin;
    RunAttempt(pinned);
    if (pinned.Result == CURLE_SSL_PINNEDPUBKEYNOTMATCH)
        // The server showed another certificate on the second connection than on the first.
        throw ETrustError(CertificateRefusedMessage(cert.Fingerprint));
    if (pinned.Result != CURLE_OK)
        fail(pinned);
}
