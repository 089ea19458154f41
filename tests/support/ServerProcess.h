// A server program that a test starts and that dies with it: killed when the test is done with
// it, and by the kernel when the test process itself dies first.
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace corvane_test {

inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess() { Stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts args[0]. With waitLine, returns the first line the server prints (servers that bind
    // a free port tell it that way), waiting up to 20 s; otherwise its output is thrown away.
    // errFile, when given, collects its standard error.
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
        if (pid_ < 0) {
            ::close(out[0]);
            throw std::runtime_error("fork failed");
        }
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

} // namespace corvane_test
