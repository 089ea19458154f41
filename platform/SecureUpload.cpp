#include "platform/SecureUpload.h"

#include "platform/Ascii.h"
#include "platform/AtomicFile.h"
#include "platform/Cp932.h"
#include "platform/CurlFeatures.h"
#include "platform/Errors.h"
#include "platform/IdleLimit.h"
#include "platform/KnownHosts.h"
#include "platform/ScopeGuard.h"
#include "platform/ServerCertificate.h"
#include "platform/UniqueFd.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

ETrustError::ETrustError(TServerIdentity server)
    : ENetworkError(TrustRefusedMessage(server)), server_(std::move(server)) {}

ETrustError::ETrustError(TServerIdentity server, const std::string& message)
    : ENetworkError(message), server_(std::move(server)) {}

namespace {

std::string KnownHostsPath(const TSecureSettings& s) {
    return s.KnownHostsFile.empty() ? DefaultKnownHostsFile() : s.KnownHostsFile;
}

std::vector<TKnownHostKey> ReadKnownHosts(const std::string& path, const std::string& name) {
    std::string text;
    if (!ReadWholeFile(path, text))
        return {};
    return KnownHostKeys(text, name);
}

// The presented key held against what known_hosts says of the host.
TServerIdentity CheckHostKey(const std::vector<TKnownHostKey>& known, const std::string& name,
                             const std::string& blob) {
    TServerIdentity id;
    id.Kind = TServerIdentity::HostKey;
    id.Fingerprint = SshFingerprint(blob);
    id.Subject = SshKeyType(blob);
    id.HostName = name;
    const TKnownHostKey* sameType = nullptr;
    for (const TKnownHostKey& k : known) {
        if (k.Blob == blob && k.Revoked) {
            id.Reasons = {TTrustReason::HostKeyRevoked};
            id.ReasonText = TrustReasonsText(id);
            return id;
        }
        if (!k.Revoked && k.Type == id.Subject) {
            if (k.Blob == blob)
                id.Trusted = true;
            else if (!sameType)
                sameType = &k;
        }
    }
    if (id.Trusted)
        return id;
    if (sameType) {
        id.Reasons = {TTrustReason::HostKeyChanged};
        id.PreviousFingerprint = SshFingerprint(sameType->Blob);
    } else {
        id.Reasons = {TTrustReason::UnknownHostKey};
        for (const TKnownHostKey& k : known)
            if (!k.Revoked &&
                (", " + id.OtherKnownTypes + ",").find(", " + k.Type + ",") == std::string::npos)
                id.OtherKnownTypes += (id.OtherKnownTypes.empty() ? "" : ", ") + k.Type;
    }
    id.ReasonText = TrustReasonsText(id);
    return id;
}

// The types to ask the server for, best first: each one known_hosts holds for the host, so
// that the server shows a key that can be checked. libssh2 would otherwise take the first of
// its own list that the server has, and libcurl, given known_hosts, asks for the type of the
// host's first line only, whatever that is.
std::vector<std::string> PreferredHostKeyTypes(const std::vector<TKnownHostKey>& known) {
    static const char* const order[] = {"ssh-ed25519", "ecdsa-sha2-nistp521", "ecdsa-sha2-nistp384",
                                        "ecdsa-sha2-nistp256", "ssh-rsa"};
    std::vector<std::string> types;
    for (const char* type : order)
        for (const TKnownHostKey& k : known)
            if (!k.Revoked && k.Type == type) {
                types.emplace_back(type);
                break;
            }
    return types;
}

// How many keys the ssh-agent at the socket holds; -1 (error set) when it cannot be asked.
// libcurl says no more than "Authentication failure" of an agent that is gone or holds no key.
int AgentKeyCount(const std::string& socketPath, std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) {
        error = ErrnoText(ENAMETOOLONG);
        return -1;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const timeval limit{5, 0};
    if (fd.get() < 0 ||
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = ErrnoText(errno);
        return -1;
    }
    // SSH2_AGENTC_REQUEST_IDENTITIES; the answer begins with its length, type 12 and the count.
    const unsigned char request[] = {0, 0, 0, 1, 11};
    unsigned char answer[9];
    auto receive = [&](size_t from, size_t to) {
        while (from < to) {
            const ssize_t n = ::recv(fd.get(), answer + from, to - from, 0);
            if (n <= 0)
                return false;
            from += static_cast<size_t>(n);
        }
        return true;
    };
    if (::send(fd.get(), request, sizeof request, MSG_NOSIGNAL) != sizeof request ||
        !receive(0, 5) || answer[4] != 12 || !receive(5, 9)) {
        error = "ssh-agent の答えを読めません";
        return -1;
    }
    auto number = [&](size_t at) {
        return (static_cast<unsigned long>(answer[at]) << 24) |
               (static_cast<unsigned long>(answer[at + 1]) << 16) |
               (static_cast<unsigned long>(answer[at + 2]) << 8) | answer[at + 3];
    };
    // The keys follow; read to the end, so that closing does not reset the agent's connection.
    unsigned long rest = std::clamp(number(0), 5ul, 1ul << 20) - 5;
    char discard[4096];
    while (rest > 0) {
        const ssize_t n =
            ::recv(fd.get(), discard, std::min<unsigned long>(rest, sizeof discard), 0);
        if (n <= 0)
            break;
        rest -= static_cast<unsigned long>(n);
    }
    return static_cast<int>(std::min(number(5), 1024ul));
}

} // namespace

