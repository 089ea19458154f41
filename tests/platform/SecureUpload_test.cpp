// FTPS and SFTP uploads against real servers on 127.0.0.1: pyftpdlib's TLS handler and sshd.
#include "platform/SecureUpload.h"

#include "platform/CurlFeatures.h"
#include "platform/IdleLimit.h"
#include "platform/UniqueFd.h"

#include "tests/support/ScriptedFtpServer.h"
#include "tests/support/SecureServers.h"
#include "tests/support/TempFolder.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <thread>

using namespace corvane_test;

namespace {

// Everything the upload reported, as one text, and every question it asked.
struct TRecorder {
    std::string log;
    std::vector<TTrustQuestion> questions;
    // Refuses by default, so a test that expects an upload despite a question has to set this
    // first.
    bool answer = false;
    // -1 means that no event came, which a reported 0 could not be told from.
    std::int64_t workMax = -1, lastWork = -1;

    // The handlers capture this, so the recorder has to stay alive and in place for as long as the
    // upload can run. Info gets a line end here, while sent and received text is logged as it
    // comes.
    void Attach(TSecureUpload& up) {
        up.Events.Sent = [this](std::string_view s) { log += "Sent: " + std::string(s); };
        up.Events.Received = [this](std::string_view s) { log += "Recv: " + std::string(s); };
        up.Events.Info = [this](std::string_view s) { log += "Info: " + std::string(s) + "\n"; };
        up.Events.WorkBegin = [this](std::int64_t m) { workMax = m; };
        up.Events.Work = [this](std::int64_t n) { lastWork = n; };
        up.Events.AskTrust = [this](const TTrustQuestion& q) {
            questions.push_back(q);
            return answer;
        };
    }
};

// Starts a 200 MB upload, aborts it from another thread once bytes flow, and checks that the
// upload ends within 100 ms of the abort.
void ExpectPromptAbort(TSecureUpload& up, const std::string& folder, const TempFolder& local) {
    // Large enough that the transfer should still be running when the abort arrives; if it
    // completed first, no ENetworkError would be thrown and the test would fail.
    const std::string file = local.Write("big.rdf", PatternBytes(200 * 1024 * 1024));
    std::atomic<bool> started{false};
    // Takes the place of any Work handler set before. The caller has to pass an upload that gets
    // through trust and login without help, because the aborting thread waits for the first report
    // above zero.
    up.Events.Work = [&](std::int64_t n) {
        if (n > 0)
            started = true;
    };
    std::chrono::steady_clock::time_point abortedAt;
    std::thread aborter([&] {
        while (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        abortedAt = std::chrono::steady_clock::now();
        up.Abort();
    });
    EXPECT_THROW(up.Upload(file, folder, "big.rdf"), ENetworkError);
    // Measured before the join, so the end of the other thread does not count towards the 100 ms.
    const auto took = std::chrono::steady_clock::now() - abortedAt;
    aborter.join();
    EXPECT_LT(took, std::chrono::milliseconds(100));
}

// The certificates are made once for the suite and shared, as the tests only read them. The
// server's home and the local folder are members and so are new for each test.
class FtpsUpload : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder has to exist before TestCertificates gets its path; the teardown deletes the
        // two in reverse order.
        certs_ = new TempFolder;
        ca_ = new TestCertificates(certs_->Path());
        good_ = ca_->SignedByCa("good", "IP:127.0.0.1");
        // Signed by the same authority as good_, so the host name is the one check that fails.
        wrongName_ = ca_->SignedByCa("wrongname", "DNS:elsewhere.example");
        self_ = ca_->SelfSigned("self");
        // A second self-signed certificate, for a server whose certificate has changed since it
        // was trusted.
        other_ = ca_->SelfSigned("other");
        // The two windows lie wholly before and wholly after the present, so each certificate
        // fails on its dates alone.
        expired_ = ca_->SignedByCaDuring("expired", -3, -1);
        future_ = ca_->SignedByCaDuring("future", 1, 3);
    }
    static void TearDownTestSuite() {
        delete ca_;
        delete certs_;
    }

    void Configure(TSecureUpload& up, const PyFtpsServer& server, bool passive) {
        up.Settings.Protocol = TUploadProtocol::Ftps;
        up.Settings.Host = "127.0.0.1";
        up.Settings.Port = server.Port();
        up.Settings.User = server.User();
        up.Settings.Password = server.Password();
        up.Settings.Passive = passive;
        // Makes the test's own authority count as a known one; without it good_ would fail like a
        // self-signed certificate.
        up.Settings.CaFile = ca_->CaFile();
        up.Settings.Timeout = std::chrono::seconds(20);
    }

    static TempFolder* certs_;
    static TestCertificates* ca_;
    static std::string good_, wrongName_, self_, other_, expired_, future_;
    TempFolder home_, local_;
};

TempFolder* FtpsUpload::certs_ = nullptr;
TestCertificates* FtpsUpload::ca_ = nullptr;
std::string FtpsUpload::good_, FtpsUpload::wrongName_, FtpsUpload::self_, FtpsUpload::other_,
    FtpsUpload::expired_, FtpsUpload::future_;

