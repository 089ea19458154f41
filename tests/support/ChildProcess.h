// Runs another program for a test: its arguments, its environment without a display, its
// standard input, and what it writes to standard output and standard error.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace corvane_test {

struct ProcessResult {
    int exitCode = -1; // -1 when it did not exit normally
    std::string out;
    std::string err;
};

class ChildProcess {
public:
    // Starts argv[0] with argv. env: "NAME=value" entries to add or to replace; the display
    // variables and QT_QPA_PLATFORM are removed first, so the child has no display unless env
    // gives one.
    // errOnTerminal: standard error is a terminal (a pseudo-terminal that the test reads).
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                 std::string input = {}, bool errOnTerminal = false)
        : input_(std::move(input)) {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
                entry.rfind("QT_QPA_PLATFORM=", 0) == 0)
                continue;
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const std::string& given : env)
                replaced = replaced || given.rfind(name, 0) == 0;
            if (replaced)
                continue;
            environment.push_back(entry);
        }
        environment.insert(environment.end(), env.begin(), env.end());
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
            ::pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        if (errOnTerminal) {
            ::close(err[0]);
            ::close(err[1]);
            err[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (err[0] < 0 || ::grantpt(err[0]) != 0 || ::unlockpt(err[0]) != 0)
                throw std::runtime_error("no pseudo-terminal");
            err[1] = ::open(::ptsname(err[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (err[1] < 0)
                throw std::runtime_error("no pseudo-terminal");
        }
        std::vector<char*> args, envp;
        std::vector<std::string> argvCopy = argv;
        for (auto& a : argvCopy)
            args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        inFd_ = in[1];
        outFd_ = out[0];
        errFd_ = err[0];
        ::fcntl(inFd_, F_SETFL, O_NONBLOCK);
    }
    ~ChildProcess() {
        Kill();
        for (int fd : {inFd_, outFd_, errFd_})
            if (fd >= 0)
                ::close(fd);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Feeds the input, gathers the output and waits for the end (killed after the time limit).
    ProcessResult Wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        size_t written = 0;
        if (input_.empty())
            CloseInput();
        while (outFd_ >= 0 || errFd_ >= 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                Kill();
                break;
            }
            pollfd fds[3] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}, {inFd_, POLLOUT, 0}};
            if (::poll(fds, 3, 100) <= 0)
                continue;
            Drain(fds[0], outFd_, result_.out);
            Drain(fds[1], errFd_, result_.err);
            if (inFd_ >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
                const ssize_t n = ::write(inFd_, input_.data() + written, input_.size() - written);
                if (n > 0)
                    written += static_cast<size_t>(n);
                if (n < 0 || written == input_.size())
                    CloseInput();
            }
        }
        Reap();
        return result_;
    }

    // Ends the process at once, as a crash would.
    void Kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Reap();
        }
    }
    pid_t Pid() const { return pid_; }
    bool Running() {
        if (pid_ <= 0)
            return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }

private:
    static void Drain(const pollfd& p, int& fd, std::string& sink) {
        if (fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
            return;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            sink.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            ::close(fd);
            fd = -1;
        }
    }
    void CloseInput() {
        if (inFd_ >= 0) {
            ::close(inFd_);
            inFd_ = -1;
        }
    }
    void Reap() {
        if (pid_ <= 0)
            return;
        int status = 0;
        if (::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status))
            result_.exitCode = WEXITSTATUS(status);
        pid_ = -1;
    }

    std::string input_;
    pid_t pid_ = -1;
    int inFd_ = -1, outFd_ = -1, errFd_ = -1;
    ProcessResult result_;
};

inline ProcessResult RunProcess(const std::vector<std::string>& argv, std::string input = {},
                                const std::vector<std::string>& env = {},
                                bool errOnTerminal = false) {
    ChildProcess child(argv, env, std::move(input), errOnTerminal);
    return child.Wait();
}

// Whether a process holds a flock on the file, as the kernel lists it in /proc/locks. Looking
// never takes the lock, so it cannot make the holder's own attempt fail.
inline bool FileIsLocked(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", ::major(st.st_dev), ::minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, file;
        fields >> number >> kind >> mode >> access >> pid >> file;
        if (kind == "FLOCK" && file == id)
            return true;
    }
    return false;
}

// Waits until a process holds the lock of the file.
inline bool WaitUntilLocked(const std::string& path,
                            std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (FileIsLocked(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace corvane_test
