/*
 * Runs one upload through either the plain FTP client or the secure one; the constructor creates
 * just one of them by protocol, and later calls pick their path by whether plain_ is set. The
 * client's events feed the log, the status text and the caller's Events. Run sets the timeout,
 * drives the transfer and rethrows a failure as EUploadError, whose End tells what kind it was.
 * Abort may come while Run is busy: abort_ then turns the failure it causes into an aborted end.
 */
#include "publish/Upload.h"

#include "platform/DateTime.h"
#include "platform/SecretStore.h"

#include <stdexcept>

namespace {

constexpr const char* StatusConnecting = "接続中...";
constexpr const char* StatusUploading = "アップロード中...";
constexpr const char* StatusClosed = "接続終了";
constexpr const char* StatusFailed = "接続失敗";
constexpr const char* StatusAborted = "中止しました";

// A refused login, by the reply that refuses it: "530 Login incorrect" and its kin.
bool IsLoginRefusal(int code) {
    // 332 asks for an account instead of reporting an error, but it counts as a refusal as well.
    return code == 530 || code == 430 || code == 332;
}

} // namespace

TFtpSettings FtpClientSettings(const TFtpOptions& options, const std::string& password) {
    TFtpSettings s;
    s.Host = options.Host.str();
    s.Port = options.Port;
    s.User = options.User.str();
    s.Password = password;
    s.Passive = options.Passive;
    return s;
}

TSecureSettings SecureUploadSettings(const TFtpOptions& options, const std::string& password) {
    TSecureSettings s;
    s.Protocol = options.Protocol;
    s.Host = options.Host.str();
    s.Port = options.Port;
    s.User = options.User.str();
    s.Password = password;
    s.Passive = options.Passive;
    s.TrustedCertificate = options.TrustedCertificate.str();
    s.KeyFile = options.KeyFile.str();
    return s;
}

TServerIdentity ProbeProjectServer(const TFtpOptions& options, std::chrono::milliseconds timeout) {
    if (options.Protocol == TUploadProtocol::Ftp)
        throw std::invalid_argument("FTP（暗号化なし）のサーバーには確かめる証明書も鍵もありません");
    // The password is left empty, so none goes along to a server whose identity is still to be
    // established.
    TSecureSettings settings = SecureUploadSettings(options, std::string());
    settings.Timeout = timeout;
    return ProbeServerIdentity(settings);
}

TUpload::TUpload(const TFtpOptions& options, std::string password) : options_(options) {
    // Only the password given is ever used: what the options hold may be a keyring's marker.
    options_.Password.wipe();
    if (options_.Protocol == TUploadProtocol::Ftp) {
        plain_ = std::make_unique<TFtpClient>();
        plain_->Settings = FtpClientSettings(options_, password);
    } else {
        secure_ = std::make_unique<TSecureUpload>();
        secure_->Settings = SecureUploadSettings(options_, password);
    }
    // The client's settings hold their own copy by now; that one is wiped in the destructor.
    WipeText(password);

    // Log entries are stamped when the event happens, not when a face gets to show them.
    auto connected = [this] {
        // The lock covers both log_ and the delivery, so entries reach Events.Log in the order
        // they were made. The handler therefore runs with logMutex_ held.
        std::lock_guard lock(logMutex_);
        Log(log_.Connected(Now()));
    };
    auto disconnected = [this] {
        std::lock_guard lock(logMutex_);
        Log(log_.Disconnected(Now()));
    };
    auto sent = [this](std::string_view bytes) {
        std::lock_guard lock(logMutex_);
        Log(log_.Sent(bytes, Now()));
    };
    auto received = [this](std::string_view bytes) {
        std::lock_guard lock(logMutex_);
        Log(log_.Received(bytes, Now()));
    };
    auto workBegin = [this](std::int64_t max) {
        // Set before the status is shown; Run reads it after a failure to tell a broken transfer
        // from a connection that never got that far.
        transferStarted_ = true;
        Status(StatusUploading);
        if (Events.WorkBegin)
            Events.WorkBegin(max);
    };
    auto work = [this](std::int64_t count) {
        if (Events.Work)
            Events.Work(count);
    };
    auto workEnd = [this] {
        Status(StatusClosed);
        if (Events.WorkEnd)
            Events.WorkEnd();
    };
    if (plain_) {
        TFtpEvents& e = plain_->Events;
        e.Connected = connected;
        e.Disconnected = disconnected;
        e.Sent = sent;
        e.Received = received;
        e.WorkBegin = workBegin;
        e.Work = work;
        e.WorkEnd = workEnd;
    } else {
        TSecureEvents& e = secure_->Events;
        e.Connected = connected;
        e.Disconnected = disconnected;
        e.Sent = sent;
        e.Received = received;
        // libcurl's own notes go into the log as they are.
        e.Info = [this](std::string_view text) {
            std::lock_guard lock(logMutex_);
            Log({FtpLogEntry(Now(), text)});
        };
        e.WorkBegin = workBegin;
        e.Work = work;
        e.WorkEnd = workEnd;
        e.AskTrust = [this](const TTrustQuestion& question) {
            // Without a Trust handler, or once an abort was asked, the answer is no, so an unknown
            // server is never accepted by default.
            return !abort_ && Trust && Trust->Trust(question);
        };
    }
}