// Passive or active as the project says, where the libcurl loaded allows active mode: the feed
// arrives unchanged, and on the data port the first thing the server reads is a TLS handshake,
// never the feed.
TEST_F(FtpsUpload, TrustedServerTakesTheFileUnchangedPassiveOrActive) {
    const TSecureUploadLimits& limits = SecureUploadLimits();
    const std::string dataLog = local_.Path() + "/data.log";
    PyFtpsServer server(good_, home_.Path(), PyFtpsServer::Options{false, dataLog});
    ::mkdir((home_.Path() + "/pub").c_str(), 0755);
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        // The log is cleared so that each round reads what the server saw on its own data
        // connection, not the first round's lines.
        std::filesystem::remove(dataLog);
        // CR LF and lone CR included: the transfer is binary, the feed arrives as written.
        const std::string bytes = PatternBytes(8 * 1024 * 1024 + 5, passive) + "\r\n\r";
        const std::string file = local_.Write("feed.rdf", bytes);
        TSecureUpload up;
        Configure(up, server, passive);
        TRecorder rec;
        rec.Attach(up);
        const std::string name = passive ? "p.rdf" : "a.rdf";
        try {
            up.Upload(file, "pub", name);
        } catch (const std::exception& e) {
            FAIL() << e.what() << "\n" << rec.log;
        }
        const std::string got = ReadWhenComplete(home_.Path() + "/pub/" + name, bytes.size());
        // Compared with == inside EXPECT_TRUE so that a failure prints two sizes and not 8 MB of
        // pattern.
        EXPECT_TRUE(got == bytes) << got.size() << " bytes of " << bytes.size();
        EXPECT_TRUE(rec.questions.empty());
        // Stays empty when the certificate passes the checks: there is nothing new for the caller
        // to store.
        EXPECT_TRUE(up.NewlyTrustedCertificate().empty());
        // Both the announced total and the last progress report must equal the file's size,
        // 8388616 bytes here (8 MiB, 5 more and the 3 appended).
        EXPECT_EQ(rec.workMax, static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(rec.lastWork, static_cast<std::int64_t>(bytes.size()));
        EXPECT_NE(rec.log.find("AUTH TLS"), std::string::npos);
        EXPECT_NE(rec.log.find("Sent: PROT P"), std::string::npos);
        // With a libcurl that can't do active FTPS, a request for active mode falls back to
        // passive: passive = false and ActiveFtps = false give active = false, and EPSV is
        // expected in both rounds.
        const bool active = !passive && limits.ActiveFtps;
        EXPECT_EQ(rec.log.find("Sent: EPSV") != std::string::npos, !active) << rec.log;
        // Either command means active mode, so the test accepts the one that was used.
        EXPECT_EQ(rec.log.find("Sent: EPRT") != std::string::npos ||
                      rec.log.find("Sent: PORT") != std::string::npos,
                  active)
            << rec.log;
        const std::string version = limits.Tls13 ? "1.3" : "1.2";
        EXPECT_NE(rec.log.find("SSL connection using TLS" + version), std::string::npos) << rec.log;
        // 16 03: a TLS handshake record. The feed's pattern would show here had it gone plain.
        EXPECT_EQ(ReadWhole(dataLog).substr(0, 10), "first 1603") << ReadWhole(dataLog);
        // The first bytes show that TLS was started on the data port; this line shows that the
        // handshake was completed there, and at the same version as on the control connection.
        EXPECT_NE(ReadWhole(dataLog).find("\ntls TLSv" + version + "\n"), std::string::npos)
            << ReadWhole(dataLog);
        // The command must be visible but masked, and the check after it looks for the password in
        // all of the recorded text, not just in this line.
        EXPECT_NE(rec.log.find("Sent: PASS *****\r\n"), std::string::npos) << rec.log;
        EXPECT_EQ(rec.log.find(server.Password()), std::string::npos);
    }
}

// A server that takes TLS 1.3 only: ten uploads of 8 MB each arrive whole (an older libcurl lost
// the end of the feed under 1.3 while the server still answered 226).
TEST_F(FtpsUpload, Tls13OnlyServerTakesEveryCopyWhole) {
    // With the cap at TLS 1.2 no connection to this server could be made, so the test is skipped
    // and gives the reason.
    if (!SecureUploadLimits().Tls13)
        GTEST_SKIP() << SecureUploadLimits().Reason;
    PyFtpsServer server(good_, home_.Path(), PyFtpsServer::Options{true, ""});
    const std::string bytes = PatternBytes(8 * 1024 * 1024, 7);
    const std::string file = local_.Write("feed.rdf", bytes);
    for (int i = 0; i < 10; ++i) {
        // Even copies go passive and odd ones active, five of each, so both ways of opening the
        // data connection are covered.
        const bool passive = i % 2 == 0;
        TSecureUpload up;
        Configure(up, server, passive);
        TRecorder rec;
        rec.Attach(up);
        const std::string name = "copy" + std::to_string(i) + ".rdf";
        try {
            up.Upload(file, "", name);
        } catch (const std::exception& e) {
            FAIL() << name << ": " << e.what() << "\n" << rec.log;
        }
        EXPECT_NE(rec.log.find("SSL connection using TLS1.3"), std::string::npos) << rec.log;
        const std::string got = ReadWhenComplete(home_.Path() + "/" + name, bytes.size());
        EXPECT_TRUE(got == bytes) << name << ": " << got.size() << " bytes of " << bytes.size();
    }
}

// A certificate that fails the checks: nothing of the login goes out until the user trusts it,
// and then exactly that certificate is trusted.
TEST_F(FtpsUpload, FailedCertificateAsksBeforeAnyLogin) {
    struct Case {
        std::string cert;
        std::string reason; // part of the reasons shown
    };
    // The first certificate has a good signature but the wrong name, so its reason must mention
    // the host; the second lacks a known authority, so its reason must speak of that.
    for (const Case& c : {Case{wrongName_, "127.0.0.1"}, Case{self_, "認証"}}) {
        SCOPED_TRACE(c.cert);
        PyFtpsServer server(c.cert, home_.Path());
        const std::string file = local_.Write("feed.rdf", "<rdf/>\n");
        // The refusal comes first and uses its own TSecureUpload, so the round that trusts starts
        // without any answer given before.
        for (const bool trust : {false, true}) {
            TSecureUpload up;
            Configure(up, server, true);
            TRecorder rec;
            rec.answer = trust;
            rec.Attach(up);
            if (!trust) {
                // A "no" from AskTrust ends the upload as ETrustError. The checks below make sure
                // that neither the user name nor the password had been sent and that no file was
                // left on the server.
                EXPECT_THROW(up.Upload(file, "", "no.rdf"), ETrustError);
                EXPECT_EQ(rec.log.find("Sent: USER"), std::string::npos) << rec.log;
                EXPECT_EQ(rec.log.find("Sent: PASS"), std::string::npos);
                EXPECT_FALSE(std::filesystem::exists(home_.Path() + "/no.rdf"));
            } else {
                up.Upload(file, "", "yes.rdf");
                EXPECT_EQ(ReadWhenComplete(home_.Path() + "/yes.rdf", 7), "<rdf/>\n");
                // This is how the caller learns what to store, so that the next upload can go on
                // without a question.
                EXPECT_EQ(up.NewlyTrustedCertificate(), TestCertificates::Fingerprint(c.cert));
            }
            // ASSERT and not EXPECT, because the next line reads the first element.
            ASSERT_EQ(rec.questions.size(), 1u);
            const TTrustQuestion& q = rec.questions[0];
            EXPECT_EQ(q.Kind, TTrustQuestion::Certificate);
            EXPECT_EQ(q.Fingerprint, TestCertificates::Fingerprint(c.cert));
            // No certificate was stored for the project, so there is none that this one could
            // replace.
            EXPECT_FALSE(q.ReplacesTrusted);
            EXPECT_NE(q.ReasonText.find(c.reason), std::string::npos) << q.ReasonText;
        }
    }
}

