// A scripted FTP server on 127.0.0.1 for tests: a script sends exact replies on cue, and the
// server records the exact command lines and data it receives.
#pragma once

#include "tests/support/SendRepeated.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane_test {

// Every wait of the server gives up after this long, so a failing test cannot hang.
inline constexpr int ScriptedServerTimeoutMs = 15000;

// A listening socket on 127.0.0.1 (or ::1) with a port chosen by the system.
inline int ListenOnLoopback(std::uint16_t& port, bool ipv6 = false) {
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (ipv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_loopback;
        length = sizeof *in6;
    } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *in;
    }
    auto* address = reinterpret_cast<sockaddr*>(&storage);
    if (::bind(fd, address, length) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, address, &length) != 0) {
        ::close(fd);
        throw std::runtime_error("listen on the loopback address failed");
    }
    port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return fd;
}

// The "227" reply that names 127.0.0.1 and port.
inline std::string PassiveReplyFor(std::uint16_t port, std::string_view host = "127,0,0,1") {
    return "227 Entering Passive Mode (" + std::string(host) + "," + std::to_string(port >> 8) +
           "," + std::to_string(port & 0xFF) + ")";
}

class ScriptedFtpServer;

// One control connection as the script sees it.
class ScriptedFtpSession {
public:
    ScriptedFtpSession(ScriptedFtpServer& server, int control, bool ipv6)
        : server_(server), control_(control), ipv6_(ipv6) {}
    ~ScriptedFtpSession() {
        CloseData();
        ClosePassiveListener();
        Close();
    }

    // Sends bytes exactly as given; false when the client is gone.
    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(control_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    bool Reply(std::string_view line) { return Send(std::string(line) + "\r\n"); }
    // Sends piece again and again, as fast as the client takes it, until the client closes the
    // connection (or stops reading past the server's time-out); returns the bytes sent.
    inline size_t SendEndlessly(std::string_view piece);

    // The next command line without its CR LF, recorded; nothing when the client closed the
    // connection or stayed silent past the server's time-out.
    inline std::optional<std::string> ReadCommand();
    // Reads a command and answers it with one reply line; returns the command.
    std::optional<std::string> Answer(std::string_view reply) {
        auto command = ReadCommand();
        if (command)
            Reply(reply);
        return command;
    }
    // Greeting 220, then 331 to "user", 230 to "pass", 200 to "type", 215 to "syst".
    void StandardLogin() {
        Reply("220 Scripted server ready");
        Answer("331 Password required");
        Answer("230 Logged in");
        Answer("200 Type set");
        Answer("215 UNIX Type: L8");
    }

    // Passive mode: a listener on the loopback address of the control connection whose port the
    // script puts into its "227" reply.
    std::uint16_t ListenPassive() {
        ClosePassiveListener();
        std::uint16_t port = 0;
        passiveListener_ = ListenOnLoopback(port, ipv6_);
        return port;
    }
    // Accepts the client's data connection on the passive listener.
    inline bool AcceptPassive(int timeoutMs = ScriptedServerTimeoutMs);
    // Active mode: connects to the address of a "PORT" argument ("h1,h2,h3,h4,p1,p2"), from
    // the address source (another loopback address plays a stranger).
    inline bool ConnectActive(const std::string& portArgument, const char* source = "127.0.0.1");
    // Reads the data connection until the client closes it (or limit bytes were read), records
    // the bytes and returns them.
    inline std::string ReceiveData(size_t limit = SIZE_MAX);
    // True when the client closed (or reset) the data connection within the time given.
    bool DataClosedByClient(int timeoutMs = ScriptedServerTimeoutMs) {
        if (data_ < 0 || !WaitReadable(data_, timeoutMs))
            return false;
        char byte;
        return ::recv(data_, &byte, 1, 0) <= 0;
    }
    void CloseData() {
        if (data_ >= 0)
            ::close(data_);
        data_ = -1;
    }
    void ClosePassiveListener() {
        if (passiveListener_ >= 0)
            ::close(passiveListener_);
        passiveListener_ = -1;
    }
    // Ends the control connection (a dropped connection, as the client sees it).
    void Close() {
        if (control_ >= 0)
            ::close(control_);
        control_ = -1;
    }
    // Waits until the client closes the control connection, recording what it still sends.
    void DrainUntilClosed() {
        while (ReadCommand()) {
        }
    }

private:
    // Waits for fd to become readable; false on time-out or when the server stops.
    inline bool WaitReadable(int fd, int timeoutMs);

    ScriptedFtpServer& server_;
    int control_;
    bool ipv6_;
    int data_ = -1;
    int passiveListener_ = -1;
    std::string pending_;
};

class ScriptedFtpServer {
public:
    using Script = std::function<void(ScriptedFtpSession&)>;

