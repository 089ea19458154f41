// Real secure peers for tests, on 127.0.0.1 and started by the test: pyftpdlib's TLS handler
// with a certificate the test makes (openssl), and OpenSSH's sshd with test keys (ssh-keygen).
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef CORVANE_PYTHON
#define CORVANE_PYTHON "/usr/bin/python3"
#endif

namespace corvane_test {

inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// pyftpdlib may answer 226 before its last write reaches the file: wait for the size expected.
inline std::string ReadWhenComplete(const std::string& path, size_t size) {
    for (int i = 0; i < 100; ++i) {
        std::error_code ec;
        if (std::filesystem::file_size(path, ec) >= size && !ec)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ReadWhole(path);
}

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

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess() { Stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts argv; its stdout (first line) is returned when waitLine is set.
    std::string Start(std::vector<std::string> args, bool waitLine, const std::string& errFile) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (waitLine)
                ::dup2(out[1], STDOUT_FILENO);
            else
                ::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
            if (!errFile.empty()) {
                const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
                ::dup2(err, STDERR_FILENO);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        if (waitLine) {
            pollfd p{out[0], POLLIN, 0};
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (line.find('\n') == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline) {
                if (::poll(&p, 1, 100) <= 0)
                    continue;
                char buffer[64];
                const ssize_t n = ::read(out[0], buffer, sizeof buffer);
                if (n <= 0)
                    break;
                line.append(buffer, static_cast<size_t>(n));
            }
        }
        ::close(out[0]);
        return line;
    }
    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

// pyftpdlib with TLS required on the control and the data connections.
class PyFtpsServer {
public:
    PyFtpsServer(const std::string& certBase, std::string home, std::string user = "alice",
                 std::string password = "s3cr3t-Pa55")
        : home_(std::move(home)), user_(std::move(user)), password_(std::move(password)) {
        static const char* const script = R"PY(
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import TLS_FTPHandler, TLS_DTPHandler
from pyftpdlib.servers import FTPServer
logging.basicConfig(level=logging.WARNING)
user, password, home, cert, key = sys.argv[1:6]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, home, perm="elradfmwMT")
# pyftpdlib takes a data connection that speaks before the transfer command for a closed one;
# libcurl starts its TLS handshake there at once in passive mode.
class DTP(TLS_DTPHandler):
    def readable(self):
        if not self._ssl_established and not self.receive and not self._initialized:
            return True
        return super().readable()
class Handler(TLS_FTPHandler):
    dtp_handler = DTP
Handler.authorizer = authorizer
Handler.certfile = cert
Handler.keyfile = key
Handler.tls_control_required = True
Handler.tls_data_required = True
Handler.auth_failed_timeout = 0
server = FTPServer(("127.0.0.1", 0), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)PY";
        const std::string line = process_.Start({CORVANE_PYTHON, "-c", script, user_, password_,
                                                 home_, certBase + ".pem", certBase + ".key"},
                                                true, "");
        port_ = static_cast<std::uint16_t>(std::atoi(line.c_str()));
        if (port_ == 0)
            throw std::runtime_error("the pyftpdlib TLS server did not start");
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

// OpenSSH's sshd, logging in the running user (root here) by key only from the test's own
// authorized_keys; password attempts are refused by the server, which logs them.
class SshServer {
public:
    explicit SshServer(std::string folder) : dir_(std::move(folder)) {
        Shell("ssh-keygen -q -t ed25519 -N '' -f " + dir_ + "/host_key");
        Shell("ssh-keygen -q -t ed25519 -N '' -C corvane-test -f " + dir_ + "/user_key");
        std::filesystem::copy_file(dir_ + "/user_key.pub", dir_ + "/authorized_keys");
        ::mkdir("/run/sshd", 0755); // sshd's privilege separation folder
        port_ = FreeLoopbackPort();
        {
            std::ofstream c(dir_ + "/sshd_config");
            c << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << dir_
              << "/host_key\nPidFile none\nUsePAM no\nStrictModes no\nAuthorizedKeysFile " << dir_
              << "/authorized_keys\nPubkeyAuthentication yes\nPasswordAuthentication yes\n"
                 "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
                 "Subsystem sftp internal-sftp\nLogLevel VERBOSE\n";
        }
        process_.Start({"/usr/sbin/sshd", "-D", "-e", "-f", dir_ + "/sshd_config"}, false,
                       dir_ + "/sshd.log");
        if (!WaitForPort(port_))
            throw std::runtime_error("sshd did not start: " + ReadWhole(dir_ + "/sshd.log"));
    }
    std::uint16_t Port() const { return port_; }
    std::string UserKey() const { return dir_ + "/user_key"; }
    std::string Log() const { return ReadWhole(dir_ + "/sshd.log"); }
    // The known_hosts line of the server's key, as ssh would write it for this port.
    std::string KnownHostsLine() const {
        std::string pub = ReadWhole(dir_ + "/host_key.pub");
        return "[127.0.0.1]:" + std::to_string(port_) + " " + pub;
    }
    // "SHA256:..." of the host key, as ssh-keygen prints it.
    std::string HostKeyFingerprint() const {
        const std::string out = ShellOutput("ssh-keygen -l -E sha256 -f " + dir_ + "/host_key.pub");
        const size_t start = out.find("SHA256:");
        return out.substr(start, out.find(' ', start) - start);
    }

private:
    std::string dir_;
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

} // namespace corvane_test
