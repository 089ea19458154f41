// The upload command: the window's upload, reported on standard error.
#include "app/CommandLine.h"

#include "model/Passwords.h"
#include "model/Workspace.h"
#include "platform/SecretStore.h"
#include "publish/Jobs.h"
#include "text/UnicodeText.h"

#include <cstdlib>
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

} // namespace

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
        throw;
    }
    TFeedUpload::ExportAfterUpload(workspace, &project);
    return 0;
}