    // Serves one control connection with the script, on a thread of its own, on 127.0.0.1 or
    // on ::1.
    explicit ScriptedFtpServer(Script script, bool ipv6 = false)
        : script_(std::move(script)), ipv6_(ipv6) {
        listener_ = ListenOnLoopback(port_, ipv6);
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedFtpServer() {
        stop_ = true;
        Join();
        ::close(listener_);
    }
    ScriptedFtpServer(const ScriptedFtpServer&) = delete;
    ScriptedFtpServer& operator=(const ScriptedFtpServer&) = delete;

    std::uint16_t Port() const { return port_; }
    // Waits for the script to finish.
    void Join() {
        if (thread_.joinable())
            thread_.join();
    }
    std::vector<std::string> Commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    std::string Data() const {
        std::lock_guard lock(mutex_);
        return data_;
    }
    int DataConnections() const { return dataConnections_; }
    bool Stopping() const { return stop_; }

private:
    friend class ScriptedFtpSession;

    void Run() {
        pollfd p{listener_, POLLIN, 0};
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(ScriptedServerTimeoutMs);
        while (!stop_ && std::chrono::steady_clock::now() < deadline) {
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int control = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (control < 0)
                continue;
            ScriptedFtpSession session(*this, control, ipv6_);
            script_(session);
            return;
        }
    }

    Script script_;
    bool ipv6_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    std::string data_;
    std::atomic<int> dataConnections_{0};
};

inline bool ScriptedFtpSession::WaitReadable(int fd, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd p{fd, POLLIN, 0};
    while (!server_.stop_ && std::chrono::steady_clock::now() < deadline) {
        if (::poll(&p, 1, 20) > 0)
            return true;
    }
    return false;
}

inline size_t ScriptedFtpSession::SendEndlessly(std::string_view piece) {
    size_t lastSent = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    return SendRepeated(control_, piece,
                        [&](size_t sent, bool) {
                            const auto now = std::chrono::steady_clock::now();
                            if (sent != lastSent) {
                                lastSent = sent;
                                lastProgress = now;
                            }
                            return control_ >= 0 && !server_.stop_ &&
                                   now - lastProgress <
                                       std::chrono::milliseconds(ScriptedServerTimeoutMs);
                        })
        .sent;
}

inline std::optional<std::string> ScriptedFtpSession::ReadCommand() {
    while (true) {
        const size_t lf = pending_.find('\n');
        if (lf != std::string::npos) {
            std::string line = pending_.substr(0, lf);
            pending_.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::lock_guard lock(server_.mutex_);
            server_.commands_.push_back(line);
            return line;
        }
        if (control_ < 0 || !WaitReadable(control_, ScriptedServerTimeoutMs))
            return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::recv(control_, buffer, sizeof buffer, 0);
        if (n <= 0)
            return std::nullopt;
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

inline bool ScriptedFtpSession::AcceptPassive(int timeoutMs) {
    if (passiveListener_ < 0 || !WaitReadable(passiveListener_, timeoutMs))
        return false;
    CloseData();
    data_ = ::accept4(passiveListener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (data_ >= 0)
        ++server_.dataConnections_;
    return data_ >= 0;
}

inline bool ScriptedFtpSession::ConnectActive(const std::string& portArgument, const char* source) {
    unsigned h[4], p[2];
    if (std::sscanf(portArgument.c_str(), "%u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &p[0],
                    &p[1]) != 6)
        return false;
    CloseData();
    data_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    if (::bind(data_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        CloseData();
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl((h[0] << 24) | (h[1] << 16) | (h[2] << 8) | h[3]);
    address.sin_port = htons(static_cast<std::uint16_t>(p[0] * 256 + p[1]));
    if (::connect(data_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        CloseData();
        return false;
    }
    ++server_.dataConnections_;
    return true;
}

inline std::string ScriptedFtpSession::ReceiveData(size_t limit) {
    std::string received;
    char buffer[65536];
    while (data_ >= 0 && received.size() < limit && WaitReadable(data_, ScriptedServerTimeoutMs)) {
        const ssize_t n =
            ::recv(data_, buffer, std::min(sizeof buffer, limit - received.size()), 0);
        if (n <= 0)
            break;
        received.append(buffer, static_cast<size_t>(n));
    }
    std::lock_guard lock(server_.mutex_);
    server_.data_ += received;
    return received;
}

// Opens a passive store: answers "PASV", takes the store command, accepts the data connection
// and sends the preliminary reply; the script then plays the transfer.
inline void OpenPassiveStore(ScriptedFtpSession& s,
                             const std::string& preliminary = "150 Go ahead\r\n") {
    const std::uint16_t port = s.ListenPassive();
    s.Answer(PassiveReplyFor(port));
    s.ReadCommand();
    s.AcceptPassive();
    s.Send(preliminary);
}

// Serves one passive store: OpenPassiveStore, then receives the data, answers with finalReplies
// (sent in one piece) and waits until the client closes.
inline void ServePassiveStore(ScriptedFtpSession& s,
                              const std::string& preliminary = "150 Go ahead\r\n",
                              const std::string& finalReplies = "226 Transfer complete\r\n") {
    OpenPassiveStore(s, preliminary);
    s.ReceiveData();
    s.Send(finalReplies);
    s.DrainUntilClosed();
}

} // namespace corvane_test
