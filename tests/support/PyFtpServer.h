// A real FTP server for tests: pyftpdlib under /usr/bin/python3 on 127.0.0.1, with one user whose
// home is a fresh temporary folder.
#pragma once

#include "tests/support/ServerProcess.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef CORVANE_PYTHON
#define CORVANE_PYTHON "/usr/bin/python3"
#endif

namespace corvane_test {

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

// Starts pyftpdlib on a free port of 127.0.0.1 with one user (all rights in home) and returns
// the port. handler: Python lines that define the class Handler; they may read sys.argv[4:],
// which are the extra arguments.
inline std::uint16_t StartPyFtpd(ServerProcess& process, const std::string& handler,
                                 const std::string& user, const std::string& password,
                                 const std::string& home,
                                 const std::vector<std::string>& extra = {}) {
    const std::string script = R"PY(
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.servers import FTPServer
logging.basicConfig(level=logging.WARNING)
user, password, home = sys.argv[1:4]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, home, perm="elradfmwMT")
)PY" + handler + R"PY(
Handler.authorizer = authorizer
Handler.auth_failed_timeout = 0
server = FTPServer(("127.0.0.1", 0), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)PY";
    std::vector<std::string> args = {CORVANE_PYTHON, "-c", script, user, password, home};
    args.insert(args.end(), extra.begin(), extra.end());
    const int port = std::atoi(process.Start(std::move(args), true, "").c_str());
    if (port <= 0 || port > 65535)
        throw std::runtime_error("the pyftpdlib server did not start");
    return static_cast<std::uint16_t>(port);
}

class PyFtpServer {
public:
    PyFtpServer(std::string user = "corvane", std::string password = "secret")
        : user_(std::move(user)), password_(std::move(password)) {
        char pattern[] = "/tmp/corvane-ftp-home-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        home_ = pattern;
        port_ = StartPyFtpd(process_,
                            "from pyftpdlib.handlers import FTPHandler\n"
                            "class Handler(FTPHandler):\n"
                            "    pass\n",
                            user_, password_, home_);
    }
    ~PyFtpServer() {
        process_.Stop();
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
        const std::string path = home_ + "/" + relative;
        if (!std::filesystem::is_regular_file(path))
            throw std::runtime_error("no file " + relative + " on the server");
        return ReadWhole(path);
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
    std::string user_;
    std::string password_;
    std::string home_;
    ServerProcess process_;
    std::uint16_t port_ = 0;
};

} // namespace corvane_test
