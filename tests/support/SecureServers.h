// Real secure peers for tests, on 127.0.0.1 and started by the test: pyftpdlib's TLS handler
// with a certificate the test makes (openssl), OpenSSH's sshd with test keys (ssh-keygen), and
// a local account of the test's own for sshd's password logins.
#pragma once

#include "tests/support/PyFtpServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane_test {

// Runs a shell command line (built by the test from its own paths); throws when it fails.
inline void Shell(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

inline std::string ShellOutput(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// A folder of certificates: one authority and what the tests need signed by it or by itself.
class TestCertificates {
public:
    explicit TestCertificates(std::string folder) : dir_(std::move(folder)) {
        Shell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3 "
              "-subj /CN=Corvane-Test-CA -addext basicConstraints=critical,CA:TRUE "
              "-addext keyUsage=critical,keyCertSign -keyout " +
              dir_ + "/ca.key -out " + dir_ + "/ca.pem");
    }
    std::string CaFile() const { return dir_ + "/ca.pem"; }

    // name.pem / name.key, for the subjectAltName given (e.g. "IP:127.0.0.1").
    std::string SignedByCa(const std::string& name, const std::string& altName) const {
        const std::string base = dir_ + "/" + name;
        {
            std::ofstream ext(base + ".ext");
            ext << "subjectAltName=" << altName << "\n";
        }
        Shell("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=" +
              name + " -keyout " + base + ".key -out " + base + ".csr");
        Shell("openssl x509 -req -in " + base + ".csr -CA " + dir_ + "/ca.pem -CAkey " + dir_ +
              "/ca.key -CAcreateserial -days 3 -extfile " + base + ".ext -out " + base + ".pem");
        return base;
    }
    // Signed by the authority for IP 127.0.0.1, valid from now + fromDays to now + toDays only:
    // openssl's command line cannot date a certificate in the past.
    std::string SignedByCaDuring(const std::string& name, int fromDays, int toDays) const {
        const std::string base = dir_ + "/" + name;
        Shell(std::string(CORVANE_PYTHON) + " -c '" + R"PY(
import datetime, ipaddress, sys
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID
folder, base, start, end = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
ca_key = serialization.load_pem_private_key(open(folder + "/ca.key", "rb").read(), None)
ca = x509.load_pem_x509_certificate(open(folder + "/ca.pem", "rb").read())
key = ec.generate_private_key(ec.SECP256R1())
now = datetime.datetime.now(datetime.timezone.utc)
cert = (x509.CertificateBuilder()
        .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "dated")]))
        .issuer_name(ca.subject).public_key(key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(now + datetime.timedelta(days=start))
        .not_valid_after(now + datetime.timedelta(days=end))
        .add_extension(x509.SubjectAlternativeName(
            [x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), critical=False)
        .sign(ca_key, hashes.SHA256()))
open(base + ".pem", "wb").write(cert.public_bytes(serialization.Encoding.PEM))
open(base + ".key", "wb").write(key.private_bytes(serialization.Encoding.PEM,
    serialization.PrivateFormat.PKCS8, serialization.NoEncryption()))
)PY" + "' " + dir_ +
              " " + base + " " + std::to_string(fromDays) + " " + std::to_string(toDays));
        return base;
    }
    std::string SelfSigned(const std::string& name) const {
        const std::string base = dir_ + "/" + name;
        Shell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3 "
              "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
              base + ".key -out " + base + ".pem");
        return base;
    }
    // "AB:CD:..." as openssl prints it.
    static std::string Fingerprint(const std::string& base) {
        std::string out =
            ShellOutput("openssl x509 -noout -fingerprint -sha256 -in " + base + ".pem");
        out = out.substr(out.find('=') + 1);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

private:
    std::string dir_;
};

// pyftpdlib with TLS required on the control and the data connections.
class PyFtpsServer {
public:
    struct Options {
        // The server takes nothing older than TLS 1.3.
        bool Tls13Only = false;
        // A file where the server notes, for each data connection, the first bytes the client
        // sent on it ("first " and their hex) and the TLS version agreed on it ("tls TLSv1.3"):
        // what shows whether the feed crossed the data port encrypted.
        std::string DataLog;
    };

