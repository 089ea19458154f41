// The upload subcommand: the window's FTP dialogue, reported on standard error.
#include "app/CommandLine.h"

#include "feed/RssWriter.h"
#include "model/Passwords.h"
#include "model/Workspace.h"
#include "platform/FtpClient.h"
#include "platform/ScopeGuard.h"
#include "platform/SecretStore.h"
#include "platform/SecureUpload.h"
#include "ui/upload/FtpLog.h"

#include <cstdlib>
#include <unistd.h>

namespace {

// Progress for a person at a terminal, and the conversation when asked for; both on stderr.
class TUploadReport {
public:
    TUploadReport(std::FILE* err, bool verbose)
        : err_(err), verbose_(verbose), terminal_(::isatty(::fileno(err)) == 1) {}

    void Attach(TFtpClient& client) { AttachCommon(client.Events); }

    void Attach(TSecureUpload& upload) {
        AttachCommon(upload.Events);
        upload.Events.Info = [this](std::string_view text) { Log({FtpLogEntry(Now(), text)}); };
        // No one to ask here: a server that fails the checks stops the upload, and the window
        // is where the user can choose to trust it.
    }

    void Status(const std::string& text) {
        if (terminal_)
            Line(text);
    }

private:
    // Both clients report the same events under the same names; only the secure one has more.
    template <class TEvents> void AttachCommon(TEvents& events) {
        events.Connected = [this] { Log(log_.Connected(Now())); };
        events.Disconnected = [this] { Log(log_.Disconnected(Now())); };
        events.Sent = [this](std::string_view bytes) { Log(log_.Sent(bytes, Now())); };
        events.Received = [this](std::string_view bytes) { Log(log_.Received(bytes, Now())); };
        events.WorkBegin = [this](std::int64_t) { Status("アップロード中..."); };
        events.Work = [this](std::int64_t count) {
            if (terminal_) {
                Write("\r" + std::to_string(count) + " Byte完了");
                progressShown_ = true;
            }
        };
        events.WorkEnd = [this] { Status("接続終了"); };
    }

    void Log(const TFtpLog::TEntries& entries) {
        if (verbose_)
            for (const std::string& entry : entries)
                Line(entry);
    }
    void Line(const std::string& text) {
        if (progressShown_) {
            Write("\n");
            progressShown_ = false;
        }
        Write(text + "\n");
    }
    void Write(const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), err_);
        std::fflush(err_);
    }

    std::FILE* err_;
    bool verbose_;
    bool terminal_;
    bool progressShown_ = false;
    TFtpLog log_;
};

// Where the password of an upload comes from, for the message when it fails.
struct TPasswordSource {
    TSecretText password;
    const char* name = nullptr; // UTF-8
};

// The first line of standard input without its line end; the buffer it passed through is wiped.
void ReadPasswordLine(std::FILE* in, TSecretText& password) {
    std::string& line = password.value();
    for (int c; (c = std::fgetc(in)) != EOF && c != '\n';)
        line += static_cast<char>(c);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
}

// --password-stdin, else CORVANE_PASSWORD, else the project's own (store file or keyring).
void ChoosePassword(const TCliCall& call, const TRssProjectOptions& options,
                    TPasswordSource& source) {
    if (call.Has("--password-stdin")) {
        source.name = "標準入力";
        ReadPasswordLine(call.in, source.password);
        if (std::ferror(call.in))
            throw ECliFailure("標準入力からパスワードを読めません");
        return;
    }
    if (const char* value = std::getenv("CORVANE_PASSWORD")) {
        source.name = "環境変数 CORVANE_PASSWORD";
        source.password.value() = value;
        return;
    }
    if (options.FtpKeyringId.empty() || !options.FtpPassword.empty()) {
        source.name = "プロジェクトファイル";
        source.password.value() = options.FtpPassword.str();
        return;
    }
    source.name = "キーリング";
    try {
        ReadProjectPassword(options, source.password);
    } catch (const EPasswordUnavailable& e) {
        throw ECliFailure(std::string(e.what()) +
                          "。CORVANE_PASSWORD か --password-stdin でも渡せます");
    }
}

} // namespace

