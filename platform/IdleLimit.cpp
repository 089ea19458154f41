/*
 * Measures a transfer's silence from the kernel's TCP counters. Attach has libcurl report each
 * socket it opens, and those descriptors are summed on every check. The transfer's loop calls
 * Expired, which clears the idle time when the sum has changed, then polls for at most WaitMs and
 * hands the time spent to Waited. With a limit of zero or less, no callback is set and nothing
 * expires.
 */
#include "platform/IdleLimit.h"

#include <algorithm>
#include <cstddef>
#include <curl/curl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

std::string SecondsText(std::chrono::milliseconds limit) {
    const long long ms = limit.count();
    std::string text = std::to_string(ms / 1000);
    if (const long long fraction = ms % 1000; fraction != 0) {
        // Adding 1000 keeps the leading zeros: 50 ms gives "1050", then "050", then "05", so the
        // text reads 0.05.
        std::string digits = std::to_string(1000 + fraction).substr(1);
        while (digits.back() == '0')
            digits.pop_back();
        text += "." + digits;
    }
    return text + " 秒";
}

std::string IdleLimitMessage(std::chrono::milliseconds limit) {
    return "タイムアウトしました: サーバーとのあいだで " + SecondsText(limit) +
           " のあいだデータが動きませんでした";
}

int TCurlIdleWatch::SocketOpened(void* watch, int fd, int) {
    static_cast<TCurlIdleWatch*>(watch)->sockets_.push_back(fd);
    return CURL_SOCKOPT_OK;
}

void TCurlIdleWatch::Attach(void* easy) {
    if (limit_.count() <= 0)
        return;
    CURL* curl = static_cast<CURL*>(easy);
    curl_sockopt_callback opened = [](void* watch, curl_socket_t fd, curlsocktype purpose) {
        return SocketOpened(watch, fd, purpose);
    };
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, opened);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, this);
}

std::uint64_t TCurlIdleWatch::BytesMoved() {
    std::uint64_t moved = 0;
    // No close callback: libcurl keeps a connection's callback beyond this watch's life (in its
    // connection cache), so a closed socket is found here, by failing, and goes.
    std::erase_if(sockets_, [&moved](int fd) {
        tcp_info info{};
        socklen_t size = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
            return true;
        // A kernel with a shorter tcp_info fills in less; its socket stays listed but adds
        // nothing.
        if (size >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
            moved += info.tcpi_bytes_acked + info.tcpi_bytes_received;
        return false;
    });
    return moved;
}

int TCurlIdleWatch::WaitMs(int cap) const {
    if (limit_.count() <= 0)
        return cap;
    // Rounded up and at least 1, so a remainder under a millisecond doesn't become a zero wait
    // that spins.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(limit_ - idle_).count();
    return static_cast<int>(std::clamp<long long>(left, 1, cap));
}

void TCurlIdleWatch::Waited(std::chrono::steady_clock::duration waited) {
    idle_ += waited;
}

bool TCurlIdleWatch::Expired() {
    if (limit_.count() <= 0)
        return false;
    const std::uint64_t moved = BytesMoved();
    // Any difference counts, even a drop: a closed socket takes its bytes out of the sum.
    if (moved != lastMoved_) {
        lastMoved_ = moved;
        idle_ = {};
    }
    return idle_ >= limit_;
}
