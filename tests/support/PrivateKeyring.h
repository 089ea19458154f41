// A Secret Service of the test's own: a session bus (dbus-daemon) with gnome-keyring-daemon on it,
// its login keyring made and unlocked in a temporary home, so that a test never reaches the
// user's own keyring. The bus starts nothing by itself (no service activation), so without the
// keyring daemon it is a bus that offers no keyring, for child processes to meet.
// This process connects to a session bus once for its whole life (GLib keeps the connection),
// so its own calls go to Shared(), made before the first of them; others are for children.
#pragma once

#include "platform/SecretStore.h"
#include "tests/support/TempFolder.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane_test {

class PrivateKeyring {
public:
    explicit PrivateKeyring(bool withKeyring = true) {
        const std::string config = home_.Path() + "/bus.conf";
        // The policy of Debian's session bus, without its service folders.
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" + home_.Path() +
                                     "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                     "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                     "</policy></busconfig>\n";
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        bus_ = Start({"/usr/bin/dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + config,
                      "--print-address=" + std::to_string(pipe[1])},
                     {}, -1, pipe[1]);
        ::close(pipe[1]);
        std::string address;
        char c;
        while (::read(pipe[0], &c, 1) == 1 && c != '\n')
            address += c;
        ::close(pipe[0]);
        if (address.empty())
            throw std::runtime_error("dbus-daemon gave no address");
        address_ = address;
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            oldAddress_ = old;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        if (withKeyring)
            StartKeyring();
    }

    ~PrivateKeyring() {
        for (pid_t pid : {keyring_, bus_})
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        if (oldAddress_)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", oldAddress_->c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // The keyring of this process, for all its tests; Clear() empties it between them.
    static PrivateKeyring& Shared() {
        static PrivateKeyring keyring;
        return keyring;
    }
    void Clear() const {
        const std::string command = "env " + Env() +
                                    " secret-tool clear xdg:schema org.corvane.Corvane.Password"
                                    " >/dev/null 2>&1";
        for (int i = 0; i < 100 && !Entries().empty(); ++i)
            if (std::system(command.c_str()) != 0)
                break;
    }

    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // For a child process: its bus.
    std::string Env() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }
    const std::string& Home() const { return home_.Path(); }

    struct Entry {
        std::string id, folder, label, secret;
    };
    // Every entry that Corvane stored, read with the keyring's own tool.
    std::vector<Entry> Entries() const {
        const std::string out = home_.Path() + "/entries.txt";
        const std::string command =
            "env " + Env() +
            " secret-tool search --all --unlock xdg:schema org.corvane.Corvane.Password >" + out +
            " 2>&1";
        std::vector<Entry> entries;
        if (std::system(command.c_str()) != 0)
            return entries;
        std::ifstream in(out);
        auto value = [](const std::string& line,
                        const std::string& key) -> std::optional<std::string> {
            if (line.rfind(key + " = ", 0) != 0)
                return std::nullopt;
            return line.substr(key.size() + 3);
        };
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line[0] == '[') {
                entries.emplace_back();
                continue;
            }
            if (entries.empty())
                continue;
            Entry& e = entries.back();
            if (auto v = value(line, "attribute.id"))
                e.id = *v;
            else if (auto v = value(line, "attribute.folder"))
                e.folder = *v;
            else if (auto v = value(line, "label"))
                e.label = *v;
            else if (auto v = value(line, "secret"))
                e.secret = *v;
        }
        return entries;
    }

private:
    static pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       int input, int keep) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (input >= 0)
                ::dup2(input, STDIN_FILENO);
            if (keep >= 0)
                ::fcntl(keep, F_SETFD, 0);
            for (const std::string& e : env)
                ::putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        if (pid < 0)
            throw std::runtime_error("fork failed");
        return pid;
    }

    void StartKeyring() {
        const std::string run = home_.Path() + "/run";
        ::mkdir(run.c_str(), 0700);
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        // The login keyring is made with this password and left unlocked: nothing ever asks.
        const std::vector<std::string> env = {"HOME=" + home_.Path(),
                                              "XDG_DATA_HOME=" + home_.Path() + "/data",
                                              "XDG_RUNTIME_DIR=" + run, Env()};
        keyring_ = Start(
            {"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
            env, pipe[0], -1);
        ::close(pipe[0]);
        const std::string password = "test-login-keyring";
        if (::write(pipe[1], password.data(), password.size()) < 0)
            throw std::runtime_error("could not unlock the keyring");
        ::close(pipe[1]);
        // Ready once it owns its name on the bus: until then the bus answers that nobody serves.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            TSecretText probe;
            std::string error;
            if (Keyring::Lookup("probe", probe, error) != Keyring::TResult::NoService)
                return;
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("gnome-keyring-daemon did not come up: " + error);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    TempFolder home_;
    pid_t bus_ = -1;
    pid_t keyring_ = -1;
    std::string address_;
    std::optional<std::string> oldAddress_;
};

} // namespace corvane_test