int RunUpload(TCliCall& call) {
    const auto timeout = TimeoutOption(call);
    RequireDataFolder(call.dataFolder);
    TWorkspace workspace(call.dataFolder);
    workspace.LoadWhole(TWorkspace::stActive);
    const TRssProject& project =
        *workspace.RssProjects().Items(ResolveProject(workspace.RssProjects(), call.args[0]));
    // Refused before anything is sent, rather than after the upload.
    if (project.Options.ExportOnUpload)
        workspace.CheckFeedTarget(project.Options.ExportTarget.str());

    // The window's temporary file, while no window can be writing it for an upload of its own;
    // with one running, a file of this process alone.
    const bool ownsFolder = workspace.Lock() == TFileLock::TState::Held;
    std::string tempFile = workspace.UploadTempFile();
    if (!ownsFolder && tempFile == workspace.FilePath(TWorkspace::UploadTempFileName))
        tempFile = workspace.FilePath("$temp." + std::to_string(::getpid()) + ".rdf");
    TScopeGuard removeTemp([&tempFile] { ::unlink(tempFile.c_str()); });
    WriteFeedFile(workspace, project, tempFile);

    TPasswordSource password;
    ChoosePassword(call, project.Options, password);
    // A refused login names where its password came from.
    auto failure = [&password](const std::string& utf8) {
        return ECliFailure(utf8 + "（パスワード: " + password.name + "）");
    };

    TUploadReport report(call.err, call.Has("--verbose"));
    const TRssProjectOptions& projectOptions = project.Options;
    if (projectOptions.FtpProtocol != TUploadProtocol::Ftp) {
        TSecureUpload upload;
        report.Attach(upload);
        TSecureSettings& s = upload.Settings;
        s.Protocol = projectOptions.FtpProtocol;
        s.Host = projectOptions.FtpHost.str();
        s.Port = projectOptions.FtpPort;
        s.User = projectOptions.FtpUser.str();
        s.Password = password.password.str();
        TScopeGuard wipe([&s] { WipeText(s.Password); });
        s.Passive = projectOptions.FtpPassive;
        s.TrustedCertificate = projectOptions.FtpTrustedCertificate.str();
        s.KeyFile = projectOptions.FtpKeyFile.str();
        if (timeout)
            s.Timeout = *timeout;
        report.Status("接続中...");
        try {
            upload.Upload(tempFile, projectOptions.FtpTargetDir.str(),
                          projectOptions.FtpTargetFile.str());
        } catch (const std::exception& e) {
            if (!upload.TransferStarted())
                report.Status("接続失敗");
            throw failure(e.what());
        }
        if (projectOptions.ExportOnUpload)
            WriteFeedFile(workspace, project, projectOptions.ExportTarget.str());
        return 0;
    }
    TFtpClient client;
    report.Attach(client);
    const TRssProjectOptions& options = project.Options;
    client.Settings.Host = options.FtpHost.str();
    client.Settings.User = options.FtpUser.str();
    client.Settings.Password = password.password.str();
    TScopeGuard wipe([&client] { WipeText(client.Settings.Password); });
    client.Settings.Passive = options.FtpPassive;
    client.Settings.Port = options.FtpPort;
    if (timeout)
        client.Settings.Timeout = *timeout;
    {
        // Sends the button's "ABOR" and "Quit" however the upload ended, as the window's OK does.
        TScopeGuard close([&client] {
            try {
                client.Abort();
                client.Quit();
            } catch (...) {
            }
        });
        report.Status("接続中...");
        try {
            client.Connect();
        } catch (const std::exception& e) {
            report.Status("接続失敗");
            throw failure(std::string("接続失敗: ") + e.what());
        }
        client.ChangeDir(options.FtpTargetDir.str());
        client.Put(tempFile, options.FtpTargetFile.str());
    }
    if (options.ExportOnUpload)
        WriteFeedFile(workspace, project, options.ExportTarget.str());
    return 0;
}
