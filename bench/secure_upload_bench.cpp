// A timed program: a 50 MB feed uploaded over FTPS and SFTP by TSecureUpload and by the curl
// command line to the same servers on 127.0.0.1 (pyftpdlib's TLS handler, sshd), in turns,
// with the median of each, and FTPS once more with an idle limit, for what watching the
// connections costs. Runs as root (sshd logs the user in by key).
//
//   secure_upload_bench [ROUNDS]       starts the servers itself; 7 rounds unless told
//   secure_upload_bench --one ftps HOST PORT USER PASSWORD CAFILE FILE
//   secure_upload_bench --one sftp HOST PORT USER KEYFILE KNOWNHOSTS FILE FOLDER
//                                      one upload to a running server, to be timed from outside
//                                      as a whole process beside curl's
#include "BenchTable.h"
#include "platform/SecureUpload.h"

#include "tests/support/SecureServers.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

using namespace corvane_test;

namespace {

constexpr size_t FeedSize = 50 * 1024 * 1024;

double Seconds(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void UploadFtps(const std::string& host, int port, const std::string& user,
                const std::string& password, const std::string& caFile, const std::string& file,
                std::chrono::milliseconds idleLimit = {}) {
    TSecureUpload up;
    up.Settings.Protocol = TUploadProtocol::Ftps;
    up.Settings.Host = host;
    up.Settings.Port = port;
    up.Settings.User = user;
    up.Settings.Password = password;
    up.Settings.Passive = true; // as the curl command line does
    up.Settings.CaFile = caFile;
    up.Settings.Timeout = idleLimit;
    up.Upload(file, "", "a.rdf");
}

void UploadSftp(const std::string& host, int port, const std::string& user,
                const std::string& keyFile, const std::string& knownHosts, const std::string& file,
                const std::string& folder) {
    TSecureUpload up;
    up.Settings.Protocol = TUploadProtocol::Sftp;
    up.Settings.Host = host;
    up.Settings.Port = port;
    up.Settings.User = user;
    up.Settings.KeyFile = keyFile;
    up.Settings.KnownHostsFile = knownHosts;
    up.Upload(file, folder, "a.rdf");
}

int RunOne(int argc, char** argv) {
    const std::vector<std::string> a(argv + 2, argv + argc);
    if (a.size() == 7 && a[0] == "ftps")
        UploadFtps(a[1], std::stoi(a[2]), a[3], a[4], a[5], a[6]);
    else if (a.size() == 8 && a[0] == "sftp")
        UploadSftp(a[1], std::stoi(a[2]), a[3], a[4], a[5], a[6], a[7]);
    else {
        std::fprintf(stderr, "usage: see the head of secure_upload_bench.cpp\n");
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) try {
    if (argc > 1 && std::strcmp(argv[1], "--one") == 0)
        return RunOne(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    TempFolder local, certs, ftpHome, keys, remote;
    const std::string file = local.Write("feed.rdf", PatternBytes(FeedSize));
    TestCertificates ca(certs.Path());
    const std::string cert = ca.SignedByCa("good", "IP:127.0.0.1");
    PyFtpsServer ftps(cert, ftpHome.Path());
    SshServer ssh(keys.Path());
    const std::string knownHosts = local.Write("known_hosts", ssh.KnownHostsLine());
    const std::string ftpsUrl = "ftp://127.0.0.1:" + std::to_string(ftps.Port()) + "/b.rdf";
    const std::string sftpUrl =
        "sftp://root@127.0.0.1:" + std::to_string(ssh.Port()) + remote.Path() + "/b.rdf";
    const std::string hostKeySha256 =
        ssh.HostKeyFingerprint().substr(std::strlen("SHA256:")); // curl wants it without

    struct TRow {
        const char* what;
        std::function<void()> run;
        std::vector<double> seconds;
    };
    std::vector<TRow> rows = {
        {"FTPS  Corvane (libcurl, passive)",
         [&] {
             UploadFtps("127.0.0.1", ftps.Port(), ftps.User(), ftps.Password(), ca.CaFile(), file);
         },
         {}},
        {"FTPS  curl command line",
         [&] {
             Shell("curl -sS --ssl-reqd --cacert " + ca.CaFile() + " -T " + file + " -u " +
                   ftps.User() + ":" + ftps.Password() + " " + ftpsUrl);
         },
         {}},
        {"SFTP  Corvane (libcurl, libssh2)",
         [&] {
             UploadSftp("127.0.0.1", ssh.Port(), "root", ssh.UserKey(), knownHosts, file,
                        remote.Path());
         },
         {}},
        {"SFTP  curl command line",
         [&] {
             Shell("curl -sS --key " + ssh.UserKey() + " --pubkey " + ssh.UserKey() +
                   ".pub --hostpubsha256 " + hostKeySha256 + " -T " + file + " " + sftpUrl);
         },
         {}},
    };
    // What watching the connections for the idle limit costs, beside the first row.
    TRow limited{"FTPS  Corvane, 120 s idle limit",
                 [&] {
                     UploadFtps("127.0.0.1", ftps.Port(), ftps.User(), ftps.Password(), ca.CaFile(),
                                file, std::chrono::seconds(120));
                 },
                 {}};
    for (int round = 0; round < rounds; ++round)
        for (TRow* row : {&rows[0], &limited, &rows[1], &rows[2], &rows[3]}) {
            row->seconds.push_back(Seconds(row->run));
            std::printf("round %d  %-34s %6.2f s\n", round + 1, row->what, row->seconds.back());
        }
    std::printf("\nmedians of %d rounds, 50 MB each:\n", rounds);
    for (size_t i = 0; i < rows.size(); ++i) {
        const double m = bench::Median(rows[i].seconds);
        std::printf("%-34s %6.2f s  %7.1f MB/s", rows[i].what, m, FeedSize / 1048576.0 / m);
        if (i % 2 == 1) {
            // Paired round by round, so that a change of the machine's speed between rounds
            // does not pass for a difference.
            std::vector<double> ratios;
            for (int r = 0; r < rounds; ++r)
                ratios.push_back(rows[i - 1].seconds[r] / rows[i].seconds[r]);
            std::printf("  Corvane/curl %.2f", bench::Median(ratios));
        }
        std::printf("\n");
    }
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r)
        ratios.push_back(limited.seconds[r] / rows[0].seconds[r]);
    const double m = bench::Median(limited.seconds);
    std::printf("%-34s %6.2f s  %7.1f MB/s  limit/none %.2f\n", limited.what, m,
                FeedSize / 1048576.0 / m, bench::Median(ratios));
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "secure_upload_bench: %s\n", e.what());
    return 1;
}
