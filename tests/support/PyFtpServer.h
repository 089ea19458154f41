// A real FTP server for tests: pyftpdlib under /usr/bin/python3 on 127.0.0.1, with one user whose
// home is a fresh temporary folder.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef CORVANE_PYTHON
#define CORVANE_PYTHON "/usr/bin/python3"
#endif

namespace corvane_test {

class PyFtpServer {
public:
    PyFtpServer(std::string user = "corvane", std::string password = "secret")
        : user_(std::move(user)), password_(std::move(password)) {
        char pattern[] = "/tmp/corvane-ftp-home-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        home_ = pattern;
        Start();
    }
    ~PyFtpServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    PyFtpServer(const PyFtpServer&) = delete;
    PyFtpServer& operator=(const PyFtpServer&) = delete;

    std::uint16_t Port() const { return port_; }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    const std::string& Home() const { return home_; }

    // The bytes of a file under the home folder.
    std::string ReadFile(const std::string& relative) const {
        std::ifstream in(home_ + "/" + relative, std::ios::binary);
        if (!in)
            throw std::runtime_error("no file " + relative + " on the server");
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // The names of the files in a folder under the home folder.
    std::vector<std::string> Files(const std::string& relative = "") const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(home_ + "/" + relative))
            if (entry.is_regular_file())
                names.push_back(entry.path().filename().string());
        return names;
    }

private:
    void Start() {
        static const char* const script = R"PY(
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.basicConfig(level=logging.WARNING)
user, password, home = sys.argv[1:4]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, home, perm="elradfmwMT")
class Handler(FTPHandler):
    pass
Handler.authorizer = authorizer
Handler.auth_failed_timeout = 0
server = FTPServer(("127.0.0.1", 0), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)PY";
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        std::vector<std::string> args = {CORVANE_PYTHON, "-c", script, user_, password_, home_};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            // The server must not outlive a test that crashes.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::dup2(out[1], STDOUT_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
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
        ::close(out[0]);
        port_ = static_cast<std::uint16_t>(std::atoi(line.c_str()));
        if (pid_ < 0 || port_ == 0)
            throw std::runtime_error("the pyftpdlib server did not start");
    }

    std::string user_;
    std::string password_;
    std::string home_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace corvane_test
