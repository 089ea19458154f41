// A timed program: a 50 MB feed uploaded over FTPS and SFTP by TSecureUpload and by the curl
// command line to the same servers on 127.0.0.1 (pyftpdlib's TLS handler, sshd), side by side.
// Runs as root (sshd logs the user in by key).
#include "platform/SecureUpload.h"

#include "tests/support/SecureServers.h"
#include "tests/support/TempFolder.h"

#include <chrono>
#include <cstdio>

using namespace corvane_test;

namespace {

constexpr size_t FeedSize = 50 * 1024 * 1024;

template <class F> double Seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Report(const char* what, double seconds) {
    std::printf("%-34s %6.2f s  %7.1f MB/s\n", what, seconds, FeedSize / 1048576.0 / seconds);
}

} // namespace

int main() {
    TempFolder local, certs, ftpHome, keys, remote;
    const std::string file = local.Write("feed.rdf", PatternBytes(FeedSize));
    TestCertificates ca(certs.Path());
    const std::string cert = ca.SignedByCa("good", "IP:127.0.0.1");
    PyFtpsServer ftps(cert, ftpHome.Path());
    SshServer ssh(keys.Path());
    const std::string knownHosts = local.Write("known_hosts", ssh.KnownHostsLine());

    for (int round = 0; round < 2; ++round) {
        Report("FTPS  Corvane (libcurl, TLS 1.2)", Seconds([&] {
                   TSecureUpload up;
                   up.Settings.Protocol = TUploadProtocol::Ftps;
                   up.Settings.Host = "127.0.0.1";
                   up.Settings.Port = ftps.Port();
                   up.Settings.User = ftps.User();
                   up.Settings.Password = ftps.Password();
                   up.Settings.CaFile = ca.CaFile();
                   up.Upload(file, "", "a.rdf");
               }));
        Report("FTPS  curl command line", Seconds([&] {
                   Shell("curl -sS --ssl-reqd --tls-max 1.2 --cacert " + ca.CaFile() + " -T " +
                         file + " -u " + ftps.User() + ":" + ftps.Password() +
                         " ftp://127.0.0.1:" + std::to_string(ftps.Port()) + "/b.rdf");
               }));
        Report("SFTP  Corvane (libcurl, libssh2)", Seconds([&] {
                   TSecureUpload up;
                   up.Settings.Protocol = TUploadProtocol::Sftp;
                   up.Settings.Host = "127.0.0.1";
                   up.Settings.Port = ssh.Port();
                   up.Settings.User = "root";
                   up.Settings.KeyFile = ssh.UserKey();
                   up.Settings.KnownHostsFile = knownHosts;
                   up.Upload(file, remote.Path(), "a.rdf");
               }));
        Report("SFTP  curl command line", Seconds([&] {
                   Shell("curl -sS --key " + ssh.UserKey() + " --pubkey " + ssh.UserKey() +
                         ".pub --hostpubsha256 $(ssh-keygen -l -E sha256 -f " + keys.Path() +
                         "/host_key.pub | awk '{print $2}' | cut -d: -f2) -T " + file +
                         " sftp://root@127.0.0.1:" + std::to_string(ssh.Port()) + remote.Path() +
                         "/b.rdf");
               }));
    }
    return 0;
}
