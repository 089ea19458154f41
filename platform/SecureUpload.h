// Upload of one file over FTP with TLS (explicit, AUTH TLS) or over SFTP, through libcurl. The
// server is checked before any password leaves: FTPS against the system's authorities, the host
// name or a certificate the user trusts for the project; SFTP against known_hosts.
#pragma once

#include "platform/Errors.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a project publishes its feed. The numbers are never stored; the store keeps the names.
enum class TUploadProtocol { Ftp, Ftps, Sftp };

int DefaultPortOf(TUploadProtocol protocol);
// "ftp", "ftps", "sftp": the store's words.
std::string_view ProtocolName(TUploadProtocol protocol);
// Letter case does not matter; anything else is nothing.
std::optional<TUploadProtocol> ProtocolFromName(std::string_view name);

struct TSecureSettings {
    TUploadProtocol Protocol = TUploadProtocol::Ftps;
    std::string Host;
    int Port = 21;
    std::string User;
    std::string Password; // SFTP with a key file: the key's passphrase
    // FTPS: whether the data connection is opened by us (passive) or by the server (active).
    // Passive whatever this says where SecureUploadLimits() does not allow active mode: an older
    // libcurl sends the feed in the clear there. Not used by SFTP.
    bool Passive = false;
    // FTPS: the SHA-256 fingerprint (upper-case hex pairs joined by ":") of a certificate that
    // the user trusts for this server although the usual checks fail; empty for none.
    std::string TrustedCertificate;
    // SFTP: a private key file to log in with; empty logs in with the password or, without one,
    // through the running ssh-agent.
    std::string KeyFile;
    // SFTP: the known_hosts file; empty for ~/.ssh/known_hosts of $HOME (or of the user's
    // home folder when HOME is not set).
    std::string KnownHostsFile;
    // FTPS: a file of authorities to check against instead of the system's; empty for those.
    std::string CaFile;
    // The idle limit (see IdleLimit.h): no byte moved on the connections for this long fails
    // the upload; zero for no limit.
    std::chrono::milliseconds Timeout{0};
};

// Why a server is not trusted as things stand.
enum class TTrustReason {
    UnknownAuthority,    // certificate: no trusted authority signed it (a self-signed one too)
    WrongHostName,       // certificate: made for another name than the host
    Expired,             // certificate
    NotYetValid,         // certificate
    WeakSignature,       // certificate: signed with an algorithm no longer safe
    ChangedSinceTrusted, // certificate: another one is trusted for the project
    Unverified,          // certificate: refused for a reason not named above (libcurl's text)
    UnknownHostKey,      // SFTP: known_hosts holds no key of this type for the host
    HostKeyChanged,      // SFTP: known_hosts holds another key of this type for the host
    HostKeyRevoked,      // SFTP: known_hosts marks this key "@revoked"
};

// What a server presents to prove who it is, and what the checks made of it.
struct TServerIdentity {
    enum TKind {
        Certificate, // FTPS
        HostKey,     // SFTP
    };
    TKind Kind = Certificate;
    // Certificate: its SHA-256, upper-case hex pairs joined by ":"; host key: "SHA256:" and the
    // unpadded base 64 of its SHA-256, as ssh-keygen prints it.
    std::string Fingerprint;
    std::string Subject;  // certificate: its subject; host key: its type ("ssh-ed25519")
    std::string HostName; // what the check was made for: host, or [host]:port for SSH
    bool Trusted = false;
    std::vector<TTrustReason> Reasons; // empty when trusted
    // ChangedSinceTrusted: the certificate trusted for the project; HostKeyChanged: the key in
    // known_hosts. Same form as Fingerprint.
    std::string PreviousFingerprint;
    // The reasons in Japanese, one per line, as the user reads them.
    std::string ReasonText;
    // SFTP: the types of the other keys known_hosts holds for the host, which this connection
    // could not be checked against ("ssh-rsa"), comma-separated; empty for none.
    std::string OtherKnownTypes;
};

// What the user is asked before an upload may go on: a server that failed the checks.
struct TTrustQuestion : TServerIdentity {
    // Whether another certificate is trusted for the project, so that this one replaced it.
    bool ReplacesTrusted = false;
};