// The trusted certificate goes on without a question; the same host with another certificate
// stops again, before the login, and says that it replaced one.
TEST_F(FtpsUpload, StoredFingerprintTrustsThatCertificateOnly) {
    const std::string file = local_.Write("feed.rdf", "feed");
    for (const bool same : {true, false}) {
        SCOPED_TRACE(same ? "trusted certificate" : "another certificate");
        PyFtpsServer server(same ? self_ : other_, home_.Path());
        TSecureUpload up;
        // The last argument is the mode: the round with the trusted certificate asks for active,
        // the round with the other one for passive.
        Configure(up, server, !same);
        up.Settings.TrustedCertificate = TestCertificates::Fingerprint(self_);
        TRecorder rec;
        rec.Attach(up);
        if (same) {
            up.Upload(file, "", "kept.rdf");
            EXPECT_TRUE(rec.questions.empty());
            EXPECT_EQ(ReadWhenComplete(home_.Path() + "/kept.rdf", 4), "feed");
            continue;
        }
        // The recorder's answer is still false, so the question about the new certificate is
        // refused.
        EXPECT_THROW(up.Upload(file, "", "changed.rdf"), ETrustError);
        ASSERT_EQ(rec.questions.size(), 1u);
        EXPECT_TRUE(rec.questions[0].ReplacesTrusted);
        EXPECT_EQ(rec.questions[0].Fingerprint, TestCertificates::Fingerprint(other_));
        EXPECT_EQ(rec.log.find("Sent: USER"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(home_.Path() + "/changed.rdf"));
    }
}

// Each way a certificate fails: the probe, which logs in to nothing, and the refusal of an upload
// name the same certificate and the same reasons, and nothing of the login goes out.
TEST_F(FtpsUpload, ProbeAndRefusalNameTheSameReasons) {
    using R = TTrustReason;
    struct Case {
        const char* name;
        std::string cert;
        std::string trusted; // the project's TrustedCertificate
        // Empty means that the server is accepted, and the loop then expects a plain upload in
        // place of a refusal.
        std::vector<TTrustReason> reasons;
        std::string text; // part of the refusal's text
    };
    const std::string selfPrint = TestCertificates::Fingerprint(self_);
    // A stored fingerprint outweighs a failed check: self_ has no reasons once its own print is
    // stored. When the stored print is another one, the change is added to the reasons that the
    // certificate has by itself, so the last case lists two.
    const Case cases[] = {
        {"signed by the authority", good_, "", {}, ""},
        {"self-signed", self_, "", {R::UnknownAuthority}, "信頼された認証局の署名がありません"},
        {"wrong host name",
         wrongName_,
         "",
         {R::WrongHostName},
         "ホスト名 127.0.0.1 と一致しません"},
        {"expired", expired_, "", {R::Expired}, "有効期限が切れています"},
        {"not yet valid", future_, "", {R::NotYetValid}, "まだ有効になっていません"},
        {"trusted for the project", self_, selfPrint, {}, ""},
        {"changed since trusted",
         other_,
         selfPrint,
         {R::UnknownAuthority, R::ChangedSinceTrusted},
         "信頼していた証明書 (SHA-256: " + selfPrint + ") から変わっています"},
    };
    const std::string file = local_.Write("feed.rdf", "feed");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PyFtpsServer server(c.cert, home_.Path());
        TSecureUpload up;
        Configure(up, server, true);
        up.Settings.TrustedCertificate = c.trusted;
        // The probe gets the very settings that the upload uses below; only so can the two results
        // be compared.
        const TServerIdentity probed = ProbeServerIdentity(up.Settings);
        EXPECT_EQ(probed.Kind, TServerIdentity::Certificate);
        EXPECT_EQ(probed.Fingerprint, TestCertificates::Fingerprint(c.cert));
        EXPECT_EQ(probed.HostName, "127.0.0.1");
        EXPECT_EQ(probed.Trusted, c.reasons.empty());
        EXPECT_EQ(probed.Reasons, c.reasons);
        // Empty in two cases: nothing was stored (c.trusted is itself empty), or the stored print
        // is the one shown. Otherwise it is the stored print, which lets a message name the old
        // certificate beside the new one.
        EXPECT_EQ(probed.PreviousFingerprint, c.trusted == probed.Fingerprint ? "" : c.trusted);

        TRecorder rec;
        rec.Attach(up);
        if (c.reasons.empty()) {
            EXPECT_NO_THROW(up.Upload(file, "", "feed.rdf")) << rec.log;
            EXPECT_TRUE(rec.questions.empty());
            continue;
        }
        try {
            // The recorder refuses, so a normal return is an error. ADD_FAILURE lets the remaining
            // cases run, where FAIL would leave the test.
            up.Upload(file, "", "feed.rdf");
            ADD_FAILURE() << "uploaded";
        } catch (const ETrustError& e) {
            // The exception carries the server's identity, so a caller can show it and offer to
            // trust it without probing again.
            EXPECT_EQ(e.Server().Fingerprint, probed.Fingerprint);
            EXPECT_EQ(e.Server().Reasons, c.reasons);
            EXPECT_EQ(e.Server().PreviousFingerprint, probed.PreviousFingerprint);
            const std::string what = e.what();
            EXPECT_NE(what.find(probed.Fingerprint), std::string::npos) << what;
            EXPECT_NE(what.find(c.text), std::string::npos) << what;
        }
        ASSERT_EQ(rec.questions.size(), 1u);
        EXPECT_EQ(rec.questions[0].Reasons, c.reasons);
        EXPECT_EQ(rec.log.find("Sent: USER"), std::string::npos) << rec.log;
    }
}

