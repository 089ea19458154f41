// A scripted HTTP server on 127.0.0.1 for tests: records each raw request and answers with
// canned bytes, sent in timed pieces, one response per connection.
#pragma once

#include "tests/support/SendRepeated.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

class THttpTestServer {
public:
    struct Piece {
        std::string bytes;
        int delayMs = 0; // waited before these bytes are sent
    };
    struct Response {
        Response(std::vector<Piece> sent = {}, bool hold = false, std::string repeated = {},
                 int repeatDelayMs = 0)
            : pieces(std::move(sent)), holdOpen(hold), endless(std::move(repeated)),
              endlessDelayMs(repeatDelayMs) {}

        std::vector<Piece> pieces;
        // Keep the connection open after the last piece until the client closes it or the
        // server stops (a server that never finishes its answer).
        bool holdOpen = false;
        // After the last piece, sent again and again as fast as the client takes it until the
        // client goes away (a body, or headers, without end).
        std::string endless;
        int endlessDelayMs = 0; // waited before each repeat; 0 is as fast as the client reads
    };

    // A complete response with a Content-Length.
    static Response Status(const std::string& statusLine, const std::string& body,
                           const std::string& extraHeaders = "") {
        return {{{"HTTP/1.1 " + statusLine + "\r\nContent-Type: text/html\r\n" + extraHeaders +
                      "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                  0}},
                false};
    }
    static Response Ok(const std::string& body) { return Status("200 OK", body); }

    // Answers the connections in order with the responses of script; the last one repeats.
    explicit THttpTestServer(std::vector<Response> script) : script_(std::move(script)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0)
            throw std::runtime_error("socket");
        const int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            ::close(listener_);
            throw std::runtime_error("bind/listen on 127.0.0.1");
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~THttpTestServer() { Stop(); }
    THttpTestServer(const THttpTestServer&) = delete;
    THttpTestServer& operator=(const THttpTestServer&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<std::string> Requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    void Stop() {
        if (stop_.exchange(true))
            return;
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
    }

private:
    // Waits until fd is readable, checking the stop flag every 50 ms.
    bool WaitReadable(int fd, int timeoutMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0)
                return true;
            if (std::chrono::steady_clock::now() >= until)
                return false;
        }
        return false;
    }

    bool Sleep(int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stop_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return !stop_;
    }

    void Run() {
        size_t next = 0;
        while (!stop_) {
            if (!WaitReadable(listener_, 60000))
                continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            const Response& response =
                script_.empty() ? Response{} : script_[std::min(next, script_.size() - 1)];
            ++next;
            Serve(fd, response);
            ::close(fd);
        }
    }

    void Serve(int fd, const Response& response) {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            if (!WaitReadable(fd, 10000))
                break;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            request.append(buf, static_cast<size_t>(n));
            // Not HTTP at all (a TLS hello, say): answer at once instead of waiting for a blank
            // line that never comes.
            if (request[0] < 'A' || request[0] > 'Z')
                break;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        for (const Piece& piece : response.pieces) {
            if (!Sleep(piece.delayMs))
                return;
            size_t sent = 0;
            while (sent < piece.bytes.size()) {
                const ssize_t n =
                    ::send(fd, piece.bytes.data() + sent, piece.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                sent += static_cast<size_t>(n);
            }
        }
        if (!response.endless.empty() &&
            !SendEndlessly(fd, response.endless, response.endlessDelayMs))
            return;
        if (response.holdOpen) {
            // Until the client gives up (end of stream) or the server stops.
            while (WaitReadable(fd, 60000))
                if (::recv(fd, buf, sizeof buf, 0) <= 0)
                    return;
        }
        ::shutdown(fd, SHUT_WR);
    }

    // False when the client went away, true when the server stops first.
    bool SendEndlessly(int fd, const std::string& bytes, int delayMs) {
        return !corvane_test::SendRepeated(fd, bytes, [&](size_t, bool atRoundStart) {
                    return !stop_ && !(atRoundStart && delayMs > 0 && !Sleep(delayMs));
                }).peerGone;
    }

    std::vector<Response> script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};
