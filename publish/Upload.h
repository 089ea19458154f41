// The transfer of an upload, the same for the window and the command line: the plain FTP
// dialogue through our own client, FTPS and SFTP through libcurl, with the log of the control
// connection, the progress, an abort from any thread, and a trust policy given by the caller.
#pragma once

#include "model/RssObj.h"
#include "platform/Errors.h"
#include "platform/FtpClient.h"
#include "platform/SecureUpload.h"
#include "publish/FtpLog.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

// Who decides whether a server that failed the checks may be trusted after all.
class TTrustPolicy {
public:
    virtual ~TTrustPolicy() = default;
    // On the upload's thread, which waits for the answer. True trusts the server and goes on.
    virtual bool Trust(const TTrustQuestion& question) = 0;
};

// How an upload ended, for a script's exit code and for what a face shows.
enum class TUploadEnd {
    Done,
    Untrusted,    // the server failed the checks and was not trusted
    LoginRefused, // the server (or the key, the agent) refused the login
    Network,      // the connection or the server failed
    Aborted,      // the user asked to stop
    LocalFile,    // the feed to send could not be read
};

// An upload that failed; what() is the message to show (UTF-8).
class EUploadError : public ENetworkError {
public:
    EUploadError(TUploadEnd end, const std::string& message, std::string fingerprint = {})
        : ENetworkError(message), End(end), Fingerprint(std::move(fingerprint)) {}
    TUploadEnd End;
    // Untrusted: what the server presented, for the face to name what would accept it.
    std::string Fingerprint;
};

// What a face sees of an upload while it runs. Each comes on the upload's thread; none may call
// back into the upload.
struct TUploadEvents {
    // Finished log entries, masked: "<date> <time>: Sent: ..." (see FtpLog.h).
    std::function<void(const TFtpLog::TEntries&)> Log;
    // The status line: "接続中...", "アップロード中...", "接続終了", "接続失敗", "中止しました".
    std::function<void(const std::string&)> Status;
    std::function<void(std::int64_t)> WorkBegin; // the bytes to send
    std::function<void(std::int64_t)> Work;      // the bytes sent so far
    std::function<void()> WorkEnd;
};

class TUpload {
public:
    // password: the one to log in with (the store's, the keyring's, or given), kept until the
    // upload goes and wiped then.
    TUpload(const TFtpOptions& options, std::string password);
    ~TUpload();
    TUpload(const TUpload&) = delete;
    TUpload& operator=(const TUpload&) = delete;

    TUploadEvents Events;
    // Null: a server that fails the checks stops the upload.
    TTrustPolicy* Trust = nullptr;
    // How long the server may stay silent; zero for no limit.
    std::chrono::milliseconds Timeout{120000};

    // On the calling thread: connects, logs in, changes to the target folder and stores the
    // local file under the project's file name. Throws EUploadError. The plain FTP dialogue's
    // connection stays open until Close, as the window's OK closes it.
    void Run(const std::string& localPath);
    // Sends "ABOR" and "Quit" on a plain FTP connection still open; nothing for the others.
    void Close();
    // From any thread: the running upload stops within moments, also while a trust question
    // waits (which then counts as no); Run throws EUploadError with TUploadEnd::Aborted.
    void Abort();
    bool Aborted() const { return abort_; }

    // FTPS: the fingerprint of the certificate trusted during the upload, for the project to
    // keep; empty when there was no such choice.
    const std::string& NewlyTrustedCertificate() const { return newlyTrusted_; }
    // Whether the transfer itself began (the status "接続失敗" belongs to the steps before).
    bool TransferStarted() const { return transferStarted_; }

private:
    void RunPlain(const std::string& localPath);
    void RunSecure(const std::string& localPath);
    void Log(const TFtpLog::TEntries& entries);
    void Status(const std::string& text);

    TFtpOptions options_;
    std::unique_ptr<TFtpClient> plain_;
    std::unique_ptr<TSecureUpload> secure_;
    std::mutex logMutex_; // the log's pending command line is fed from the client's reports
    TFtpLog log_;
    std::atomic<bool> abort_{false};
    std::string newlyTrusted_;
    bool transferStarted_ = false;
};

// Client settings of a project's FTP options, the one place that knows which field goes where.
TFtpSettings FtpClientSettings(const TFtpOptions& options, const std::string& password);
TSecureSettings SecureUploadSettings(const TFtpOptions& options, const std::string& password);

// What a project's FTPS or SFTP server presents, looked at without logging in (no password is
// sent). Throws ENetworkError when the server cannot be reached, std::invalid_argument for a
// plain FTP project, which has nothing to check.
TServerIdentity ProbeProjectServer(const TFtpOptions& options, std::chrono::milliseconds timeout);