void AddKnownHostKey(const std::string& path, const std::string& name, const std::string& blob) {
    // A line of known_hosts must never be made of what is not a host name and a key.
    if (SshKeyType(blob).empty())
        throw ENetworkError("サーバーの鍵の形式を読めません");
    for (const char c : name)
        if (static_cast<unsigned char>(c) <= ' ' || c == '#' || c == ',')
            throw ENetworkError("ホスト名 " + name + " は known_hosts に書けません");
    std::string text;
    const bool existed = ReadWholeFile(path, text);
    const std::string updated = WithKnownHostKey(text, name, TKnownHostKey{SshKeyType(blob), blob});
    if (existed && updated == text)
        return;
    // ssh makes ~/.ssh itself, private to the user; libssh2 would not make it at all.
    if (const size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0)
        if (::mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST)
            throw EFileError(path.substr(0, slash) + ": " + ErrnoText(errno));
    WriteFileAtomic(path, updated, 0600);
}

// One connection to the server: what it is allowed to do and what came of it.
struct TSecureUpload::TAttempt {
    enum TMode {
        Verify,   // the usual checks
        ReadCert, // only fetch the certificate, stopping before any command
        Pinned,   // trust exactly the key of the certificate the user accepted
        Ssh,
        SshProbe, // only read the host key, stopping before any login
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
    bool HostKeyShown = false;
    bool HostKeyAccepted = false;
    std::string KnownHostName;
    std::vector<TKnownHostKey> KnownKeys; // what known_hosts holds for KnownHostName
    std::string ForceHostKeyType;         // empty: libssh2's own choice
    TServerIdentity Server;               // what the server showed and what the checks made of it
    std::string HostKeyBlob;
    std::string KnownHostsWriteError;
    std::string AuthNote; // libcurl's note on why a key could not be used
};

struct TSecureUploadAccess {
    using TAttempt = TSecureUpload::TAttempt;

    // libcurl reads known_hosts only to choose the host key type it asks the server for; the check
    // itself is ours (HostKey), so that keys of every type and hashed names count. A file in memory
    // names the one type wanted and leaves nothing behind.
    static UniqueFd HostKeyTypeFile(const TAttempt& a, std::string& path) {
        if (a.ForceHostKeyType.empty())
            return UniqueFd(-1);
        UniqueFd file(::memfd_create("corvane-host-key-type", MFD_CLOEXEC));
        for (const TKnownHostKey& k : a.KnownKeys)
            if (k.Type == a.ForceHostKeyType && !k.Revoked && file.get() >= 0) {
                const std::string line = WithKnownHostKey("", a.KnownHostName, k);
                if (::write(file.get(), line.data(), line.size()) ==
                    static_cast<ssize_t>(line.size()))
                    path = "/proc/self/fd/" + std::to_string(file.get());
                break;
            }
        return file;
    }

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
            if (text.starts_with("SSH public key authentication failed"))
                a.AuthNote = text;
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