    PyFtpsServer(const std::string& certBase, std::string home, std::string user = "alice",
                 std::string password = "s3cr3t-Pa55")
        : PyFtpsServer(certBase, std::move(home), Options(), std::move(user), std::move(password)) {
    }
    PyFtpsServer(const std::string& certBase, std::string home, const Options& options,
                 std::string user = "alice", std::string password = "s3cr3t-Pa55")
        : home_(std::move(home)), user_(std::move(user)), password_(std::move(password)) {
        port_ = StartPyFtpd(process_, R"PY(
import socket
from OpenSSL import SSL
from pyftpdlib.handlers import TLS_FTPHandler, TLS_DTPHandler
data_log = sys.argv[7]
def note(line):
    if data_log:
        with open(data_log, "a") as f:
            f.write(line + "\n")
# pyftpdlib takes a data connection that speaks before the transfer command for a closed one;
# libcurl starts its TLS handshake there at once in passive mode.
class DTP(TLS_DTPHandler):
    def __init__(self, sock, cmd_channel):
        self._raw, self._peeked = sock, False
        super().__init__(sock, cmd_channel)
    def readable(self):
        if not self._ssl_established and not self.receive and not self._initialized:
            return True
        return super().readable()
    def handle_read_event(self):
        if not self._peeked:
            try:
                first = self._raw.recv(8, socket.MSG_PEEK | socket.MSG_DONTWAIT)
            except BlockingIOError:
                first = b""
            if first:
                self._peeked = True
                note("first " + first.hex())
        super().handle_read_event()
    def handle_ssl_established(self):
        note("tls " + self.socket.get_protocol_version_name())
        super().handle_ssl_established()
class Handler(TLS_FTPHandler):
    dtp_handler = DTP
Handler.certfile, Handler.keyfile = sys.argv[4:6]
Handler.tls_control_required = True
Handler.tls_data_required = True
if sys.argv[6] == "tls13":
    Handler.get_ssl_context().set_min_proto_version(SSL.TLS1_3_VERSION)
)PY",
                            user_, password_, home_,
                            {certBase + ".pem", certBase + ".key",
                             options.Tls13Only ? "tls13" : "any", options.DataLog});
    }
    std::uint16_t Port() const { return port_; }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    const std::string& Home() const { return home_; }

private:
    std::string home_, user_, password_;
    ServerProcess process_;
    std::uint16_t port_ = 0;
};

// Python's own HTTPS server on a free port of 127.0.0.1, serving the files of a folder.
class PyHttpsServer {
public:
    PyHttpsServer(const std::string& certBase, const std::string& root) {
        const std::string port = process_.Start({CORVANE_PYTHON, "-c", R"PY(
import functools, http.server, ssl, sys
cert, key, root = sys.argv[1:4]
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=root))
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY",
                                                 certBase + ".pem", certBase + ".key", root},
                                                true, "");
        port_ = std::atoi(port.c_str());
        if (port_ <= 0 || port_ > 65535)
            throw std::runtime_error("the HTTPS server did not start");
    }
    std::string Url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    ServerProcess process_;
    int port_ = 0;
};

inline std::uint16_t FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

inline bool WaitForPort(std::uint16_t port) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// OpenSSH's sshd, logging in the running user (root here) by key only, from the test's own
// authorized_keys, and other accounts by key or by their password, checked against the
// system's shadow file (no PAM); it logs every attempt. It holds a host key of each type given
// ("ed25519", "ecdsa", "rsa"), the first one the default of the accessors; extraConfig adds
// lines to its sshd_config.
class SshServer {
public:
    explicit SshServer(std::string folder, std::vector<std::string> hostKeyTypes = {"ed25519"},
                       const std::string& extraConfig = "")
        : dir_(std::move(folder)), types_(std::move(hostKeyTypes)) {
        for (const std::string& type : types_)
            Shell("ssh-keygen -q -t " + type + " -N '' -f " + HostKeyFile(type));
        Shell("ssh-keygen -q -t ed25519 -N '' -C corvane-test -f " + dir_ + "/user_key");
        std::filesystem::copy_file(dir_ + "/user_key.pub", dir_ + "/authorized_keys");
        ::mkdir("/run/sshd", 0755); // sshd's privilege separation folder
        port_ = FreeLoopbackPort();
        {
            std::ofstream c(dir_ + "/sshd_config");
            c << "Port " << port_ << "\nListenAddress 127.0.0.1\n";
            for (const std::string& type : types_)
                c << "HostKey " << HostKeyFile(type) << "\n";
            c << "PidFile none\nUsePAM no\nStrictModes no\nAuthorizedKeysFile " << dir_
              << "/authorized_keys\nPubkeyAuthentication yes\nPasswordAuthentication yes\n"
                 "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
                 "Subsystem sftp internal-sftp\nLogLevel VERBOSE\n"
              << extraConfig;
        }
        process_.Start({"/usr/sbin/sshd", "-D", "-e", "-f", dir_ + "/sshd_config"}, false,
                       dir_ + "/sshd.log");
        if (!WaitForPort(port_))
            throw std::runtime_error("sshd did not start: " + ReadWhole(dir_ + "/sshd.log"));
    }
    std::uint16_t Port() const { return port_; }
    std::string UserKey() const { return dir_ + "/user_key"; }
    // Lets root log in with this key too (by its .pub file).
    void Authorize(const std::string& key) const {
        std::ofstream(dir_ + "/authorized_keys", std::ios::app) << ReadWhole(key + ".pub");
    }
    std::string Log() const { return ReadWhole(dir_ + "/sshd.log"); }
    // "[127.0.0.1]:port", as ssh names this server in known_hosts.
    std::string KnownHostName() const { return "[127.0.0.1]:" + std::to_string(port_); }
    // The known_hosts line of the server's key of that type, as ssh would write it for this port.
    std::string KnownHostsLine(const std::string& type = "") const {
        return KnownHostName() + " " + ReadWhole(HostKeyFile(type) + ".pub");
    }
    // "SHA256:..." of the host key of that type, as ssh-keygen prints it.
    std::string HostKeyFingerprint(const std::string& type = "") const {
        const std::string out =
            ShellOutput("ssh-keygen -l -E sha256 -f " + HostKeyFile(type) + ".pub");
        const size_t start = out.find("SHA256:");
        return out.substr(start, out.find(' ', start) - start);
    }

private:
    std::string HostKeyFile(const std::string& type) const {
        return dir_ + "/host_key_" + (type.empty() ? types_.front() : type);
    }