TEST_F(FtpsUpload, WrongPasswordIsALoginError) {
    PyFtpsServer server(good_, home_.Path());
    TSecureUpload up;
    Configure(up, server, true);
    // Built from the right password, so it can't match by chance. The certificate is good, which
    // leaves the login as the step that fails, and it must be told apart from a trust error.
    up.Settings.Password = "not-" + server.Password();
    EXPECT_THROW(up.Upload(local_.Write("feed.rdf", "feed"), "", "feed.rdf"), ELoginError);
}

TEST_F(FtpsUpload, AbortStopsTheTransferPromptly) {
    PyFtpsServer server(good_, home_.Path());
    TSecureUpload up;
    Configure(up, server, true);
    ExpectPromptAbort(up, "", local_);
}

// A server that takes the connection and then says nothing: the idle limit ends the upload near
// the limit, below a second as above, for FTPS and SFTP alike (SFTP sends its own greeting
// first); zero waits until an abort.
TEST(SecureUploadIdle, SilentServerEndsTheUploadNearTheLimit) {
    TempFolder local;
    const std::string file = local.Write("feed.rdf", "feed");
    std::uint16_t port = 0;
    // The socket listens but nothing accepts from it. The kernel still completes the connection,
    // so the client gets through to the server and then waits for a greeting that doesn't come.
    const UniqueFd silent(ListenOnLoopback(port));
    const auto limit = std::chrono::milliseconds(400);
    for (const TUploadProtocol protocol : {TUploadProtocol::Ftps, TUploadProtocol::Sftp}) {
        SCOPED_TRACE(ProtocolName(protocol));
        TSecureUpload up;
        up.Settings.Protocol = protocol;
        up.Settings.Host = "127.0.0.1";
        up.Settings.Port = port;
        up.Settings.User = "alice";
        up.Settings.Password = "secret";
        up.Settings.KnownHostsFile = local.Path() + "/known_hosts";
        up.Settings.Timeout = limit;
        const auto start = std::chrono::steady_clock::now();
        try {
            up.Upload(file, "", "feed.rdf");
            ADD_FAILURE() << "no error";
        } catch (const ENetworkError& e) {
            // Both protocols must give the same text, built from the limit, whichever library was
            // waiting.
            EXPECT_EQ(e.what(), IdleLimitMessage(limit));
        }
        const auto took = std::chrono::steady_clock::now() - start;
        // With the limit of 400 ms the upload has to end between 400 and 1400 ms: not before the
        // limit, and at most a second after it.
        EXPECT_GE(took, limit);
        EXPECT_LT(took, limit + std::chrono::milliseconds(1000));

        // The same object is used again, so this also shows that an upload which ran into the
        // limit leaves it fit for another.
        up.Settings.Timeout = std::chrono::milliseconds(0);
        std::atomic<bool> ended{false};
        std::string error;
        std::thread waiter([&] {
            try {
                up.Upload(file, "", "feed.rdf");
            } catch (const ENetworkError& e) {
                error = e.what();
            }
            // Set after error, so the message printed when the upload ended too early reads a
            // finished string.
            ended = true;
        });
        // Longer than the 1400 ms allowed above, so a limit still in force would have ended the
        // upload by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_FALSE(ended) << error;
        up.Abort();
        // The join comes before the check of error, which the other thread writes when the abort
        // takes effect.
        waiter.join();
        EXPECT_EQ(error, "アップロードを中止しました");
    }
}

// Active mode and TLS 1.3 come with libcurl 8.9; an older one keeps FTPS passive and at TLS 1.2
// and says why, naming its version.
TEST(SecureUploadText, LibcurlBefore89IsCappedAndSaysWhy) {
    // libcurl packs its version into one number with a byte for each part: 0x080E01 is 8, 14, 1.
    // The cases 8.8.0 and 8.9.0 lie on the two sides of the change.
    const struct {
        unsigned number;
        const char* text;
        bool uncapped;
    } cases[] = {
        {0x075800, "7.88.1", false},
        {0x080800, "8.8.0", false},
        {0x080900, "8.9.0", true},
        {0x080E01, "8.14.1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const TSecureUploadLimits limits = SecureUploadLimitsFor(c.number, c.text);
        EXPECT_EQ(limits.ActiveFtps, c.uncapped);
        EXPECT_EQ(limits.Tls13, c.uncapped);
        // A reason is given exactly when something is held back, so callers can show the text
        // whenever it isn't empty.
        if (c.uncapped) {
            EXPECT_EQ(limits.Reason, "");
        } else {
            EXPECT_NE(limits.Reason.find(std::string("libcurl ") + c.text), std::string::npos);
            EXPECT_NE(limits.Reason.find("8.9"), std::string::npos) << limits.Reason;
        }
    }
}

TEST(SecureUploadText, PasswordCommandIsMaskedInAnyCase) {
    EXPECT_EQ(MaskSentLine("PASS hunter2\r\n"), "PASS *****\r\n");
    // The command keeps its own letter case, and an empty password gets the same stars, so the log
    // doesn't tell that it was empty.
    EXPECT_EQ(MaskSentLine("pass \r\n"), "pass *****\r\n");
    EXPECT_EQ(MaskSentLine("PASV\r\n"), "PASV\r\n");
    // Only the command word counts: "pass" as an argument stays readable, and so does PASV, which
    // merely starts alike.
    EXPECT_EQ(MaskSentLine("USER pass\r\n"), "USER pass\r\n");
}

TEST(SecureUploadText, ProtocolNames) {
    EXPECT_EQ(ProtocolFromName("SFTP"), TUploadProtocol::Sftp);
    EXPECT_EQ(ProtocolFromName("ftps"), TUploadProtocol::Ftps);
    EXPECT_EQ(ProtocolFromName("ftp"), TUploadProtocol::Ftp);
    EXPECT_FALSE(ProtocolFromName("scp"));
    EXPECT_EQ(DefaultPortOf(TUploadProtocol::Sftp), 22);
    // The same port as plain FTP, because TLS is started by AUTH TLS on the normal control
    // connection.
    EXPECT_EQ(DefaultPortOf(TUploadProtocol::Ftps), 21);
}

// One sshd serves the suite, while known_hosts lies in a local folder that is new for each test.
// What one test accepts as a host key is therefore unknown to the next.
class SftpUpload : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        keys_ = new TempFolder;
        server_ = new SshServer(keys_->Path());
    }
    static void TearDownTestSuite() {
        delete server_;
        delete keys_;
    }
    // Names a known_hosts file without creating it or its folder. A test that doesn't call
    // KnowHost first meets the server as an unknown one.
    void Configure(TSecureUpload& up) {
        up.Settings.Protocol = TUploadProtocol::Sftp;
        up.Settings.Host = "127.0.0.1";
        up.Settings.Port = server_->Port();
        up.Settings.User = "root";
        up.Settings.KeyFile = server_->UserKey();
        up.Settings.KnownHostsFile = local_.Path() + "/ssh/known_hosts";
        up.Settings.Timeout = std::chrono::seconds(20);
    }
    // Replaces the whole file, so line must hold all that the test wants known.
    void KnowHost(const std::string& line) {
        ::mkdir((local_.Path() + "/ssh").c_str(), 0700);
        local_.Write("ssh/known_hosts", line);
    }

    static TempFolder* keys_;
    static SshServer* server_;
    TempFolder local_, remote_;
};