    static int HostKey(void* clientp, int, const char* key, size_t length) {
        auto& a = *static_cast<TAttempt*>(clientp);
        TSecureUpload& owner = *a.Owner;
        const std::string blob(key, length);
        a.HostKeyShown = true;
        a.HostKeyBlob = blob;
        a.Server = CheckHostKey(a.KnownKeys, a.KnownHostName, blob);
        if (owner.abort_ || a.Mode == TAttempt::SshProbe)
            return CURLKHMATCH_MISMATCH;
        if (a.Server.Trusted) {
            a.HostKeyAccepted = true;
            return CURLKHMATCH_OK;
        }
        // A changed or revoked key is never asked about: the user would only be asked to say yes
        // to a server that may stand in for the real one.
        if (a.Server.Reasons != std::vector{TTrustReason::UnknownHostKey})
            return CURLKHMATCH_MISMATCH;
        TTrustQuestion q;
        static_cast<TServerIdentity&>(q) = a.Server;
        if (!(owner.Events.AskTrust && owner.Events.AskTrust(q)) || owner.abort_)
            return CURLKHMATCH_MISMATCH;
        try {
            AddKnownHostKey(KnownHostsPath(owner.Settings), a.KnownHostName, blob);
        } catch (const std::exception& e) {
            a.KnownHostsWriteError = e.what();
            return CURLKHMATCH_MISMATCH;
        }
        a.HostKeyAccepted = true;
        return CURLKHMATCH_OK;
    }

    [[noreturn]] static void Fail(const TAttempt& a) {
        if (a.Result == CURLE_ABORTED_BY_CALLBACK || a.Owner->abort_)
            throw ENetworkError("アップロードを中止しました");
        if (a.IdleLimitReached)
            throw ENetworkError(IdleLimitMessage(a.Owner->Settings.Timeout));
        if (a.Result == CURLE_LOGIN_DENIED)
            throw ELoginError(FailureMessage(a.Result, a.ErrorBuffer));
        throw ENetworkError(FailureMessage(a.Result, a.ErrorBuffer));
    }

    // Where the login cannot even begin, it says so before the server is asked anything.
    static void CheckSshLoginMeans(const TSecureSettings& s) {
        if (!s.KeyFile.empty()) {
            const UniqueFd key(::open(s.KeyFile.c_str(), O_RDONLY | O_CLOEXEC));
            if (key.get() < 0)
                throw ELoginError("鍵ファイル " + s.KeyFile + " を読めません (" + ErrnoText(errno) +
                                  ")");
        } else if (s.Password.empty()) {
            const char* agent = std::getenv("SSH_AUTH_SOCK");
            if (!agent || !*agent)
                throw ELoginError("ユーザー " + s.User +
                                  " でログインする鍵ファイルもパスワードも指定されておらず、"
                                  "ssh-agent もありません (SSH_AUTH_SOCK が設定されていません)");
            std::string error;
            const int keys = AgentKeyCount(agent, error);
            if (keys < 0)
                throw ELoginError("ssh-agent (SSH_AUTH_SOCK=" + std::string(agent) +
                                  ") に接続できません (" + error + ")");
            if (keys == 0)
                throw ELoginError("ssh-agent に鍵がないため、ユーザー " + s.User +
                                  " でログインできません");
        }
    }

    static std::string SshLoginRefusedMessage(const TSecureSettings& s, const TAttempt& a) {
        const std::string detail = std::string(" (") + a.ErrorBuffer + ")";
        if (!s.KeyFile.empty()) {
            // libssh2 tells a key it cannot open from one the server refused only in this note;
            // it does not tell a wrong passphrase from a format it cannot read. With the key's
            // .pub file beside it, the private key is first opened to sign, in a callback.
            if (a.AuthNote.find("passphrase") != std::string::npos ||
                a.AuthNote.find("Unable to") != std::string::npos ||
                a.AuthNote.find("Callback returned error") != std::string::npos)
                return "鍵ファイル " + s.KeyFile +
                       " を開けませんでした: パスフレーズが違うか、読めない形式の鍵です (" +
                       a.AuthNote + ")";
            return "サーバーは鍵ファイル " + s.KeyFile + " の鍵によるユーザー " + s.User +
                   " のログインを拒否しました" + detail;
        }
        if (!s.Password.empty())
            return "サーバーはユーザー " + s.User + " のパスワードによるログインを拒否しました" +
                   detail;
        return "サーバーは ssh-agent の鍵によるユーザー " + s.User + " のログインを拒否しました" +
               detail;
    }

