// The upload command: the window's upload, reported on standard error.
#include "app/CommandLine.h"

#include "model/Passwords.h"
#include "model/Workspace.h"
#include "platform/SecretStore.h"
#include "platform/ServerCertificate.h"
#include "publish/Jobs.h"
#include "text/UnicodeText.h"

#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace {

// Progress for a person at a terminal, and the conversation when asked for; both on stderr.
class TUploadReport {
public:
    TUploadReport(std::FILE* err, bool verbose, bool quiet)
        : err_(err), verbose_(verbose), terminal_(!quiet && ::isatty(::fileno(err)) == 1) {}

    void Attach(TUpload& upload) {
        TUploadEvents& e = upload.Events;
        e.Log = [this](const TFtpLog::TEntries& entries) {
            if (verbose_)
                for (const std::string& entry : entries)
                    Line(entry);
        };
        e.Status = [this](const std::string& text) {
            if (terminal_)
                Line(text);
        };
        e.Work = [this](std::int64_t count) {
            if (terminal_) {
                Write("\r" + std::to_string(count) + " Byte完了");
                progressShown_ = true;
            }
        };
    }

private:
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
};

// The command line asks no one: a server that fails the checks is trusted only when the
// fingerprint it presents is the one --trust names.
class TNamedTrust : public TTrustPolicy {
public:
    explicit TNamedTrust(const std::string* fingerprint) : fingerprint_(fingerprint) {}
    bool Trust(const TTrustQuestion& question) override {
        return fingerprint_ && SameText(question.Fingerprint, *fingerprint_);
    }

private:
    const std::string* fingerprint_;
};

// Where the password of an upload comes from, for the message when it fails.
struct TPasswordSource {
    TSecretText password;
    const char* name = nullptr; // UTF-8
};

// --password-stdin, else CORVANE_PASSWORD, else the project's own (store file or keyring).
void ChoosePassword(const TCliCall& call, const TRssProjectOptions& options,
                    TPasswordSource& source) {
    if (GivenPassword(call, source.password.value(), source.name))
        return;
    if (options.Ftp.KeyringId.empty() || !options.Ftp.Password.empty()) {
        source.name = "プロジェクトファイル";
        source.password.value() = options.Ftp.Password.str();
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

// The command that trusts what a server presented, as the user can paste it.
std::string AcceptCommand(const TCliCall& call, const std::string& fingerprint) {
    std::string project = call.args[0];
    if (project.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                  "._-") != std::string::npos) {
        std::string quoted = "'";
        for (const char c : project)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        project = quoted + "'";
    }
    return "corvane trust " + project + " --accept " + fingerprint;
}

// Lines of what a server presents, for a person and for grep.
void WriteIdentity(TCliCall& call, const TServerIdentity& server) {
    const bool certificate = server.Kind == TServerIdentity::Certificate;
    std::string text = std::string("種類\t") + (certificate ? "証明書" : "ホスト鍵") + "\n";
    text += "ホスト\t" + TsvField(server.HostName) + "\n";
    text += std::string(certificate ? "主体" : "鍵の種類") + "\t" + TsvField(server.Subject) + "\n";
    text += "フィンガープリント\t" + server.Fingerprint + "\n";
    if (!server.PreviousFingerprint.empty())
        text += "以前のフィンガープリント\t" + server.PreviousFingerprint + "\n";
    text += std::string("状態\t") + (server.Trusted ? "信頼済み" : "信頼されていません") + "\n";
    if (!server.Trusted) {
        size_t start = 0;
        while (start < server.ReasonText.size()) {
            size_t end = server.ReasonText.find('\n', start);
            if (end == std::string::npos)
                end = server.ReasonText.size();
            if (end > start)
                text += "理由\t" + TsvField(server.ReasonText.substr(start, end - start)) + "\n";
            start = end + 1;
        }
    }
    WriteOut(call, text);
}

} // namespace

int RunTrust(TCliCall& call) {
    const auto timeout = TimeoutOption(call);
    const std::string* accept = call.Value("--accept");
    TFtpOptions ftp;
    {
        const auto workspace = OpenForReading(call, TWorkspace::stActive);
        ftp = workspace->RssProjects()
                  .Items(ResolveProject(workspace->RssProjects(), call.args[0]))
                  ->Options.Ftp;
        ftp.Password.wipe();
    }
    TServerIdentity server;
    try {
        server = ProbeProjectServer(ftp, timeout.value_or(std::chrono::milliseconds(120000)));
    } catch (const std::invalid_argument& e) {
        throw ECliFailure(e.what());
    }
    if (!accept) {
        WriteIdentity(call, server);
        if (!server.Trusted && !call.quiet)
            PrintNotice(call.err, "信頼するには: " + AcceptCommand(call, server.Fingerprint));
        return server.Trusted ? ExitDone : ExitUntrusted;
    }

    if (ftp.Protocol == TUploadProtocol::Sftp) {
        AcceptHostKey(SecureUploadSettings(ftp, std::string()), *accept);
    } else {
        if (!SameFingerprint(*accept, server.Fingerprint))
            throw ECliFailure("サーバーが示す証明書のフィンガープリントは " + server.Fingerprint +
                                  " で、指定のものと違います",
                              ExitUntrusted);
        // Kept with the project, as the window keeps the certificate its user trusts.
        const auto workspace = OpenForWriting(call);
        TRssProject& project =
            *workspace->RssProjects().Items(ResolveProject(workspace->RssProjects(), call.args[0]));
        project.Options.Ftp.TrustedCertificate = server.Fingerprint;
        SaveWorkspace(*workspace, nullptr, false);
    }
    if (!call.quiet)
        WriteOut(call, "信頼しました: " + server.HostName + " " + *accept + "\n");
    return ExitDone;
}

int RunUpload(TCliCall& call) {
    const auto timeout = TimeoutOption(call);
    RequireDataFolder(call.dataFolder);
    // No lock: the store is read whole, and nothing of the data folder is written, so a window
    // and the saving commands may start while the upload waits on a slow server.
    TWorkspace workspace(call.dataFolder);
    workspace.LoadWhole(TWorkspace::stActive);
    const TRssProject& project =
        *workspace.RssProjects().Items(ResolveProject(workspace.RssProjects(), call.args[0]));

    TPasswordSource password;
    ChoosePassword(call, project.Options, password);
    TFeedUpload upload(workspace, project, password.password.str(), false);
    TUploadReport report(call.err, call.verbose, call.quiet);
    report.Attach(upload.Transfer());
    TNamedTrust trust(call.Value("--trust"));
    upload.Transfer().Trust = &trust;
    if (timeout)
        upload.Transfer().Timeout = *timeout;
    try {
        upload.Run();
        upload.Transfer().Close();
    } catch (const EUploadError& e) {
        upload.Transfer().Close();
        // A refused login names where its password came from.
        if (e.End == TUploadEnd::LoginRefused)
            throw EUploadError(e.End,
                               std::string(e.what()) + "（パスワード: " + password.name + "）");
        if (e.End == TUploadEnd::Untrusted && !e.Fingerprint.empty())
            throw EUploadError(e.End, std::string(e.what()) +
                                          " 信頼するには: " + AcceptCommand(call, e.Fingerprint));
        throw;
    }
    TFeedUpload::ExportAfterUpload(workspace, &project);
    return 0;
}