TUpload::~TUpload() {
    if (plain_)
        WipeText(plain_->Settings.Password);
    if (secure_)
        WipeText(secure_->Settings.Password);
}

void TUpload::Log(const TFtpLog::TEntries& entries) {
    // Sent gives an empty list while a command line is unfinished; the handler is not called for
    // that.
    if (!entries.empty() && Events.Log)
        Events.Log(entries);
}

void TUpload::Status(const std::string& text) {
    if (Events.Status)
        Events.Status(text);
}

void TUpload::Run(const std::string& localPath) {
    // Reset for each run, while abort_ is not: an abort asked before Run still counts.
    transferStarted_ = false;
    // Copied at the start of the run, so a Timeout set after construction takes effect.
    if (plain_)
        plain_->Settings.Timeout = Timeout;
    else
        secure_->Settings.Timeout = Timeout;
    Status(StatusConnecting);
    try {
        if (plain_)
            RunPlain(localPath);
        else
            RunSecure(localPath);
    } catch (const EUploadError& e) {
        // The abort wins over the other two. A refused connection shows StatusFailed, while a
        // connection lost after WorkBegin shows StatusClosed.
        Status(e.End == TUploadEnd::Aborted ? StatusAborted
               : transferStarted_           ? StatusClosed
                                            : StatusFailed);
        if (e.End == TUploadEnd::Aborted) {
            std::lock_guard lock(logMutex_);
            // Built directly, past log_, so a pending command line stays pending.
            Log({FtpLogEntry(Now(), "アップロードを中止しました")});
        }
        throw;
    }
}

void TUpload::RunPlain(const std::string& localPath) {
    TFtpClient& client = *plain_;
    // Builds the exception and leaves the throwing to the caller. Once abort_ is set, it replaces
    // both the end and the message, since an error that follows an abort is most likely its
    // result.
    auto failed = [this](TUploadEnd end, const std::string& message) {
        return EUploadError(abort_ ? TUploadEnd::Aborted : end,
                            abort_ ? std::string(StatusAborted) : message);
    };
    // An abort asked before the connection was under way would otherwise find nothing to stop.
    if (abort_)
        throw failed(TUploadEnd::Aborted, StatusAborted);
    try {
        client.Connect();
    } catch (const EFtpReplyError& e) {
        // The reply code is examined just for Connect, where the login takes place; a reply error
        // from the later commands is not checked for a refused login.
        throw failed(IsLoginRefusal(e.Code()) ? TUploadEnd::LoginRefused : TUploadEnd::Network,
                     std::string("接続失敗: ") + e.what());
    } catch (const std::exception& e) {
        throw failed(TUploadEnd::Network, std::string("接続失敗: ") + e.what());
    }
    try {
        // The abort may have arrived from another thread while Connect was running.
        if (abort_)
            throw failed(TUploadEnd::Aborted, StatusAborted);
        client.ChangeDir(options_.TargetDir.str());
        client.Put(localPath, options_.TargetFile.str());
    } catch (const EUploadError&) {
        // Lets the abort thrown inside this try pass unchanged, before the general handler could
        // wrap it again.
        throw;
    } catch (const EFileError& e) {
        throw failed(TUploadEnd::LocalFile, e.what());
    } catch (const std::exception& e) {
        throw failed(TUploadEnd::Network, e.what());
    }
}

void TUpload::RunSecure(const std::string& localPath) {
    try {
        secure_->Upload(localPath, options_.TargetDir.str(), options_.TargetFile.str());
        // Fetched after the upload, because the trust question is answered while it runs.
        newlyTrusted_ = secure_->NewlyTrustedCertificate();
    } catch (const ETrustError& e) {
        // An abort makes AskTrust answer no, which can surface here as a trust error; it is then
        // reported as aborted, still with the server's text and fingerprint.
        throw EUploadError(abort_ ? TUploadEnd::Aborted : TUploadEnd::Untrusted, e.what(),
                           e.Server().Fingerprint);
    } catch (const ELoginError& e) {
        throw EUploadError(TUploadEnd::LoginRefused, e.what());
    } catch (const EFileError& e) {
        throw EUploadError(TUploadEnd::LocalFile, e.what());
    } catch (const std::exception& e) {
        // A certificate trusted before the transfer failed is still the user's choice.
        newlyTrusted_ = secure_->NewlyTrustedCertificate();
        throw EUploadError(abort_ ? TUploadEnd::Aborted : TUploadEnd::Network,
                           abort_ ? std::string(StatusAborted) : std::string(e.what()));
    }
}

void TUpload::Close() {
    // The secure client needs no closing step here, so for it this call does nothing.
    if (!plain_)
        return;
    try {
        // Abort comes first, to stop a command still under way before Quit. Errors are swallowed,
        // so Close does not throw.
        plain_->Abort();
        plain_->Quit();
    } catch (...) {
        // The connection is gone either way.
    }
}

void TUpload::Abort() {
    // Set before the client is stopped: the failure that the stop causes in Run's thread then
    // finds the flag and is reported as an abort, not as a network error.
    abort_ = true;
    if (plain_)
        plain_->AbortAndQuit();
    else
        secure_->Abort();
}