TempFolder* SftpUpload::keys_ = nullptr;
SshServer* SftpUpload::server_ = nullptr;

TEST_F(SftpUpload, UnknownHostKeyIsAskedAboutThenRemembered) {
    const std::string bytes = PatternBytes(2 * 1024 * 1024 + 3) + "\r\n";
    const std::string file = local_.Write("feed.rdf", bytes);
    {
        TSecureUpload up;
        Configure(up);
        TRecorder rec;
        rec.Attach(up);
        // The recorder refuses here. The next block must be asked again, which shows that a
        // refused key was not remembered.
        EXPECT_THROW(up.Upload(file, remote_.Path(), "refused.rdf"), ETrustError);
        ASSERT_EQ(rec.questions.size(), 1u);
        EXPECT_EQ(rec.questions[0].Kind, TTrustQuestion::HostKey);
        EXPECT_EQ(rec.questions[0].Fingerprint, server_->HostKeyFingerprint());
        EXPECT_FALSE(std::filesystem::exists(remote_.Path() + "/refused.rdf"));
    }
    {
        TSecureUpload up;
        Configure(up);
        TRecorder rec;
        rec.answer = true;
        rec.Attach(up);
        up.Upload(file, remote_.Path(), "feed.rdf");
        // One question although the same server was refused just before; from here on the accepted
        // key is in the file.
        EXPECT_EQ(rec.questions.size(), 1u);
        EXPECT_EQ(ReadWhole(remote_.Path() + "/feed.rdf"), bytes);
        // The last report must reach the full size, so progress doesn't stop at the last full
        // buffer.
        EXPECT_EQ(rec.lastWork, static_cast<std::int64_t>(bytes.size()));
    }
    // Now known: no question.
    TSecureUpload up;
    Configure(up);
    TRecorder rec;
    rec.Attach(up);
    up.Upload(file, remote_.Path(), "again.rdf");
    EXPECT_TRUE(rec.questions.empty());
    EXPECT_EQ(ReadWhole(remote_.Path() + "/again.rdf"), bytes);
    EXPECT_NE(ReadWhole(local_.Path() + "/ssh/known_hosts").find("ssh-ed25519"), std::string::npos);
}

TEST_F(SftpUpload, ChangedHostKeyStopsWithoutAsking) {
    TempFolder other;
    Shell("ssh-keygen -q -t ed25519 -N '' -f " + other.Path() + "/k");
    // A valid entry for this very host and port, in the bracket form used for ports other than 22,
    // but with the key just made. It has the type of the server's Ed25519 key, so it counts as a
    // changed key and not as an unknown one.
    KnowHost("[127.0.0.1]:" + std::to_string(server_->Port()) + " " +
             ReadWhole(other.Path() + "/k.pub"));
    const std::string file = local_.Write("feed.rdf", "feed");
    TSecureUpload up;
    Configure(up);
    TRecorder rec;
    // Set to yes on purpose: if the user were asked, the upload would go through and the test
    // would fail.
    rec.answer = true;
    rec.Attach(up);
    try {
        up.Upload(file, remote_.Path(), "feed.rdf");
        FAIL() << "uploaded to a changed host key";
    } catch (const ETrustError& e) {
        // The message names the key that the server showed, not the one on file, so the user can
        // compare it with the server's own.
        EXPECT_NE(std::string(e.what()).find(server_->HostKeyFingerprint()), std::string::npos);
    }
    EXPECT_TRUE(rec.questions.empty());
    EXPECT_FALSE(std::filesystem::exists(remote_.Path() + "/feed.rdf"));
}