// The server could not be trusted, or the user chose not to trust it. Nothing was sent to it
// beyond what the check needed; in particular no password. Server() tells what it presented and
// why it failed; its Fingerprint is empty when not even that could be read.
class ETrustError : public ENetworkError {
public:
    explicit ETrustError(TServerIdentity server);
    ETrustError(TServerIdentity server, const std::string& message);
    const TServerIdentity& Server() const { return server_; }

private:
    TServerIdentity server_;
};

// Reports of the upload, each on the thread of Upload. The trust question blocks that thread
// until it is answered; the others may not call back into the uploader.
struct TSecureEvents {
    std::function<void()> Connected;
    std::function<void()> Disconnected;
    // The protocol's command lines sent (the password replaced by "*****") and replies received,
    // and libcurl's notes about the connection ("Info").
    std::function<void(std::string_view)> Sent;
    std::function<void(std::string_view)> Received;
    std::function<void(std::string_view)> Info;
    std::function<void(std::int64_t)> WorkBegin;
    std::function<void(std::int64_t)> Work;
    std::function<void()> WorkEnd;
    // True to trust the server and go on. Not set means no.
    std::function<bool(const TTrustQuestion&)> AskTrust;
};

class TSecureUpload {
public:
    TSecureSettings Settings;
    TSecureEvents Events;

    TSecureUpload();
    ~TSecureUpload();
    TSecureUpload(const TSecureUpload&) = delete;
    TSecureUpload& operator=(const TSecureUpload&) = delete;

    // Connects, checks the server, logs in and stores the local file as remoteName in folder
    // (relative to the login folder unless it begins with "/"). Throws ETrustError when the
    // server is not trusted, ELoginError when the login is refused or cannot begin (the message
    // says which login was tried and why), ENetworkError for every other failure (abort
    // included), EFileError when the local file or known_hosts cannot be read or written.
    void Upload(const std::string& localPath, const std::string& folder,
                const std::string& remoteName);

    // From any thread: the running upload ends within a few milliseconds, also while its trust
    // question waits for an answer (which then counts as no).
    void Abort();
    bool Aborted() const { return abort_; }

    // The fingerprint of the certificate that the user chose to trust during the last Upload,
    // to be kept with the project; empty when there was no such choice.
    const std::string& NewlyTrustedCertificate() const { return newlyTrusted_; }

    // Whether the last Upload got as far as the transfer.
    bool TransferStarted() const { return transferStarted_; }

private:
    struct TAttempt;
    friend struct TSecureUploadAccess;

    void RunAttempt(TAttempt& attempt);

    std::atomic<bool> abort_{false};
    std::mutex multiMutex_; // guards multi_ against Abort's wakeup while it is replaced
    void* multi_ = nullptr;
    std::string newlyTrusted_;
    bool transferStarted_ = false;
};

// Connects as an upload would (FTPS: up to the TLS handshake of AUTH TLS; SFTP: up to the key
// exchange), sends no user name or password, and returns what the server presents and whether
// an upload with these settings would trust it, and if not why. Throws ENetworkError when the
// server cannot be reached or shows nothing to judge.
TServerIdentity ProbeServerIdentity(const TSecureSettings& settings);

// SFTP: probes again and adds the key the server presents to known_hosts
// (TSecureSettings::KnownHostsFile or the default; the file and its folder made private to the
// user where missing), in place of another key of that type for the host; every other line is
// kept as it was. Throws ETrustError, known_hosts untouched, unless the presented key has
// exactly that fingerprint ("SHA256:...") or when known_hosts revokes it; EFileError when
// known_hosts cannot be written. Nothing is written when the key is there already. FTPS keeps
// the trusted certificate in the project (TrustedCertificate) instead.
void AcceptHostKey(const TSecureSettings& settings, const std::string& fingerprint);

// --- Helpers, public for their tests.

// Masks the argument of a "PASS" command line (any letter case) as "PASS *****".
std::string MaskSentLine(std::string_view line);
// "SHA256:" + unpadded base 64 of the SHA-256 of a key blob, as OpenSSH shows host keys.
std::string SshFingerprint(std::string_view keyBlob);
// The default known_hosts path: $HOME/.ssh/known_hosts.
std::string DefaultKnownHostsFile();
// Adds the key (blob as the server sends it) for the name ("host" or "[host]:port") to the
// known_hosts file at path, as AcceptHostKey does.
void AddKnownHostKey(const std::string& path, const std::string& name, const std::string& blob);