    // Each type that known_hosts holds for the host, best first, then libssh2's own choice: a
    // type the server does not offer (or this libssh2 cannot agree on with it, as an RSA key
    // with OpenSSH 8.8 and later) ends the key exchange before the key is shown.
    static void RunSsh(TAttempt& a) {
        a.KnownKeys = ReadKnownHosts(KnownHostsPath(a.Owner->Settings), a.KnownHostName);
        std::vector<std::string> types = PreferredHostKeyTypes(a.KnownKeys);
        types.emplace_back();
        const TAttempt base = a;
        for (const std::string& type : types) {
            a = base;
            a.ForceHostKeyType = type;
            a.Owner->RunAttempt(a);
            if (a.HostKeyShown || a.Owner->abort_)
                return;
            switch (a.Result) {
            case CURLE_OK:
            case CURLE_COULDNT_CONNECT:
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_OPERATION_TIMEDOUT:
                return;
            default:
                break;
            }
            if (!type.empty() && a.Owner->Events.Info)
                a.Owner->Events.Info("このサーバーとは known_hosts にある " + type +
                                     " 鍵で接続できなかったため、ほかの種類の鍵で接続し直します");
        }
    }

    // What the certificate read says, judged as an upload would judge it: by the checks, or by
    // the certificate the project trusts. curlError: why libcurl refused it, empty in a probe.
    static TServerIdentity CertificateIdentity(const TSecureSettings& s, const TAttempt& read,
                                               const std::string& curlError, std::string* keyPin) {
        TServerIdentity id;
        id.Kind = TServerIdentity::Certificate;
        id.HostName = s.Host;
        TCertificateInfo cert;
        try {
            cert = InspectCertificate(read.CertificatePems, s.Host, s.CaFile,
                                      curlError.empty() ? read.ErrorBuffer : curlError);
        } catch (const std::runtime_error& e) {
            id.Reasons = {TTrustReason::Unverified};
            id.ReasonText = curlError;
            throw ETrustError(id, e.what());
        }
        if (keyPin)
            *keyPin = cert.KeyPin;
        id.Fingerprint = cert.Fingerprint;
        id.Subject = cert.Subject;
        id.Trusted = SameFingerprint(cert.Fingerprint, s.TrustedCertificate) ||
                     (cert.Reasons.empty() && curlError.empty());
        if (!id.Trusted) {
            id.Reasons = cert.Reasons;
            if (id.Reasons.empty())
                id.Reasons.push_back(TTrustReason::Unverified);
            if (!s.TrustedCertificate.empty()) {
                id.Reasons.push_back(TTrustReason::ChangedSinceTrusted);
                id.PreviousFingerprint = s.TrustedCertificate;
            }
            id.ReasonText = TrustReasonsText(id, curlError);
        }
        return id;
    }

