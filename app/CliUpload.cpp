// The upload subcommand: the window's FTP dialogue, reported on standard error.
#include "app/CommandLine.h"

#include "feed/RssWriter.h"
#include "model/Workspace.h"
#include "platform/FtpClient.h"
#include "platform/ScopeGuard.h"
#include "platform/SecureUpload.h"
#include "ui/upload/FtpLog.h"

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
    const std::string tempFile =
        ownsFolder ? workspace.UploadTempFile()
                   : workspace.FilePath("$temp." + std::to_string(::getpid()) + ".rdf");
    TScopeGuard removeTemp([&tempFile] { ::unlink(tempFile.c_str()); });
    WriteFeedFile(workspace, project, tempFile);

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
        s.Password = projectOptions.FtpPassword.str();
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
            throw ECliFailure(e.what());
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
    client.Settings.Password = options.FtpPassword.str();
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
            throw ECliFailure(std::string("接続失敗: ") + e.what());
        }
        client.ChangeDir(options.FtpTargetDir.str());
        client.Put(tempFile, options.FtpTargetFile.str());
    }
    if (options.ExportOnUpload)
        WriteFeedFile(workspace, project, options.ExportTarget.str());
    return 0;
}