    std::string dir_;
    std::vector<std::string> types_;
    ServerProcess process_;
    std::uint16_t port_ = 0;
};

// ssh-agent on a socket in the folder, holding the given key.
class SshAgent {
public:
    SshAgent(const std::string& folder, const std::string& key) : socket_(folder + "/agent.sock") {
        process_.Start({"/usr/bin/ssh-agent", "-D", "-a", socket_}, false, "");
        for (int i = 0; i < 200 && !std::filesystem::exists(socket_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Shell("SSH_AUTH_SOCK=" + socket_ + " ssh-add " + key);
    }
    const std::string& Socket() const { return socket_; }

private:
    std::string socket_;
    ServerProcess process_;
};

// Random lower-case hex digits from the kernel.
inline std::string RandomHex(size_t digits) {
    std::string out;
    std::ifstream random("/dev/urandom", std::ios::binary);
    while (out.size() < digits) {
        const int byte = random.get();
        if (byte == EOF)
            throw std::runtime_error("no /dev/urandom");
        out += "0123456789abcdef"[byte & 15];
    }
    return out;
}

// A local account with a random password, for a real password login, that exists only while
// the test needs it: the destructor removes it, and should the test process die first, a
// watcher that waits for the test's end does. Only root can make one.
class LocalAccount {
public:
    // home: the account's home folder, which it is given.
    explicit LocalAccount(const std::string& home)
        : name_("corvane-" + RandomHex(8)), password_(RandomHex(16) + "-Pw.#%" + RandomHex(8)) {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        // The watcher before the account: from then on the account cannot outlive the test.
        // It sits in a session of its own, so that a signal to the test's process group
        // leaves it to do its work, and waits for the end of its input: the destructor closes
        // it, and so does the kernel when the test process dies.
        const char* const script =
            "cat >/dev/null; exec /usr/sbin/userdel -f \"$0\" >/dev/null 2>&1";
        watcher_ = ::fork();
        if (watcher_ == 0) {
            ::dup2(pipe[0], STDIN_FILENO);
            ::setsid();
            ::execl("/bin/sh", "sh", "-c", script, name_.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipe[0]);
        watcherInput_ = pipe[1];
        try {
            if (watcher_ < 0)
                throw std::runtime_error("fork failed");
            Shell("/usr/sbin/useradd --no-create-home --home-dir " + home +
                  " --shell /bin/sh --comment 'Corvane test' " + name_);
            // chpasswd reads the password on its standard input, out of every process list.
            FILE* chpasswd = ::popen("/usr/sbin/chpasswd", "w");
            if (!chpasswd)
                throw std::runtime_error("chpasswd did not start");
            std::fprintf(chpasswd, "%s:%s\n", name_.c_str(), password_.c_str());
            if (::pclose(chpasswd) != 0)
                throw std::runtime_error("chpasswd failed");
            const passwd* pw = ::getpwnam(name_.c_str());
            if (!pw || ::chown(home.c_str(), pw->pw_uid, pw->pw_gid) != 0)
                throw std::runtime_error("no account " + name_);
        } catch (...) {
            Remove();
            throw;
        }
    }
    ~LocalAccount() { Remove(); }
    LocalAccount(const LocalAccount&) = delete;
    LocalAccount& operator=(const LocalAccount&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& Password() const { return password_; }

private:
    void Remove() {
        if (watcherInput_ >= 0) {
            ::close(watcherInput_);
            watcherInput_ = -1;
        }
        if (watcher_ > 0) {
            ::waitpid(watcher_, nullptr, 0);
            watcher_ = -1;
        }
    }

    std::string name_, password_;
    pid_t watcher_ = -1;
    int watcherInput_ = -1;
};

} // namespace corvane_test