    // Connects as an upload would, up to what the server presents, and no further.
    static TAttempt Probe(TSecureUpload& up) {
        const TSecureSettings& s = up.Settings;
        if (s.Protocol == TUploadProtocol::Ftp)
            throw std::logic_error("plain FTP has nothing to probe");
        TAttempt a;
        a.Owner = &up;
        a.Url = std::string(s.Protocol == TUploadProtocol::Sftp ? "sftp://" : "ftp://") +
                HostForUrl(s.Host) + ":" + std::to_string(s.Port) + "/";
        a.KnownHostName = KnownHostName(s.Host, s.Port);
        if (s.Protocol == TUploadProtocol::Sftp) {
            a.Mode = TAttempt::SshProbe;
            RunSsh(a);
            if (!a.HostKeyShown)
                Fail(a);
            return a;
        }
        a.Mode = TAttempt::ReadCert;
        up.RunAttempt(a);
        if (a.CertificatePems.empty())
            Fail(a);
        a.Server = CertificateIdentity(s, a, "", nullptr);
        return a;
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

    if (a.FileFd >= 0 && ::lseek(a.FileFd, 0, SEEK_SET) < 0)
        throw EFileError("lseek");
    std::string typePath;
    const UniqueFd typeFile = Access::HostKeyTypeFile(a, typePath);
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
        if (!typePath.empty())
            CheckSetup(curl_easy_setopt(curl, CURLOPT_SSH_KNOWNHOSTS, typePath.c_str()));
        CheckSetup(curl_easy_setopt(curl, CURLOPT_SSH_HOSTKEYFUNCTION, &Access::HostKey));
        CheckSetup(curl_easy_setopt(curl, CURLOPT_SSH_HOSTKEYDATA, &a));
        long auth = CURLSSH_AUTH_AGENT;
        if (a.Mode == TAttempt::SshProbe) {
            // Nothing of the login is given: the probe stops at the host key.
        } else if (!s.KeyFile.empty()) {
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
        base.KnownHostName = KnownHostName(s.Host, s.Port);
    }

    using Access = TSecureUploadAccess;
    auto fail = [&](const TAttempt& a) { Access::Fail(a); };

    if (s.Protocol == TUploadProtocol::Sftp) {
        Access::CheckSshLoginMeans(s);
        TAttempt a = base;
        a.Mode = TAttempt::Ssh;
        Access::RunSsh(a);
        if (abort_)
            fail(a);
        if (!a.KnownHostsWriteError.empty())
            throw EFileError(a.KnownHostsWriteError);
        if (a.HostKeyShown && !a.HostKeyAccepted)
            throw ETrustError(a.Server);
        if (a.Result == CURLE_LOGIN_DENIED)
            throw ELoginError(Access::SshLoginRefusedMessage(s, a));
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
    std::string keyPin;
    const TServerIdentity server =
        Access::CertificateIdentity(s, read, verify.ErrorBuffer, &keyPin);

    if (!server.Trusted) {
        TTrustQuestion q;
        static_cast<TServerIdentity&>(q) = server;
        q.ReplacesTrusted = !s.TrustedCertificate.empty();
        if (!(Events.AskTrust && Events.AskTrust(q)) || abort_) {
            if (abort_)
                fail(read);
            throw ETrustError(server);
        }
        newlyTrusted_ = server.Fingerprint;
    }

    TAttempt pinned = base;
    pinned.Mode = TAttempt::Pinned;
    pinned.Pin = keyPin;
    RunAttempt(pinned);
    if (pinned.Result == CURLE_SSL_PINNEDPUBKEYNOTMATCH) {
        // The server showed another certificate on the second connection than on the first.
        TServerIdentity changed = server;
        changed.Trusted = false;
        changed.Reasons = {TTrustReason::Unverified};
        changed.ReasonText = "次の接続でサーバーは別の証明書を示しました";
        throw ETrustError(changed);
    }
    if (pinned.Result != CURLE_OK)
        fail(pinned);
}

TServerIdentity ProbeServerIdentity(const TSecureSettings& settings) {
    TSecureUpload probe;
    probe.Settings = settings;
    return TSecureUploadAccess::Probe(probe).Server;
}

void AcceptHostKey(const TSecureSettings& settings, const std::string& fingerprint) {
    if (settings.Protocol != TUploadProtocol::Sftp)
        throw std::logic_error("only SFTP keeps its servers' keys in known_hosts");
    TSecureUpload probe;
    probe.Settings = settings;
    const auto a = TSecureUploadAccess::Probe(probe);
    const TServerIdentity& server = a.Server;
    if (server.Fingerprint != fingerprint)
        throw ETrustError(server, "サーバー " + server.HostName + " が示したホスト鍵 (" +
                                      server.Subject + " " + server.Fingerprint +
                                      ") は指定されたフィンガープリント " + fingerprint +
                                      " と違うため、known_hosts に加えませんでした");
    if (server.Trusted)
        return;
    if (server.Reasons == std::vector{TTrustReason::HostKeyRevoked})
        throw ETrustError(server);
    AddKnownHostKey(KnownHostsPath(settings), a.KnownHostName, a.HostKeyBlob);
}