// Key file, ssh-agent, and the password: sshd refuses password logins as root here, so the
// password's path shows in sshd's own log of the attempt, and nowhere in ours.
TEST_F(SftpUpload, LogsInByKeyFileAgentOrPassword) {
    KnowHost(server_->KnownHostsLine());
    const std::string file = local_.Write("feed.rdf", "by key");
    {
        TSecureUpload up;
        Configure(up);
        up.Upload(file, remote_.Path(), "key.rdf");
        EXPECT_EQ(ReadWhole(remote_.Path() + "/key.rdf"), "by key");
    }
    {
        SshAgent agent(local_.Path(), server_->UserKey());
        ::setenv("SSH_AUTH_SOCK", agent.Socket().c_str(), 1);
        TSecureUpload up;
        Configure(up);
        // Without a key file or a password the agent is what is left to log in with. SSH_AUTH_SOCK
        // belongs to the whole process, so it is unset again before the password's turn.
        up.Settings.KeyFile.clear();
        up.Upload(file, remote_.Path(), "agent.rdf");
        ::unsetenv("SSH_AUTH_SOCK");
        EXPECT_EQ(ReadWhole(remote_.Path() + "/agent.rdf"), "by key");
    }
    TSecureUpload up;
    Configure(up);
    up.Settings.KeyFile.clear();
    // Distinctive enough that a hit in the log can only be the password itself.
    up.Settings.Password = "Pw-" + std::to_string(::getpid());
    TRecorder rec;
    rec.Attach(up);
    EXPECT_THROW(up.Upload(file, remote_.Path(), "password.rdf"), ENetworkError);
    EXPECT_EQ(rec.log.find(up.Settings.Password), std::string::npos);
    // sshd logs the failure once it has given up on the connection.
    for (int i = 0; i < 100 && server_->Log().find("Failed password for root") == std::string::npos;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Proves that the password was really offered to the server, which the exception alone would
    // not show.
    EXPECT_NE(server_->Log().find("Failed password for root"), std::string::npos) << server_->Log();
}

// Each login that cannot succeed says which one was tried and why, as a login error; no secret
// shows in the log or the message.
TEST_F(SftpUpload, FailedLoginsSayWhichAndWhy) {
    KnowHost(server_->KnownHostsLine());
    TempFolder keys;
    const std::string passphrase = "Right-" + RandomHex(8);
    const std::string locked = keys.Path() + "/locked";
    Shell("ssh-keygen -q -t ed25519 -N " + passphrase + " -f " + locked);
    // The server knows this key, so the cases that use it can fail on the passphrase alone. The
    // key made next is not authorized and is refused by the server.
    server_->Authorize(locked);
    const std::string stranger = keys.Path() + "/stranger";
    Shell("ssh-keygen -q -t ed25519 -N '' -f " + stranger);
    const std::string emptyAgent = keys.Path() + "/agent.sock";
    ServerProcess agent;
    // The option -D keeps the agent in the foreground, where ServerProcess can hold on to it. No
    // key is ever added, which makes it the agent without a key.
    agent.Start({"/usr/bin/ssh-agent", "-D", "-a", emptyAgent}, false, "");
    // Waits up to 4 seconds (200 times 20 ms) for the socket; before that, the agent would look
    // like one that is gone.
    for (int i = 0; i < 200 && !std::filesystem::exists(emptyAgent); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    struct Case {
        const char* name;
        std::string keyFile;
        std::string password;
        std::vector<std::string> said; // parts of the message
        std::string agent;             // SSH_AUTH_SOCK; empty: unset
    };
    // A missing passphrase gives the same message as a wrong one. With no key file, password or
    // agent the message names both ssh-agent and its variable, and with an agent that is gone it
    // names the socket's path.
    const Case cases[] = {
        {"key file missing", keys.Path() + "/none", "", {keys.Path() + "/none", "読めません"}, ""},
        {"wrong passphrase", locked, "Wrong-" + passphrase, {locked, "パスフレーズが違う"}, ""},
        {"no passphrase for a locked key", locked, "", {locked, "パスフレーズが違う"}, ""},
        {"key the server does not know", stranger, "", {stranger, "拒否しました"}, ""},
        {"password refused", "", "Pw-" + RandomHex(8), {"パスワード", "拒否しました"}, ""},
        {"nothing to log in with", "", "", {"ssh-agent", "SSH_AUTH_SOCK"}, ""},
        {"ssh-agent gone",
         "",
         "",
         {"ssh-agent", keys.Path() + "/gone.sock", "接続できません"},
         keys.Path() + "/gone.sock"},
        {"ssh-agent without a key", "", "", {"ssh-agent に鍵がない"}, emptyAgent},
    };
    const std::string file = local_.Write("feed.rdf", "feed");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, since the variable outlives the loop's turn and the last value
        // would decide where the next login looks.
        if (c.agent.empty())
            ::unsetenv("SSH_AUTH_SOCK");
        else
            ::setenv("SSH_AUTH_SOCK", c.agent.c_str(), 1);
        TSecureUpload up;
        Configure(up);
        up.Settings.KeyFile = c.keyFile;
        // Together with a key file this serves as the key's passphrase; without one it is the
        // account's password.
        up.Settings.Password = c.password;
        TRecorder rec;
        rec.Attach(up);
        try {
            up.Upload(file, remote_.Path(), "feed.rdf");
            ADD_FAILURE() << "logged in";
        } catch (const ELoginError& e) {
            const std::string what = e.what();
            for (const std::string& part : c.said)
                EXPECT_NE(what.find(part), std::string::npos) << what;
            // An empty string is found in any text, so cases without a password have to be left
            // out of this check.
            if (!c.password.empty()) {
                EXPECT_EQ(what.find(c.password), std::string::npos);
                EXPECT_EQ(rec.log.find(c.password), std::string::npos);
            }
        }
    }
    ::unsetenv("SSH_AUTH_SOCK");
    // The right passphrase opens the key: it was the passphrase, not the key, that failed.
    TSecureUpload up;
    Configure(up);
    up.Settings.KeyFile = locked;
    up.Settings.Password = passphrase;
    EXPECT_NO_THROW(up.Upload(file, remote_.Path(), "feed.rdf"));
    EXPECT_EQ(ReadWhole(remote_.Path() + "/feed.rdf"), "feed");
}

// A password login end to end, on an account of its own made for the test: the feed arrives as
// sent, in the login folder, the password shows in no log, and the account is gone afterwards.
TEST_F(SftpUpload, LogsInByPasswordOfARealAccount) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a password login needs an account of its own, and only root can make one";
    KnowHost(server_->KnownHostsLine());
    const std::string bytes = PatternBytes(1024 * 1024 + 7, 3) + "\r\n";
    const std::string file = local_.Write("feed.rdf", bytes);
    // Kept outside the block, because the checks at the end need the name after the account object
    // is gone.
    std::string name;
    {
        // Declared before the account, so it is destroyed after it: the home folder outlasts the
        // account that lives in it.
        TempFolder home;
        LocalAccount account(home.Path());
        name = account.Name();
        TSecureUpload up;
        Configure(up);
        up.Settings.User = account.Name();
        up.Settings.KeyFile.clear();
        up.Settings.Password = account.Password();
        TRecorder rec;
        rec.Attach(up);
        try {
            // An empty folder means the one the login lands in, which is the account's home; the
            // file is looked for there below.
            up.Upload(file, "", "feed.rdf");
        } catch (const std::exception& e) {
            // FAIL returns from the test, but the destructors still run on the way out, so the
            // account is removed in this case too.
            FAIL() << e.what() << "\n" << rec.log << server_->Log();
        }
        EXPECT_TRUE(ReadWhole(home.Path() + "/feed.rdf") == bytes);
        EXPECT_EQ(rec.lastWork, static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(rec.log.find(account.Password()), std::string::npos);
        const std::string accepted = "Accepted password for " + name;
        // The log is polled for up to 5 seconds, as sshd may write the line after the client has
        // finished.
        for (int i = 0; i < 100 && server_->Log().find(accepted) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_NE(server_->Log().find(accepted), std::string::npos) << server_->Log();
        EXPECT_EQ(server_->Log().find(account.Password()), std::string::npos);
    }
    // Both the user and the group are looked up, since an account can leave its group behind.
    EXPECT_EQ(::getpwnam(name.c_str()), nullptr) << name << " was left behind";
    EXPECT_EQ(::getgrnam(name.c_str()), nullptr) << name << " was left behind";
}

// The key that the probe shows and an upload refuses, judged against known_hosts files an sshd
// with an Ed25519, an ECDSA and an RSA host key meets; then what accepting the key does.
class SftpTrust : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        keys_ = new TempFolder;
        server_ = new SshServer(keys_->Path(), {"ed25519", "ecdsa", "rsa"});
    }
    static void TearDownTestSuite() {
        delete server_;
        delete keys_;
    }
    static TempFolder* keys_;
    static SshServer* server_;
};

TempFolder* SftpTrust::keys_ = nullptr;
SshServer* SftpTrust::server_ = nullptr;

// "ssh-ed25519" -> "ed25519", "ecdsa-sha2-nistp256" -> "ecdsa", "ssh-rsa" -> "rsa".
std::string KeygenType(const std::string& keyType) {
    // ECDSA needs its own branch: cutting after the first "-" would turn "ecdsa-sha2-nistp256"
    // into "sha2-nistp256".
    return keyType.starts_with("ecdsa") ? "ecdsa" : keyType.substr(keyType.find('-') + 1);
}

// The server's known_hosts line of a type without its comment, as AcceptHostKey writes it.
std::string AcceptedLine(const SshServer& server, const std::string& type) {
    const std::string line = server.KnownHostsLine(type);
    // Finds the third space of "name type key comment", so the first three fields are kept. The
    // cut also drops the old line end, which is why one is added again.
    const size_t keyEnd = line.find(' ', line.find(' ', line.find(' ') + 1) + 1);
    return line.substr(0, keyEnd) + "\n";
}

TEST_F(SftpTrust, ProbeRefusalAndAcceptAgree) {
    using R = TTrustReason;
    TempFolder stranger;
    Shell("ssh-keygen -q -t ed25519 -N '' -f " + stranger.Path() + "/k");
    // This server's name with a foreign key: the entry that accepting the real key has to remove.
    // The line for elsewhere.example holds the same key and has to stay, because it belongs to
    // another host.
    const std::string strangerLine =
        server_->KnownHostName() + " " + ReadWhole(stranger.Path() + "/k.pub");
    const std::string elsewhere = "elsewhere.example " + ReadWhole(stranger.Path() + "/k.pub");
    const std::string comment = "# kept as it is\r\n";
    const std::string strangerPrint = [&] {
        // ssh-keygen prints the size, the fingerprint and a comment; the text from "SHA256:" up to
        // the next space is the fingerprint.
        const std::string out = ShellOutput("ssh-keygen -l -E sha256 -f " + stranger.Path() + "/k");
        return out.substr(out.find("SHA256:"),
                          out.find(' ', out.find("SHA256:")) - out.find("SHA256:"));
    }();
    TempFolder legacyKeys;
    // Only a server that still signs with SHA-1 can show this libssh2 its RSA key.
    const SshServer legacy(legacyKeys.Path(), {"ed25519", "ecdsa", "rsa"},
                           "HostKeyAlgorithms +ssh-rsa\n");
    struct Case {
        const char* name;
        const SshServer* server;
        std::string before;       // known_hosts; empty: no file, and no folder
        std::string keptOnAccept; // what accepting the key keeps of it
        std::vector<TTrustReason> reasons;
        std::string type;       // of the key shown; empty: libssh2's choice
        std::string otherTypes; // known_hosts holds, not checkable
    };
    const std::string hashedFolder = stranger.Path() + "/hashed";
    std::filesystem::create_directory(hashedFolder);
    const std::string hashed = [&] {
        const std::string file = hashedFolder + "/known_hosts";
        // The stream is a temporary and is closed at the end of the statement, so ssh-keygen,
        // which rewrites the file in place, finds it complete.
        std::ofstream(file) << server_->KnownHostsLine("ed25519");
        Shell("ssh-keygen -H -f " + file);
        return ReadWhole(file);
    }();
    // A known type decides which key is asked for, so a server with three keys is recognised by
    // the one on file. An RSA entry can't be checked against the normal server: the key shown then
    // counts as unknown, ssh-rsa is reported beside it, and the RSA line stays when the key is
    // accepted.
    const Case cases[] = {
        {"no known_hosts", server_, "", "", {R::UnknownHostKey}, "", ""},
        {"another key of that type",
         server_,
         elsewhere + strangerLine + comment,
         elsewhere + comment,
         {R::HostKeyChanged},
         "ed25519",
         ""},
        {"only Ed25519", server_, server_->KnownHostsLine("ed25519"), "", {}, "ed25519", ""},
        {"only ECDSA", server_, server_->KnownHostsLine("ecdsa"), "", {}, "ecdsa", ""},
        {"hashed Ed25519", server_, hashed, "", {}, "ed25519", ""},
        {"RSA first, then Ed25519",
         server_,
         server_->KnownHostsLine("rsa") + server_->KnownHostsLine("ed25519"),
         "",
         {},
         "ed25519",
         ""},
        {"only RSA",
         server_,
         server_->KnownHostsLine("rsa"),
         server_->KnownHostsLine("rsa"),
         {R::UnknownHostKey},
         "",
         "ssh-rsa"},
        {"only RSA, the server signs with SHA-1",
         &legacy,
         legacy.KnownHostsLine("rsa"),
         "",
         {},
         "rsa",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder local, remote;
        const std::string knownHosts = local.Path() + "/ssh/known_hosts";
        if (!c.before.empty()) {
            ::mkdir((local.Path() + "/ssh").c_str(), 0700);
            local.Write("ssh/known_hosts", c.before);
        }
        // One set of settings serves the probe, the uploads and AcceptHostKey, so all of them
        // judge the same server by the same file.
        TSecureSettings settings;
        settings.Protocol = TUploadProtocol::Sftp;
        settings.Host = "127.0.0.1";
        settings.Port = c.server->Port();
        settings.User = "root";
        settings.KeyFile = c.server->UserKey();
        settings.KnownHostsFile = knownHosts;
        settings.Timeout = std::chrono::seconds(20);

        const TServerIdentity probed = ProbeServerIdentity(settings);
        EXPECT_EQ(probed.Kind, TServerIdentity::HostKey);
        if (!c.type.empty()) {
            EXPECT_EQ(KeygenType(probed.Subject), c.type);
        }
        // Subject holds the type of the key shown, so the comparison also works where libssh2 made
        // the choice.
        EXPECT_EQ(probed.Fingerprint, c.server->HostKeyFingerprint(KeygenType(probed.Subject)));
        EXPECT_EQ(probed.HostName, c.server->KnownHostName());
        EXPECT_EQ(probed.Trusted, c.reasons.empty());
        EXPECT_EQ(probed.Reasons, c.reasons);
        EXPECT_EQ(probed.OtherKnownTypes, c.otherTypes);
        // There is an earlier fingerprint only when a key on file was contradicted, and it is then
        // that of the stranger's key.
        EXPECT_EQ(probed.PreviousFingerprint,
                  c.reasons == std::vector{R::HostKeyChanged} ? strangerPrint : "");

        const std::string file = local.Write("feed.rdf", "feed");
        // Makes a new TSecureUpload for each call, so nothing carries over but the known_hosts
        // file. The recorder comes from the caller, who reads it afterwards.
        auto upload = [&](const std::string& name, TRecorder& rec) {
            TSecureUpload up;
            up.Settings = settings;
            rec.Attach(up);
            up.Upload(file, remote.Path(), name);
        };
        TRecorder rec;
        if (c.reasons.empty()) {
            EXPECT_NO_THROW(upload("feed.rdf", rec)) << rec.log;
            EXPECT_TRUE(rec.questions.empty());
            // An upload to a known host must leave the file as it was, hashed names and the order
            // of lines included.
            EXPECT_EQ(ReadWhole(knownHosts), c.before);
            continue;
        }
        try {
            upload("refused.rdf", rec);
            ADD_FAILURE() << "uploaded";
        } catch (const ETrustError& e) {
            EXPECT_EQ(e.Server().Fingerprint, probed.Fingerprint);
            EXPECT_EQ(e.Server().Reasons, c.reasons);
            EXPECT_NE(std::string(e.what()).find(probed.Fingerprint), std::string::npos);
        }
        // Only a key never seen is asked about; a changed one stops at once.
        EXPECT_EQ(rec.questions.size(), c.reasons == std::vector{R::UnknownHostKey} ? 1u : 0u);
        EXPECT_FALSE(std::filesystem::exists(remote.Path() + "/refused.rdf"));

        std::string wrong = probed.Fingerprint;
        // Changes the last character to one that surely differs. AcceptHostKey has to compare the
        // print it is given with the key the server shows, and on a mismatch it must neither
        // create nor alter the file.
        wrong.back() = wrong.back() == 'A' ? 'B' : 'A';
        EXPECT_THROW(AcceptHostKey(settings, wrong), ETrustError);
        EXPECT_EQ(std::filesystem::exists(knownHosts), !c.before.empty());
        EXPECT_EQ(ReadWhole(knownHosts), c.before);

        AcceptHostKey(settings, probed.Fingerprint);
        // The new line comes last, after what was kept: in the second case the stranger's key for
        // this host is gone, while the other host's line and the comment remain.
        EXPECT_EQ(ReadWhole(knownHosts),
                  c.keptOnAccept + AcceptedLine(*c.server, KeygenType(probed.Subject)));
        struct stat st {};
        ASSERT_EQ(::stat(knownHosts.c_str(), &st), 0);
        // A file made by AcceptHostKey is for the owner alone; one that was there before keeps its
        // mode.
        EXPECT_EQ(st.st_mode & 0777, c.before.empty() ? 0600u : 0644u);
        ASSERT_EQ(::stat((local.Path() + "/ssh").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // Closes the circle: after the key was accepted, the upload that was refused above goes
        // through, and without a question.
        TRecorder after;
        EXPECT_NO_THROW(upload("feed.rdf", after)) << after.log;
        EXPECT_TRUE(after.questions.empty());
        EXPECT_EQ(ReadWhole(remote.Path() + "/feed.rdf"), "feed");
    }
}

TEST_F(SftpUpload, AbortStopsTheTransferPromptly) {
    // The host must be known beforehand, since a question would end the upload before any byte
    // flows.
    KnowHost(server_->KnownHostsLine());
    TSecureUpload up;
    Configure(up);
    ExpectPromptAbort(up, remote_.Path(), local_);
}

} // namespace
